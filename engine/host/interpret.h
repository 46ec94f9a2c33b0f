// The internal entry into running a text, shared by the exports and eval.
#pragma once

#include <cstddef>

#include "kro.h"
#include "host/run_state.h"

namespace kro {

struct Variable;

// Prepares, compiles and runs one text in the global scope, within the current run.
// bNested: a program run by eval, whose graph need not outlive it. False when the text
// compiled to no statement at all (it held only function definitions): the result is
// then the error value with no error code.
// With bReleaseText, szText is an arena block of the caller's that goes once prepared
// (a script file's text is not kept beside its prepared copy and program).
bool RunText(Value* pResult, const char* szText, bool bNested = false, bool bReleaseText = false);

// Everything of a run goes, the registrations made for it included.
void ReleaseRun();

// Nesting guard shared by calls, nested evaluations, eval and compile-time blocks:
// false (ERR_NESTING recorded) when one more level would go too deep.
bool EnterNesting();
void LeaveNesting();
// Whether EnterNesting would succeed here with room to spare for the deeper frames of
// the machine's path to the same check; no error is recorded either way. The compiled
// element steps ask this instead of entering a level: when it says no, the machine
// evaluates the expression and meets the limit where it always does.
bool NestingHasRoom();
// The same for a level that copies a text of nTextBytes to work on (a conversion made
// for the first time), which stays alive while deeper levels run; the leave takes the
// same figure.
bool EnterNestingWithCopy(size_t nTextBytes);
void LeaveNestingWithCopy(size_t nTextBytes);
// Whether the nesting limit has been met in this run: from then on no script function
// or eval starts (see CallFunction), so that a run unwinds from the limit quickly.
inline bool NestingExhausted() { return g_Run.bNestingExhausted; }

}  // namespace kro
