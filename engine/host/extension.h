// The extension interface's shared state: the callback result and the guards that keep
// callbacks and other threads from disturbing a run.
#pragma once

#include "kro.h"

namespace kro {

// Through this record callbacks deliver their values (it holds one text reference).
extern Value g_CallbackResult;
// The argument list of the host function running now (null outside host functions).
extern ArgList g_pCurrentArgs;
// How many callbacks are running now; inside one only the three callback exports work.
extern int g_nCallbackDepth;

// Replaces the callback result, dropping the reference it held.
void SetCallbackResult(const Value& v);
// Calls a host function / getter / setter with the guards in place.
void InvokeHostFunction(HostFunction pFunction, int nArgs, ArgList pArgs);
void InvokeGetter(HostGetter pGetter);
void InvokeSetter(HostSetter pSetter, int nType, const char* szText, double dNumber);

}  // namespace kro

namespace kro {
// True when the calling thread may change process state now: no run is in progress,
// or the caller is a callback of the running run.
bool CallerMayTouchRun();
// Marks the start and end of a run on this thread; false when a run is already going on.
bool BeginRun();
void EndRun();
bool InCallback();
}  // namespace kro

namespace kro {
// Registration without the guards (the built-ins register during a run).
int AddExtrFunction(const char* szName, HostFunction pFunction);
}  // namespace kro
