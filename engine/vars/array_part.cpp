// Array parts: the dense vector of an object's numbered members, found from the owner
// record through a table beside the records, and turned into member records on demand.
#include "vars/array_part.h"

#include <cstring>

#include "arena/address_map.h"
#include "arena/arena.h"
#include "engine_limits.h"
#include "eval/eval.h"
#include "host/run_state.h"
#include "vars/index.h"

namespace kro {

// Zero: no name, no serial (older than every call, so a release stops at it), no next.
Variable g_ArrayPartHead{};

namespace {

uint64_t SerialAt(const ArrayPart* p, size_t k) {
    size_t lo = 0, hi = p->nRuns;  // the last run starting at or before k
    while (hi - lo > 1) {
        const size_t mid = lo + (hi - lo) / 2;
        if (p->aRuns[mid].nIndex <= k)
            lo = mid;
        else
            hi = mid;
    }
    const uint64_t n = p->aRuns[lo].nSerial + (k - p->aRuns[lo].nIndex);
    return n < Variable::kMaxSerial ? n : Variable::kMaxSerial;
}

// Doubles *pnCapacity (from nFirst) and moves the nCount items of *ppItems into a block of
// that size; false (recorded) leaves them as they were.
template <typename T>
bool GrowItems(T** ppItems, size_t nCount, size_t* pnCapacity, size_t nFirst) {
    const size_t nNew = *pnCapacity ? *pnCapacity * 2 : nFirst;
    if (nNew > SIZE_MAX / sizeof(T)) {
        RecordOutOfMemory();
        return false;
    }
    T* aNew = static_cast<T*>(ArenaAlloc(nNew * sizeof(T)));
    if (!aNew) return false;
    if (nCount) std::memcpy(aNew, *ppItems, nCount * sizeof(T));
    ArenaFree(*ppItems);
    *ppItems = aNew;
    *pnCapacity = nNew;
    return true;
}

// Room for one more element and one more run; false (recorded) leaves the part as it was.
bool MakeRoom(ArrayPart* p) {
    if (p->nCount == p->nCapacity && !GrowItems(&p->aValues, p->nCount, &p->nCapacity, 8)) return false;
    return p->nRuns != p->nRunCapacity || GrowItems(&p->aRuns, p->nRuns, &p->nRunCapacity, 2);
}

void FreePart(ArrayPart* p) {
    ArenaFree(p->aValues);
    ArenaFree(p->aRuns);
    ArenaFree(p);
}

// The part of an owner without members that starts one, its table entry made (or the part
// it had reused); null (recorded) when memory ran out.
ArrayPart* StartPart(Variable* pOwner) {
    // The table is asked even without the flag: a record whose storage was taken over
    // without being released (a frame record left in a list) may have left its entry.
    ArrayPart* p = FindArrayPart(pOwner);
    if (p) {
        pOwner->nFlags |= Variable::kArrayPart;
        p->nCount = 0;
        p->nRuns = 0;
    } else {
        p = static_cast<ArrayPart*>(ArenaAlloc(sizeof(ArrayPart)));
        if (!p) return nullptr;
        std::memset(p, 0, sizeof *p);
        g_Run.pLastPartOwner = nullptr;
        if (!MakeRoom(p) || !PutAddress(&g_Run.Parts, pOwner, p)) {
            FreePart(p);
            return nullptr;
        }
        pOwner->nFlags |= Variable::kArrayPart;
    }
    pOwner->pMembers = &g_ArrayPartHead;
    return p;
}

// The record element k stands for, at the head of *ppList; false (recorded) when memory ran out.
bool MakeElementRecord(const ArrayPart* p, size_t k, Variable** ppList) {
    Variable* v = static_cast<Variable*>(PoolAlloc(sizeof(Variable)));
    if (!v) return false;
    char aDigits[16];
    const size_t nLength = DecimalText(static_cast<uint32_t>(k), aDigits);
    if (nLength >= Variable::kShortName) {
        char* pName = static_cast<char*>(PoolAlloc(nLength + 1));
        if (!pName) {
            PoolFree(v, sizeof(Variable));
            return false;
        }
        std::memcpy(pName, aDigits, nLength + 1);
        std::memcpy(v->aName, &pName, sizeof pName);
        v->nNameLength = static_cast<uint8_t>(nLength);
    } else {
        SetShortName(v, aDigits, nLength);  // padded, as every short name of a list is
    }
    v->Type = VT_NUMBER;
    v->dValue = p->aValues[k];
    v->pParams = nullptr;
    v->pMembers = nullptr;
    v->nFlags = 0;
    v->SetSerial(SerialAt(p, k));
    v->pNext = *ppList;
    *ppList = v;
    return true;
}

// Releases records made by MakeElementRecord.
void FreeElementRecords(Variable* v) {
    while (v) {
        Variable* pNext = v->pNext;
        if (v->HasLongName()) PoolFree(v->Name(), v->nNameLength + 1u);
        PoolFree(v, sizeof(Variable));
        v = pNext;
    }
}

}  // namespace

KRO_NOINLINE ArrayPart* FindArrayPart(const Variable* pOwner) {
    g_Run.pLastPart = static_cast<ArrayPart*>(FindAddress(g_Run.Parts, pOwner));
    g_Run.pLastPartOwner = pOwner;
    return g_Run.pLastPart;
}

bool ArrayPartTakes(const Variable* pOwner, uint32_t k) {
    if (HasArrayPart(pOwner)) return k <= ArrayPartOf(pOwner)->nCount;
    return k == 0 && !pOwner->pMembers && !g_bLinearLookups;
}

KRO_NOINLINE PartStore StoreInArrayPart(Variable* pOwner, uint32_t k, double d, bool bNewOnly) {
    ArrayPart* p;
    if (HasArrayPart(pOwner)) {
        p = ArrayPartOf(pOwner);
        if (k < p->nCount) {
            if (bNewOnly) return PART_NONE;
            p->aValues[k] = d;
            return PART_STORED;
        }
        if (k != p->nCount) return PART_NONE;
        if (!MakeRoom(p)) return PART_FAILED;
    } else {
        if (k != 0 || pOwner->pMembers || g_bLinearLookups) return PART_NONE;
        p = StartPart(pOwner);
        if (!p) return PART_FAILED;
    }
    const uint64_t nSerial = TakeVariableSerial();
    if (!p->nRuns || p->nNextSerial != nSerial) p->aRuns[p->nRuns++] = {k, nSerial};
    p->nNextSerial = nSerial < Variable::kMaxSerial ? nSerial + 1 : nSerial;
    p->aValues[p->nCount++] = d;
    return PART_STORED;
}

KRO_NOINLINE bool MakeArrayPartRecords(Variable* pOwner) {
    ArrayPart* p = ArrayPartOf(pOwner);
    Variable* pHead = nullptr;
    bool bMade = true;
    for (size_t k = 0; k < p->nCount && bMade; k++) bMade = MakeElementRecord(p, k, &pHead);
    if (!bMade) {
        FreeElementRecords(pHead);
        pHead = nullptr;
    }
    DropArrayPart(pOwner);
    pOwner->pMembers = pHead;
    return bMade;
}

KRO_NOINLINE void DropArrayPart(Variable* pOwner) {
    if (!(pOwner->nFlags & Variable::kArrayPart)) return;
    ArrayPart* p = ArrayPartOf(pOwner);
    g_Run.pLastPartOwner = nullptr;
    RemoveAddress(&g_Run.Parts, pOwner);
    pOwner->nFlags &= static_cast<uint8_t>(~Variable::kArrayPart);
    if (p) FreePart(p);
    if (HasArrayPart(pOwner)) pOwner->pMembers = nullptr;
}

}  // namespace kro
