// Name indexes that spare long variable lists a linear search. An index belongs to one
// list holder (the global list, or one variable's member list) and maps each name to
// the newest record of that name reachable from the head it was last brought up to.
// Lists only ever grow at the head, so bringing an index up to date means indexing the
// few records in front of the head it knew; a head from which that one cannot be
// reached means the list was replaced, and the index is rebuilt.
// A name that is the plain decimal of a number (array elements, objects made by new)
// is kept in a table addressed by that number while the numbers stay dense; every
// other name is hashed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kro {

struct Variable;
struct ListIndex;

// Lists shorter than this are searched as they are.
constexpr size_t kIndexThreshold = 16;

// The number a name is the canonical decimal text of ("0", "17"; not "01", "-0", "1e3",
// " 1"), up to 4294967295; -1 for any other name.
int64_t DecimalName(const char* szName, size_t nLength);

// The reference the indexes are held to: while set (between runs only), every lookup
// searches its list from the head and no index is made. Tests compare the two.
extern bool g_bLinearLookups;

// The record of that name in the list starting at pHead, newest first, as a linear
// search would find it. *ppIndex is built once the list is long; it may stay null.
// nNumber is DecimalName of the name when the caller knows it, else -1; with a number,
// szName may be null (its digits are written only when a search needs the text).
Variable* FindInListIndexed(ListIndex** ppIndex, Variable* pHead, const char* szName, size_t nLength,
                            int64_t nNumber = -1);
void FreeListIndex(ListIndex* pIndex);
// pNew has just been put in front of pOldHead: an index that was up to date stays so.
// nNumber is DecimalName of pNew's name when the caller knows it, else -1.
void IndexNewHead(ListIndex* pIndex, Variable* pOldHead, Variable* pNew, int64_t nNumber = -1);

// The same for member lists, whose indexes are kept beside the records (a record only
// carries a flag), so that the many records with short lists stay small.
Variable* FindMemberIndexed(Variable* pOwner, const char* szName, size_t nLength, int64_t nNumber = -1);
void IndexNewMember(Variable* pOwner, Variable* pOldHead, Variable* pNew, int64_t nNumber = -1);
// The owner record goes: so does the index of its member list.
void FreeMemberIndex(Variable* pOwner);

}  // namespace kro
