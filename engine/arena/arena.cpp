// The allocation arena. Tracked blocks are kept in an open-addressing pointer set, so a
// block is released in constant time and a foreign or stale pointer is recognised and
// ignored.
#include "arena/arena.h"
#include "arena/text.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "host/error.h"

#if defined(__linux__)
#include <sys/mman.h>
#define KRO_HUGE_PAGES 1
#endif

namespace kro {

#ifndef KRO_NO_POOL
namespace pool {
FreeBlock* g_aFree[kPoolMax / 16 + 1] = {};
char* g_pSlab = nullptr;
size_t g_nSlabLeft = 0;
size_t g_nPoolLive = 0;
unsigned long g_nFailAt = 0;
}  // namespace pool
using pool::FreeBlock;
using pool::g_aFree;
using pool::g_nFailAt;
using pool::g_nPoolLive;
using pool::g_nSlabLeft;
using pool::g_pSlab;
using pool::kPoolMax;
#else
namespace {
unsigned long g_nFailAt = 0;  // test switch: 0 off
}  // namespace
#endif

namespace {

constexpr size_t kHugeBytes = 2 * 1024 * 1024;  // a huge page

void** g_pSlots = nullptr;  // null: empty; kTomb: released; else a tracked block
size_t g_nCapacity = 0;     // a power of two
size_t g_nLive = 0;
size_t g_nTombs = 0;
void* const kTomb = reinterpret_cast<void*>(uintptr_t{1});

unsigned long g_nAllocCount = 0;
bool g_bFailPersistent = false;

// The slots filled since the table was last emptied, while they are few: a small run (a
// few slabs and blocks) is released slot by slot instead of by a scan of the table.
// Past kRecordedSlots the whole table is scanned.
constexpr size_t kRecordedSlots = 64;
size_t g_aRecorded[kRecordedSlots];
size_t g_nRecorded = 0;  // kRecordedSlots + 1: too many to release one by one

size_t SlotOf(const void* p) { return HashAddress(p) & (g_nCapacity - 1); }

void InsertSlot(void* p) {
    size_t i = SlotOf(p);
    while (g_pSlots[i] && g_pSlots[i] != kTomb) i = (i + 1) & (g_nCapacity - 1);
    if (g_pSlots[i] == kTomb) g_nTombs--;
    g_pSlots[i] = p;
    g_nLive++;
    if (g_nRecorded < kRecordedSlots)
        g_aRecorded[g_nRecorded++] = i;
    else
        g_nRecorded = kRecordedSlots + 1;
}

// Makes room for one more block; false when the system has no memory for the table.
bool Reserve() {
    if ((g_nLive + g_nTombs + 1) * 4 <= g_nCapacity * 3) return true;
    size_t nNew = g_nCapacity ? g_nCapacity : 256;
    while ((g_nLive + 1) * 2 > nNew) nNew *= 2;
    if (nNew == g_nCapacity && g_nTombs == 0) nNew *= 2;
    void** pNew = static_cast<void**>(std::calloc(nNew, sizeof(void*)));
    if (!pNew) return false;
    void** pOld = g_pSlots;
    size_t nOld = g_nCapacity;
    g_pSlots = pNew;
    g_nCapacity = nNew;
    g_nLive = 0;
    g_nTombs = 0;
    g_nRecorded = 0;  // the blocks move: their new slots are recorded afresh
    for (size_t i = 0; i < nOld; i++)
        if (pOld[i] && pOld[i] != kTomb) InsertSlot(pOld[i]);
    std::free(pOld);
    return true;
}

// Pools: one free list per 16-byte size class up to kPoolMax; blocks are carved from
// slabs, which are ordinary tracked blocks and go with ArenaReleaseAll.
#ifndef KRO_NO_POOL
constexpr size_t kSlabBytes = 32 * 1024;
// A run that has filled this many small slabs is a large one: its further slabs are
// big enough for huge pages (see SystemAlloc). Small runs never get there, so their
// memory stays as small as before.
constexpr size_t kSmallSlabs = 64;
constexpr size_t kBigSlabBytes = kHugeBytes;
size_t g_nSlabs = 0;

void ResetPools() {
    for (FreeBlock*& p : g_aFree) p = nullptr;
    g_pSlab = nullptr;
    g_nSlabLeft = 0;
    g_nSlabs = 0;
    g_nPoolLive = 0;
}
#else
constexpr size_t g_nSlabs = 0;
constexpr size_t g_nPoolLive = 0;
void ResetPools() {}
#endif

// A block from the system. Blocks of 2 MiB or more (name indexes, operand arrays, long
// texts of a large run) are backed by huge pages on Linux where the system allows it:
// filling such a block then costs one page fault per 2 MiB instead of one per 4 KiB.
void* SystemAlloc(size_t nBytes) {
#ifdef KRO_HUGE_PAGES
    if (nBytes >= kHugeBytes) {
        void* p = nullptr;
        if (posix_memalign(&p, kHugeBytes, nBytes) != 0) return nullptr;
        madvise(p, nBytes, MADV_HUGEPAGE);  // a hint: the block works without it
        return p;
    }
#endif
    return std::malloc(nBytes ? nBytes : 1);
}

bool SwitchSaysFail() {
    if (!g_nFailAt) return false;
    g_nAllocCount++;
    if (g_nAllocCount == g_nFailAt) return true;
    return g_bFailPersistent && g_nAllocCount > g_nFailAt;
}

}  // namespace

namespace {
unsigned long g_nOutOfMemory = 0;
}  // namespace

void RecordOutOfMemory() {
    g_nOutOfMemory++;
    SetError(ERR_NO_MEMORY, -1);
}

unsigned long OutOfMemoryCount() { return g_nOutOfMemory; }

void* ArenaAlloc(size_t nBytes) {
    if (SwitchSaysFail()) {
        RecordOutOfMemory();
        return nullptr;
    }
    void* p = SystemAlloc(nBytes);
    if (!p) {
        RecordOutOfMemory();
        return nullptr;
    }
    return ArenaTrack(p) ? p : nullptr;
}

void* ArenaAllocQuiet(size_t nBytes) {
    void* p = SystemAlloc(nBytes);
    if (!p) return nullptr;
    if (!Reserve()) {
        std::free(p);
        return nullptr;
    }
    InsertSlot(p);
    return p;
}

int ArenaTrack(void* pBlock) {
    if (!pBlock) return 0;
    if (!Reserve()) {
        // An untracked block would never be released: give it back at once.
        std::free(pBlock);
        RecordOutOfMemory();
        return 0;
    }
    InsertSlot(pBlock);
    return 1;
}

void ArenaFree(void* pBlock) {
    if (!pBlock || pBlock == kTomb || !g_nLive) return;
    size_t i = SlotOf(pBlock);
    while (g_pSlots[i]) {
        if (g_pSlots[i] == pBlock) {
            g_pSlots[i] = kTomb;
            g_nLive--;
            g_nTombs++;
            std::free(pBlock);
            return;
        }
        i = (i + 1) & (g_nCapacity - 1);
    }
}

namespace {

#ifndef KRO_NO_POOL
// A slab from the system (freed with std::free like any tracked block); its size in *pnBytes.
void* NewSlab(size_t* pnBytes) {
    if (g_nSlabs >= kSmallSlabs) {
        if (void* p = SystemAlloc(kBigSlabBytes)) {
            *pnBytes = kBigSlabBytes;
            return p;
        }
    }
    *pnBytes = kSlabBytes;
    return std::malloc(kSlabBytes);
}
#endif

}  // namespace

// What the inline pool path leaves: big blocks, the test switch, a new slab.
void* PoolAllocSlow(size_t nBytes, bool bQuiet) {
#ifdef KRO_NO_POOL
    return bQuiet ? ArenaAllocQuiet(nBytes) : ArenaAlloc(nBytes);
#else
    if (nBytes > kPoolMax) return bQuiet ? ArenaAllocQuiet(nBytes) : ArenaAlloc(nBytes);
    if (!bQuiet && SwitchSaysFail()) {
        RecordOutOfMemory();
        return nullptr;
    }
    const size_t nClass = (nBytes + 15) / 16;
    if (void* p = pool::TakeReleased(nClass)) return p;
    const size_t nSize = nClass * 16;
    if (g_nSlabLeft < nSize) {
        // The rest of the old slab is given to the free lists it fits.
        while (g_nSlabLeft >= 16) {
            const size_t c = g_nSlabLeft / 16 < kPoolMax / 16 ? g_nSlabLeft / 16 : kPoolMax / 16;
            FreeBlock* b = reinterpret_cast<FreeBlock*>(g_pSlab);
            b->pNext = g_aFree[c];
            g_aFree[c] = b;
            g_pSlab += c * 16;
            g_nSlabLeft -= c * 16;
        }
        size_t nSlab = 0;
        void* p = NewSlab(&nSlab);
        if (!p || !Reserve()) {
            std::free(p);
            if (!bQuiet) RecordOutOfMemory();
            return nullptr;
        }
        InsertSlot(p);
        g_nSlabs++;
        g_pSlab = static_cast<char*>(p);
        g_nSlabLeft = nSlab;
    }
    return pool::TakeFromSlab(nSize);
#endif
}

void ArenaReleaseAll() {
    ResetPools();
    ForgetSharedTexts();  // the texts it knows are going now
    if (g_nRecorded <= kRecordedSlots) {
        // Every slot in use, a tomb included, is one of these (a slot may be listed twice).
        for (size_t k = 0; k < g_nRecorded; k++) {
            void*& slot = g_pSlots[g_aRecorded[k]];
            if (slot && slot != kTomb) std::free(slot);
            slot = nullptr;
        }
    } else {
        for (size_t i = 0; i < g_nCapacity; i++)
            if (g_pSlots[i] && g_pSlots[i] != kTomb) std::free(g_pSlots[i]);
        if (g_pSlots) std::memset(g_pSlots, 0, g_nCapacity * sizeof(void*));
    }
    g_nRecorded = 0;
    // A table grown by one large run is not kept for all the small ones after it.
    if (g_nCapacity > 4096) {
        std::free(g_pSlots);
        g_pSlots = nullptr;
        g_nCapacity = 0;
    }
    g_nLive = 0;
    g_nTombs = 0;
}

size_t ArenaBlockCount() {
    // Slabs are storage, not blocks: count the pooled blocks in use instead.
    return g_nLive - g_nSlabs + g_nPoolLive;
}

unsigned long ArenaSwitchCount() { return g_nAllocCount; }

void ArenaFailAfter(unsigned long n, bool bPersistent) {
    g_nFailAt = n;
    g_nAllocCount = 0;
    g_bFailPersistent = bPersistent;
}

}  // namespace kro
