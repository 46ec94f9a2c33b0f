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

#include "host/run_state.h"
#include "vars/vars.h"

namespace kro {

// An owner whose members are a part has this record as the head of its member list, a
// record that no name finds and every walk of a list stops at: a store that replaces
// the owner's members (an assignment overwrites every field) leaves the part behind
// without a test of its own, and the part is reused or released with the owner.
extern Variable g_ArrayPartHead;
inline bool HasArrayPart(const Variable* v) { return v->pMembers == &g_ArrayPartHead; }

// Elements from nIndex on took the serials from nSerial on, one each, until the next run
// (serials stop growing at Variable::kMaxSerial, as they do for records).
struct SerialRun {
    size_t nIndex;
    uint64_t nSerial;
};

struct ArrayPart {
    double* aValues;
    size_t nCount;
    size_t nCapacity;
    uint64_t nNextSerial;  // the serial the last run gives the next element
    SerialRun* aRuns;      // one run while nothing else makes records between the stores
    size_t nRuns;
    size_t nRunCapacity;
};

// The last owner whose part was asked for: loops work on one array at a time.
ArrayPart* FindArrayPart(const Variable* pOwner);
// The part of an owner that has one.
inline ArrayPart* ArrayPartOf(const Variable* pOwner) {
    return pOwner == g_Run.pLastPartOwner ? g_Run.pLastPart : FindArrayPart(pOwner);
}

// The number of elements of pOwner's part (which it has), and element k, which the
// caller knows to be below that count.
inline size_t ArrayPartCount(const Variable* pOwner) { return ArrayPartOf(pOwner)->nCount; }
inline double ArrayPartElement(const Variable* pOwner, size_t k) { return ArrayPartOf(pOwner)->aValues[k]; }
// Overwrites element k (below the count) with d.
inline void SetArrayPartElement(Variable* pOwner, size_t k, double d) { ArrayPartOf(pOwner)->aValues[k] = d; }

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
// StoreInArrayPart for a store ArrayPartTakes has allowed (bNewOnly not set): an element
// overwritten, or one appended where there is room and the serials go on, in place.
inline PartStore StoreInArrayPartFast(Variable* pOwner, uint32_t k, double d) {
    if (HasArrayPart(pOwner)) {
        ArrayPart* p = ArrayPartOf(pOwner);
        if (k < p->nCount) {
            p->aValues[k] = d;
            return PART_STORED;
        }
        if (p->nCount < p->nCapacity && NextVariableSerial() == p->nNextSerial &&
            p->nNextSerial < Variable::kMaxSerial) {
            TakeVariableSerial();
            p->nNextSerial++;
            p->aValues[p->nCount++] = d;
            return PART_STORED;
        }
    }
    return StoreInArrayPart(pOwner, k, d);
}

// Turns pOwner's part, if it has one, into its records. False when memory ran out
// (recorded): the part is gone then and the owner has no members, so that its list
// stays one consistent thing for the rest of the statement, after which the run ends.
bool MaterialiseArrayPart(Variable* pOwner);  // inline below
bool MakeArrayPartRecords(Variable* pOwner);  // the same for an owner that has a part
// Gives up pOwner's part, or the one it had (the record goes).
void DropArrayPart(Variable* pOwner);

inline bool MaterialiseArrayPart(Variable* pOwner) { return !HasArrayPart(pOwner) || MakeArrayPartRecords(pOwner); }

}  // namespace kro
