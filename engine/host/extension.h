// The extension interface's shared state: the callback result and the guards that keep
// callbacks and other threads from disturbing a run.
#pragma once

#include "kro.h"

namespace kro {

// Through this record callbacks deliver their values (it holds one text reference).
extern Value g_CallbackResult;
// The arguments of the host function running now: its member list, and the handle it
// received. Handles are call numbers, not addresses, so a handle kept from an earlier
// call never matches a later one even when the later call's records reuse the memory.
extern struct Variable* g_pCurrentArgs;
extern ArgList g_hCurrentArgs;
// How many callbacks are running now; inside one only the three callback exports work.
extern int g_nCallbackDepth;

// A copy of the callback result with a reference of its own (a number keeps no text).
Value TakeCallbackResult();
// Replaces the callback result, dropping the reference it held.
void SetCallbackResult(const Value& v);
// Calls a host function / getter / setter with the guards in place.
void InvokeHostFunction(HostFunction pFunction, int nArgs, struct Variable* pArgs);
// KRO_GetParam; bPin false for the library's own built-ins, which keep no text.
int ReadArgument(int nIndex, const char** pszText, double* pdNumber, ArgList pArgs, bool bPin);
// Keeps a text a host receives readable until the run ends, as the interface promises.
const char* PinForHost(char* szText);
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
