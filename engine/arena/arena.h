// The allocation arena: every block of a run is tracked and released together at its end.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kro {

// Spreads every bit of a 64-bit key over the low ones (MurmurHash3's finalizer): the
// engine's open-addressing tables keyed by an address or a name hash mask what this gives.
inline size_t MixBits(uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return static_cast<size_t>(h);
}
inline size_t HashAddress(const void* p) { return MixBits(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p))); }

// A new tracked block, or null with ERR_NO_MEMORY recorded.
void* ArenaAlloc(size_t nBytes);
// Tracks a block obtained from malloc; on failure the block is freed and ERR_NO_MEMORY
// recorded, so that no block is ever left untracked. Returns 1 when tracked.
int ArenaTrack(void* pBlock);
// Releases one tracked block; a null, foreign or already released pointer is ignored.
void ArenaFree(void* pBlock);
// Releases every tracked block.
void ArenaReleaseAll();
// Number of blocks tracked now (tests check that a run leaves none behind).
size_t ArenaBlockCount();

// Records ERR_NO_MEMORY for a block that could not be had, and counts it: a stage that
// sees a callee fail can tell from the count whether memory ran out meanwhile. Every
// allocation of the engine that fails comes here, whatever its block was for (a cache or
// an index the engine could do without included), so a run that runs out of memory ends
// with 4 after its statement instead of going on ever slower without its structures.
void RecordOutOfMemory();
unsigned long OutOfMemoryCount();

// Test switch: the n-th ArenaAlloc counted from now fails (n >= 1); with bPersistent
// every later one fails too. n == 0 turns the switch off.
void ArenaFailAfter(unsigned long n, bool bPersistent);
// The allocations the switch has counted since it was last set (a switch set to a point
// never reached counts the allocation points of a run).
unsigned long ArenaSwitchCount();

}  // namespace kro

namespace kro {
// Small fixed-size blocks of the run (variable records, tokens, texts, this nodes) come
// from size-class pools carved out of arena blocks: a released block is reused at once
// instead of going back to the system. The caller gives the size it allocated with.
// Sanitizer builds (KRO_NO_POOL) use plain arena blocks so that every misuse is seen.
// Taking a block off a free list or a slab is inline: every record and token passes here.
void* PoolAllocSlow(size_t nBytes);

#ifndef KRO_NO_POOL
namespace pool {
constexpr size_t kPoolMax = 256;
struct FreeBlock {
    FreeBlock* pNext;
};
extern FreeBlock* g_aFree[kPoolMax / 16 + 1];
extern char* g_pSlab;
extern size_t g_nSlabLeft;
extern size_t g_nPoolLive;
extern unsigned long g_nFailAt;  // the test switch (see ArenaFailAfter): 0 off

// A released block of the size class (16-byte units), or null when there is none.
inline void* TakeReleased(size_t nClass) {
    FreeBlock* b = g_aFree[nClass];
    if (!b) return nullptr;
    g_aFree[nClass] = b->pNext;
    g_nPoolLive++;
    return b;
}
// nSize bytes off the current slab, or null when it has less left.
inline void* TakeFromSlab(size_t nSize) {
    if (g_nSlabLeft < nSize) return nullptr;
    void* p = g_pSlab;
    g_pSlab += nSize;
    g_nSlabLeft -= nSize;
    g_nPoolLive++;
    return p;
}

inline void* Take(size_t nBytes) {
    if (nBytes <= kPoolMax && !g_nFailAt) {
        const size_t nClass = (nBytes + 15) / 16;
        if (void* p = TakeReleased(nClass)) return p;
        if (void* p = TakeFromSlab(nClass * 16)) return p;
    }
    return PoolAllocSlow(nBytes);
}
}  // namespace pool

inline void* PoolAlloc(size_t nBytes) { return pool::Take(nBytes); }
inline void PoolFree(void* pBlock, size_t nBytes) {
    if (!pBlock || nBytes > pool::kPoolMax) {
        ArenaFree(pBlock);
        return;
    }
    pool::FreeBlock* b = static_cast<pool::FreeBlock*>(pBlock);
    const size_t nClass = (nBytes + 15) / 16;
    b->pNext = pool::g_aFree[nClass];
    pool::g_aFree[nClass] = b;
    pool::g_nPoolLive--;
}
#else
inline void* PoolAlloc(size_t nBytes) { return PoolAllocSlow(nBytes); }
inline void PoolFree(void* pBlock, size_t) { ArenaFree(pBlock); }
#endif
}  // namespace kro
