// The allocation arena: every block of a run is tracked and released together at its end.
#pragma once

#include <cstddef>

namespace kro {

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

// Test switch: the n-th ArenaAlloc counted from now fails (n >= 1); with bPersistent
// every later one fails too. n == 0 turns the switch off.
void ArenaFailAfter(unsigned long n, bool bPersistent);

}  // namespace kro

namespace kro {
// Small fixed-size blocks of the run (variable records, tokens, texts, this nodes) come
// from size-class pools carved out of arena blocks: a released block is reused at once
// instead of going back to the system. The caller gives the size it allocated with.
// Sanitizer builds (KRO_NO_POOL) use plain arena blocks so that every misuse is seen.
void* PoolAlloc(size_t nBytes);
void PoolFree(void* pBlock, size_t nBytes);
// PoolAlloc for caches: not counted by the test switch, no error when memory runs out.
void* PoolAllocQuiet(size_t nBytes);

// For acceleration structures the engine can do without: tracked like any block, but
// neither counted by the test switch nor recorded as an error when memory runs out.
void* ArenaAllocQuiet(size_t nBytes);
}  // namespace kro
