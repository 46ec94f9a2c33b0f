// Named limits of the engine, each with the reason it exists.
#pragma once

#include <climits>
#include <cstddef>

// Functions kept out of line so that their locals do not enlarge the frame of every
// nested call or evaluation: the levels below must fit the stack in every build.
#if defined(_MSC_VER)
#define KRO_NOINLINE __declspec(noinline)
#else
#define KRO_NOINLINE __attribute__((noinline))
#endif
// Functions always inlined where they are called, also in unoptimised builds: helpers of
// the hottest paths, and the stages of a larger function, which name a step without
// adding a call or a frame to it.
#if defined(_MSC_VER)
#define KRO_ALWAYS_INLINE __forceinline
#else
#define KRO_ALWAYS_INLINE inline __attribute__((always_inline))
#endif

namespace kro {

// A variable record holds its name inline; longer names are cut to this many characters.
constexpr size_t kMaxNameLength = 99;

// Script calls, nested evaluations (call arguments, index expressions), eval, new and
// compile-time blocks all nest on the native stack, and each counts one level: a call
// of a script or host function, an evaluation nested inside another (an index
// expression, an argument text converted for the first time, eval's program) and a
// statement list compiled inside another. A run ends with ERR_NESTING when one more
// level would pass this figure, in every build and on every platform, so that a script
// meets the limit at the same place everywhere: r(n) with "return r(n - 1)" runs for n up
// to 899. The script itself is level 0.
// WebAssembly counts the same levels to a lower figure. Its stack cannot be measured
// (the frames live on the JavaScript engine's stack, not in the module's memory), and
// that stack, about 1 MB in V8, cannot be raised by a page and holds the host page's own
// frames too: 900 levels of the heaviest shape take about 800 KB of it, 640 take under
// 600 KB and leave the host room. r(n) runs there for n up to 639.
#if defined(__wasm__) || defined(__EMSCRIPTEN__)
constexpr int kMaxNestingLevels = 640;
#else
constexpr int kMaxNestingLevels = 900;
#endif

// The safety net below the levels: a run also ends with ERR_NESTING when its nesting has
// used this much native stack, measured from where the script started. No script reaches
// it before the level limit: at the limit the heaviest level tested leaves it a wide
// margin, on a thread with a 1 MiB stack (the Windows default) in an optimised build,
// and the net itself leaves room for the host's frames and for the deepest leaf below
// the last check. Builds whose frames are several times larger (sanitizers, no
// optimisation) have a net as many times larger and need threads with that much more
// stack (tests run them on 8 MiB).
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define KRO_LARGE_FRAMES 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KRO_LARGE_FRAMES 1
#endif
#if (defined(__GNUC__) && !defined(__OPTIMIZE__)) || (defined(_MSC_VER) && defined(_DEBUG))
#define KRO_LARGE_FRAMES 1
#endif
#ifdef KRO_LARGE_FRAMES
constexpr size_t kNestingStackScale = 4;
#else
constexpr size_t kNestingStackScale = 1;
#endif
constexpr size_t kNestingStackNetBytes = kNestingStackScale * 896 * 1024;

// Lines and columns are counted in ints from 1, and go up by at most one per character:
// a script longer than this is refused (ERR_NO_MEMORY) before any of it is counted, from
// memory or from a file, so that neither can pass INT_MAX.
constexpr size_t kMaxScriptLength = static_cast<size_t>(INT_MAX) - 1;

// A third bound, on memory: a level of nested evaluation that converts its text for the
// first time (an index expression, a call's arguments, an eval text) keeps a copy of it
// while the deeper levels run, so a text of deep nesting costs its length at every
// level. Past the first 31 nested levels, a run ends with ERR_NESTING once the copies of
// the levels entered would add up to more than this. Levels that reuse a conversion (a
// recursion) copy nothing and count nothing.
// No nesting within the levels with texts of sensible length comes near it, a few
// levels of large texts (a call with a long string argument inside another) are never
// refused, and a run stays within tens of MiB however long the nested text, in a 32-bit
// process too.
constexpr int kNestedTextFreeLevels = 31;
constexpr size_t kMaxNestedTextBytes = 8 * 1024 * 1024;

}  // namespace kro
