// The internal entry into running a text, shared by the exports and eval.
#pragma once

#include "kro.h"

namespace kro {

struct Variable;

// Prepares, compiles and runs one text in the global scope, within the current run.
// bNested: a program run by eval, whose graph need not outlive it. False when the text
// compiled to no statement at all (it held only function definitions): the result is
// then the error value with no error code.
bool RunText(Value* pResult, const char* szText, bool bNested = false);

// Nesting guard shared by calls, nested evaluations, eval and compile-time blocks:
// false (ERR_NESTING recorded) when one more level would go too deep.
bool EnterNesting();
void LeaveNesting();

}  // namespace kro
