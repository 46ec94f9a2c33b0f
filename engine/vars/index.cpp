// Name indexes for long variable lists: hashed names, numbered names, and the table that
// finds a member list's index from its owner record.
#include "vars/index.h"

#include <cstdint>
#include <cstring>

#include "arena/address_map.h"
#include "arena/arena.h"
#include "engine_limits.h"
#include "eval/eval.h"
#include "host/run_state.h"
#include "vars/vars.h"

namespace kro {

// A slot keeps the hash of its record's name: growing never hashes a name again, and a
// probe compares names only when their hashes agree.
struct IndexSlot {
    Variable* pVar;  // null: empty
    size_t nHash;
};

// A decimal name below nDirect is always in aDirect, never hashed; every other name is
// hashed. So a lookup of a number looks in one place only.
struct ListIndex {
    IndexSlot* pSlots;  // open addressing; none until a name is hashed
    size_t nCapacity;   // a power of two, or 0
    size_t nCount;
    size_t nHashedDecimals;  // hashed names that are decimal: they move when aDirect reaches them
    Variable** aDirect;      // by number
    size_t nDirect;
    size_t nDirectCount;
    Variable* pIndexedHead;
};

bool g_bLinearLookups = false;

int64_t DecimalName(const char* s, size_t n) {
    if (n == 0 || n > 10) return -1;
    if (s[0] == '0') return n == 1 ? 0 : -1;
    uint64_t k = 0;
    for (size_t i = 0; i < n; i++) {
        const unsigned d = static_cast<unsigned>(static_cast<unsigned char>(s[i])) - '0';
        if (d > 9) return -1;
        k = k * 10 + d;
    }
    return k <= 0xFFFFFFFFu ? static_cast<int64_t>(k) : -1;
}

namespace {

// Numbered names go to the table only while its size stays within a small multiple of
// the names indexed, and below this bound.
constexpr size_t kDirectMax = size_t{1} << 28;
constexpr size_t kDirectSlack = 64;

size_t HashName(const char* s, size_t n) {
    uint64_t h = 1469598103934665603ULL;
    for (size_t i = 0; i < n; i++) h = (h ^ static_cast<unsigned char>(s[i])) * 1099511628211ULL;
    // Names often differ in their last digit only: mix every bit into the low ones.
    return MixBits(h);
}

IndexSlot* Probe(ListIndex* x, const char* szName, size_t n, size_t nHash) {
    const size_t nMask = x->nCapacity - 1;
    size_t i = nHash & nMask;
    for (;; i = (i + 1) & nMask) {
        IndexSlot& slot = x->pSlots[i];
        if (!slot.pVar || (slot.nHash == nHash && NameEquals(slot.pVar, szName, n))) return &slot;
    }
}

// Puts a slot of a name not in the table into the first free slot of its chain.
void Place(IndexSlot* pSlots, size_t nCapacity, const IndexSlot& s) {
    size_t j = s.nHash & (nCapacity - 1);
    while (pSlots[j].pVar) j = (j + 1) & (nCapacity - 1);
    pSlots[j] = s;
}

bool Grow(ListIndex* x) {
    const size_t nNew = x->nCapacity ? x->nCapacity * 2 : 64;
    IndexSlot* pNew = static_cast<IndexSlot*>(ArenaAlloc(nNew * sizeof(IndexSlot)));
    if (!pNew) return false;
    std::memset(pNew, 0, nNew * sizeof(IndexSlot));
    for (size_t i = 0; i < x->nCapacity; i++)
        if (x->pSlots[i].pVar) Place(pNew, nNew, x->pSlots[i]);
    ArenaFree(x->pSlots);
    x->pSlots = pNew;
    x->nCapacity = nNew;
    return true;
}

// Makes aDirect reach the number k, when the numbers stay dense enough; hashed decimal
// names it now reaches move into it. False leaves everything as it was.
bool WidenDirect(ListIndex* x, size_t k) {
    if (k >= kDirectMax || k > 2 * (x->nCount + x->nDirectCount) + kDirectSlack) return false;
    size_t nNew = x->nDirect ? x->nDirect * 2 : kDirectSlack;
    while (nNew <= k) nNew *= 2;
    Variable** aNew = static_cast<Variable**>(ArenaAlloc(nNew * sizeof(Variable*)));
    if (!aNew) return false;
    IndexSlot* pRest = nullptr;
    if (x->nHashedDecimals) {
        pRest = static_cast<IndexSlot*>(ArenaAlloc(x->nCapacity * sizeof(IndexSlot)));
        if (!pRest) {
            ArenaFree(aNew);
            return false;
        }
        std::memset(pRest, 0, x->nCapacity * sizeof(IndexSlot));
    }
    std::memset(aNew, 0, nNew * sizeof(Variable*));
    if (x->nDirect) std::memcpy(aNew, x->aDirect, x->nDirect * sizeof(Variable*));
    ArenaFree(x->aDirect);
    x->aDirect = aNew;
    x->nDirect = nNew;
    if (pRest) {
        // Hashed names are distinct: each moves or keeps a slot of its own.
        for (size_t i = 0; i < x->nCapacity; i++) {
            const IndexSlot& s = x->pSlots[i];
            if (!s.pVar) continue;
            const int64_t n = DecimalName(s.pVar->Name(), s.pVar->nNameLength);
            if (n >= 0 && static_cast<size_t>(n) < nNew) {
                aNew[n] = s.pVar;
                x->nDirectCount++;
                x->nCount--;
                x->nHashedDecimals--;
            } else {
                Place(pRest, x->nCapacity, s);
            }
        }
        ArenaFree(x->pSlots);
        x->pSlots = pRest;
    }
    return true;
}

// Indexes v unless a newer record of its name is indexed already (bKeepNewer). nNumber
// is DecimalName of its name when the caller knows it, else -1.
bool Insert(ListIndex* x, Variable* v, bool bKeepNewer, int64_t nNumber = -1) {
    const char* pName = v->Name();
    const int64_t k = nNumber >= 0 ? nNumber : DecimalName(pName, v->nNameLength);
    if (k >= 0 && (static_cast<size_t>(k) < x->nDirect || WidenDirect(x, static_cast<size_t>(k)))) {
        Variable*& r = x->aDirect[k];
        if (!r)
            x->nDirectCount++;
        else if (bKeepNewer)
            return true;
        r = v;
        return true;
    }
    if ((x->nCount + 1) * 2 > x->nCapacity && !Grow(x)) return false;
    const size_t nHash = HashName(pName, v->nNameLength);
    IndexSlot* pSlot = Probe(x, pName, v->nNameLength, nHash);
    if (!pSlot->pVar) {
        x->nCount++;
        if (k >= 0) x->nHashedDecimals++;
    } else if (bKeepNewer) {
        return true;
    }
    *pSlot = {v, nHash};
    return true;
}

// The text of a name given by its number only.
struct NameText {
    const char* szName;
    size_t nLength;
    int64_t nNumber;
    char aDigits[16];
    void Write() {
        if (szName) return;
        nLength = DecimalText(static_cast<uint32_t>(nNumber), aDigits);
        szName = aDigits;
    }
};

Variable* Lookup(ListIndex* x, NameText& name) {
    if (name.nNumber < 0) name.nNumber = DecimalName(name.szName, name.nLength);
    if (name.nNumber >= 0 && static_cast<size_t>(name.nNumber) < x->nDirect) return x->aDirect[name.nNumber];
    name.Write();
    if (name.nLength > kMaxNameLength || !x->nCapacity) return nullptr;
    return Probe(x, name.szName, name.nLength, HashName(name.szName, name.nLength))->pVar;
}

Variable* SearchList(Variable* pHead, NameText& name) {
    name.Write();
    for (Variable* v = pHead; v; v = v->pNext)
        if (NameEquals(v, name.szName, name.nLength)) return v;
    return nullptr;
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
    if (x->nCapacity) std::memset(x->pSlots, 0, x->nCapacity * sizeof(IndexSlot));
    if (x->nDirect) std::memset(x->aDirect, 0, x->nDirect * sizeof(Variable*));
    x->nCount = x->nHashedDecimals = x->nDirectCount = 0;
    for (Variable* v = pHead; v; v = v->pNext)
        if (!Insert(x, v, true)) return false;
    x->pIndexedHead = pHead;
    return true;
}

// The member-list indexes by owner record are g_Run.Owners; g_Run.pLastOwner is the last
// owner asked for, since loops work on one array at a time.
ListIndex* OwnerIndex(const Variable* pOwner) {
    if (pOwner != g_Run.pLastOwner) {
        g_Run.pLastIndex = static_cast<ListIndex*>(FindAddress(g_Run.Owners, pOwner));
        g_Run.pLastOwner = pOwner;
    }
    return g_Run.pLastIndex;
}

bool AddOwner(const Variable* pOwner, ListIndex* x) {
    g_Run.pLastOwner = nullptr;
    return PutAddress(&g_Run.Owners, pOwner, x);
}

void RemoveOwner(const Variable* pOwner) {
    g_Run.pLastOwner = nullptr;
    RemoveAddress(&g_Run.Owners, pOwner);
}

}  // namespace

void IndexNewHead(ListIndex* x, Variable* pOldHead, Variable* pNew, int64_t nNumber) {
    if (x && x->pIndexedHead == pOldHead && Insert(x, pNew, false, nNumber)) x->pIndexedHead = pNew;
}

void FreeListIndex(ListIndex* pIndex) {
    if (!pIndex) return;
    ArenaFree(pIndex->pSlots);
    ArenaFree(pIndex->aDirect);
    ArenaFree(pIndex);
}

Variable* FindInListIndexed(ListIndex** ppIndex, Variable* pHead, const char* szName, size_t nLength,
                            int64_t nNumber) {
    NameText name{szName, nLength, nNumber, {}};
    if (g_bLinearLookups) return SearchList(pHead, name);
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
        if (x) return Lookup(x, name);
    }
    name.Write();
    size_t nWalked = 0;
    for (Variable* v = pHead; v; v = v->pNext, nWalked++)
        if (NameEquals(v, name.szName, name.nLength)) {
            if (nWalked < kIndexThreshold) return v;
            break;
        }
    if (nWalked < kIndexThreshold) return nullptr;
    // A long list: index it once, then answer from the index.
    x = static_cast<ListIndex*>(ArenaAlloc(sizeof(ListIndex)));
    if (!x) return SearchList(pHead, name);  // the run ends for want of memory; the answer holds
    std::memset(x, 0, sizeof *x);
    if (!Rebuild(x, pHead)) {
        FreeListIndex(x);
        return SearchList(pHead, name);
    }
    *ppIndex = x;
    return Lookup(x, name);
}

namespace {

// FindMemberIndexed past its shortcut: the index is brought up to date, made, or dropped
// on the way, and the owner table follows.
KRO_NOINLINE Variable* SearchMemberIndex(Variable* pOwner, ListIndex* pBefore, const char* szName, size_t nLength,
                                         int64_t nNumber) {
    ListIndex* x = pBefore;
    Variable* v = FindInListIndexed(&x, pOwner->pMembers, szName, nLength, nNumber);
    if (x != pBefore) {
        // The index was dropped (it could not be rebuilt) or has just been made.
        if (pBefore) {
            RemoveOwner(pOwner);
            pOwner->nFlags &= static_cast<uint8_t>(~Variable::kIndexed);
        }
        if (x) {
            if (AddOwner(pOwner, x))
                pOwner->nFlags |= Variable::kIndexed;
            else
                FreeListIndex(x);
        }
    }
    return v;
}

}  // namespace

Variable* FindMemberIndexed(Variable* pOwner, const char* szName, size_t nLength, int64_t nNumber) {
    ListIndex* const pBefore = (pOwner->nFlags & Variable::kIndexed) ? OwnerIndex(pOwner) : nullptr;
    // An element of an array whose index is up to date is in its numbered table: the
    // commonest lookup of a long list answers at once.
    if (pBefore && nNumber >= 0 && pBefore->pIndexedHead == pOwner->pMembers &&
        static_cast<size_t>(nNumber) < pBefore->nDirect)
        return pBefore->aDirect[nNumber];
    return SearchMemberIndex(pOwner, pBefore, szName, nLength, nNumber);
}

void IndexNewMember(Variable* pOwner, Variable* pOldHead, Variable* pNew, int64_t nNumber) {
    if (pOwner->nFlags & Variable::kIndexed) IndexNewHead(OwnerIndex(pOwner), pOldHead, pNew, nNumber);
}

void FreeMemberIndex(Variable* pOwner) {
    if (!(pOwner->nFlags & Variable::kIndexed)) return;
    FreeListIndex(OwnerIndex(pOwner));
    RemoveOwner(pOwner);
}

}  // namespace kro
