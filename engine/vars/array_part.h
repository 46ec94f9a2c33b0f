// Array parts: the members "0", "1", ... of an object, made in that order and holding
// numbers, kept as a dense vector of numbers instead of records.
//
// A part stands for exactly the records the same stores would have made: the newest
// (the highest number) at the head of the list, each with the creation serial it took
// when it was stored. An owner with a part (Variable::kArrayPart) has no member records
// at all; the part is its whole member list. Whatever needs that list as records (a
// member that is not the next number, a value that is not a number, a path that hands
// out an element's record, for-in, a copy that shares the members) turns the part into
// those records first (MaterialiseArrayPart) and goes on as before.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vars/vars.h"

namespace kro {

inline bool HasArrayPart(const Variable* v) { return v->nFlags & Variable::kArrayPart; }

// The number of elements of pOwner's part (which it has), and element k, which the
// caller knows to be below that count.
size_t ArrayPartCount(const Variable* pOwner);
double ArrayPartElement(const Variable* pOwner, size_t k);
// Overwrites element k (below the count) with d.
void SetArrayPartElement(Variable* pOwner, size_t k, double d);

// What a store of a number into member k of an owner did with the owner's part.
enum PartStore {
    PART_STORED,  // element k holds the number now
    PART_FAILED,  // memory for a longer part ran out (recorded); nothing changed
    PART_NONE,    // k is neither in the part nor the next number, or the owner cannot
                  // start a part: the store is the records' (materialise first)
};
// Whether a store of a number as member k of pOwner belongs to its part: k is in the
// part or the number after its last element, or pOwner has no members and k is 0 (a
// part is never started while g_bLinearLookups is set).
bool ArrayPartTakes(const Variable* pOwner, uint32_t k);
// Stores d as member k of pOwner when ArrayPartTakes says so; a new element takes the
// serial a new record would take. With bNewOnly (the member's lookup has failed, and an
// assignment adds a record of that name whatever the list holds), only a new element.
PartStore StoreInArrayPart(Variable* pOwner, uint32_t k, double d, bool bNewOnly = false);

// Turns pOwner's part, if it has one, into its records. False when memory ran out
// (recorded): the part is gone then and the owner has no members, so that its list
// stays one consistent thing for the rest of the statement, after which the run ends.
bool MaterialiseArrayPart(Variable* pOwner);
// Gives up pOwner's part (its members are being replaced, or the record goes).
void DropArrayPart(Variable* pOwner);
// The run's arena has been released, and every part with it.
void ForgetArrayParts();

}  // namespace kro
