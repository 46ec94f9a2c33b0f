// Named limits of the engine, each with the reason it exists.
#pragma once

#include <cstddef>

// Functions kept out of line so that their locals do not enlarge the frame of every
// nested call or evaluation: the nesting limit above is a measure of stack.
#if defined(_MSC_VER)
#define KRO_NOINLINE __declspec(noinline)
#else
#define KRO_NOINLINE __attribute__((noinline))
#endif

namespace kro {

// A variable record holds its name inline; longer names are cut to this many characters.
constexpr size_t kMaxNameLength = 99;

// Script calls, nested evaluations (call arguments, index expressions), eval, new and
// compile-time blocks all nest on the native stack. A run ends with ERR_NESTING when
// its nesting has used this much stack, measured from the first level: that leaves a
// wide margin on a thread with a 1 MiB stack (the Windows default) for the host's own
// frames and for the deepest leaf below the last check, in every build we test
// (sanitizer frames are about twice as large).
constexpr size_t kMaxNestingStackBytes = 640 * 1024;

// A second, fixed bound on the levels, so that nesting stays bounded where stack frames
// are unusually small. In WebAssembly the stack measured above is only the module's own
// (its locals in linear memory): the frames themselves live on the JavaScript engine's
// stack, about 1 MB in V8 and not raisable by a page, which far fewer levels overflow
// (depth 2000 does). There the levels are the bound.
#ifndef KRO_MAX_NESTING
#if defined(__EMSCRIPTEN__)
#define KRO_MAX_NESTING 640
#else
#define KRO_MAX_NESTING 20000
#endif
#endif
constexpr int kMaxNestingDepth = KRO_MAX_NESTING;

// Lines and columns are counted in signed 32-bit integers: a longer script is refused
// (ERR_NO_MEMORY) before any of it is counted, from memory or from a file.
constexpr size_t kMaxScriptLength = 0x7FFFFFFF;

// A third bound, on memory: a level of nested evaluation that converts its text for the
// first time (an index expression, a call's arguments, an eval text) keeps a copy of it
// while the deeper levels run, so a text of deep nesting costs its length at every
// level. Past the first levels, a run ends with ERR_NESTING once the copies of the levels
// entered would add up to more than this. Levels that reuse a conversion (a recursion)
// copy nothing and count nothing.
// No nesting that fits the stack with texts of sensible length comes near it, a few
// levels of large texts (a call with a long string argument inside another) are never
// refused, and a run stays within tens of MiB however long the nested text, in a 32-bit
// process too.
constexpr int kNestedTextFreeLevels = 32;
constexpr size_t kMaxNestedTextBytes = 8 * 1024 * 1024;

}  // namespace kro
