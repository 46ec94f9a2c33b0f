// Name indexes for long variable lists.
#include "vars/index.h"

#include <cstdint>
#include <cstring>

#include "arena/arena.h"
#include "engine_limits.h"
#include "vars/vars.h"

namespace kro {

// A slot keeps the hash of its record's name: growing never hashes a name again, and a
// probe compares names only when their hashes agree.
struct IndexSlot {
    Variable* pVar;  // null: empty
    size_t nHash;
};

struct ListIndex {
    IndexSlot* pSlots;  // open addressing
    size_t nCapacity;   // a power of two
    size_t nCount;
    Variable* pIndexedHead;
};

namespace {

// Lists shorter than this are searched as they are.
constexpr size_t kIndexThreshold = 16;

size_t HashName(const char* s, size_t n) {
    uint64_t h = 1469598103934665603ULL;
    for (size_t i = 0; i < n; i++) h = (h ^ static_cast<unsigned char>(s[i])) * 1099511628211ULL;
    // Names often differ in their last digit only: mix every bit into the low ones.
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return static_cast<size_t>(h);
}

IndexSlot* Probe(ListIndex* x, const char* szName, size_t n, size_t nHash) {
    const size_t nMask = x->nCapacity - 1;
    size_t i = nHash & nMask;
    for (;; i = (i + 1) & nMask) {
        IndexSlot& slot = x->pSlots[i];
        if (!slot.pVar || (slot.nHash == nHash && NameEquals(slot.pVar, szName, n))) return &slot;
    }
}

bool Grow(ListIndex* x) {
    const size_t nNew = x->nCapacity ? x->nCapacity * 2 : 64;
    IndexSlot* pNew = static_cast<IndexSlot*>(ArenaAllocQuiet(nNew * sizeof(IndexSlot)));
    if (!pNew) return false;
    std::memset(pNew, 0, nNew * sizeof(IndexSlot));
    IndexSlot* pOld = x->pSlots;
    const size_t nOld = x->nCapacity;
    x->pSlots = pNew;
    x->nCapacity = nNew;
    // The names indexed are distinct: each goes to the first free slot of its chain.
    for (size_t i = 0; i < nOld; i++) {
        if (!pOld[i].pVar) continue;
        size_t j = pOld[i].nHash & (nNew - 1);
        while (pNew[j].pVar) j = (j + 1) & (nNew - 1);
        pNew[j] = pOld[i];
    }
    ArenaFree(pOld);
    return true;
}

// Indexes v unless a newer record of its name is indexed already (bKeepNewer).
bool Insert(ListIndex* x, Variable* v, bool bKeepNewer) {
    if ((x->nCount + 1) * 2 > x->nCapacity && !Grow(x)) return false;
    const char* pName = v->Name();
    const size_t nHash = HashName(pName, v->nNameLength);
    IndexSlot* pSlot = Probe(x, pName, v->nNameLength, nHash);
    if (!pSlot->pVar) x->nCount++;
    else if (bKeepNewer) return true;
    *pSlot = {v, nHash};
    return true;
}

// Indexes the records from pHead down to (not including) pStop, the oldest first, so that
// the newest record of a name wins. False when pStop is not reached or memory runs out.
bool IndexFront(ListIndex* x, Variable* pHead, Variable* pStop) {
    Variable* aFront[64];
    size_t n = 0;
    for (Variable* v = pHead; v != pStop; v = v->pNext) {
        if (!v || n == 64) return false;
        aFront[n++] = v;
    }
    while (n)
        if (!Insert(x, aFront[--n], false)) return false;
    return true;
}

bool Rebuild(ListIndex* x, Variable* pHead) {
    std::memset(x->pSlots, 0, x->nCapacity * sizeof(IndexSlot));
    x->nCount = 0;
    for (Variable* v = pHead; v; v = v->pNext)
        if (!Insert(x, v, true)) return false;
    x->pIndexedHead = pHead;
    return true;
}

}  // namespace

void IndexNewHead(ListIndex* x, Variable* pOldHead, Variable* pNew) {
    if (x && x->pIndexedHead == pOldHead && Insert(x, pNew, false)) x->pIndexedHead = pNew;
}

void FreeListIndex(ListIndex* pIndex) {
    if (!pIndex) return;
    ArenaFree(pIndex->pSlots);
    ArenaFree(pIndex);
}

Variable* FindInListIndexed(ListIndex** ppIndex, Variable* pHead, const char* szName, size_t nLength) {
    ListIndex* x = *ppIndex;
    if (x) {
        if (x->pIndexedHead != pHead) {
            if (IndexFront(x, pHead, x->pIndexedHead))
                x->pIndexedHead = pHead;
            else if (!Rebuild(x, pHead)) {
                FreeListIndex(x);
                *ppIndex = x = nullptr;
            }
        }
        if (x) {
            if (nLength > kMaxNameLength) return nullptr;
            return Probe(x, szName, nLength, HashName(szName, nLength))->pVar;
        }
    }
    size_t nWalked = 0;
    for (Variable* v = pHead; v; v = v->pNext, nWalked++)
        if (NameEquals(v, szName, nLength)) {
            if (nWalked < kIndexThreshold) return v;
            break;
        }
    if (nWalked < kIndexThreshold) return nullptr;
    // A long list: index it once, then answer from the index.
    x = static_cast<ListIndex*>(ArenaAllocQuiet(sizeof(ListIndex)));
    if (!x) return nullptr;
    std::memset(x, 0, sizeof *x);
    if (!Grow(x) || !Rebuild(x, pHead)) {
        FreeListIndex(x);
        for (Variable* v = pHead; v; v = v->pNext)
            if (NameEquals(v, szName, nLength)) return v;
        return nullptr;
    }
    *ppIndex = x;
    return nLength > kMaxNameLength ? nullptr : Probe(x, szName, nLength, HashName(szName, nLength))->pVar;
}

}  // namespace kro
