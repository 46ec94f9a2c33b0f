// Named limits of the engine, each with the reason it exists.
#pragma once

namespace kro {

// A variable record holds its name inline; longer names are cut to this many characters.
constexpr int kMaxNameLength = 99;

// How deep script calls, nested evaluations (call arguments, index expressions, eval,
// new) and compile-time block nesting may go together before the run ends with
// ERR_NESTING. Every level costs native stack; the figure leaves a wide margin on a
// thread with a 1 MiB stack (the Windows default), measured by the depth tests.
constexpr int kMaxNestingDepth = 400;

}  // namespace kro
