// Name indexes that spare long variable lists a linear search. An index belongs to one
// list holder (the global list, or one variable's member list) and maps each name to
// the newest record of that name reachable from the head it was last brought up to.
// Lists only ever grow at the head, so bringing an index up to date means indexing the
// few records in front of the head it knew; a head from which that one cannot be
// reached means the list was replaced, and the index is rebuilt.
#pragma once

#include <cstddef>

namespace kro {

struct Variable;
struct ListIndex;

// The record of that name in the list starting at pHead, newest first, as a linear
// search would find it. *ppIndex is built once the list is long; it may stay null.
Variable* FindInListIndexed(ListIndex** ppIndex, Variable* pHead, const char* szName, size_t nLength);
void FreeListIndex(ListIndex* pIndex);
// pNew has just been put in front of pOldHead: an index that was up to date stays so.
void IndexNewHead(ListIndex* pIndex, Variable* pOldHead, Variable* pNew);

}  // namespace kro
