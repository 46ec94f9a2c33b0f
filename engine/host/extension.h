// The extension interface's shared state: the callback result and the guard that keeps
// callbacks and other threads from disturbing a run.
#pragma once

#include "kro.h"
#include "vars/vars.h"

namespace kro {

// Through this record callbacks deliver their values (it holds one text reference).
extern Value g_CallbackResult;
// The arguments of the host function running now: its member list (null when they are
// on the argument stack below), and the handle it received, are g_Run.pCurrentArgs and
// g_Run.hCurrentArgs. Handles are call numbers, not addresses, so a handle kept from an
// earlier call never matches a later one even when the later call's arguments reuse the
// memory.
// One argument of a call, with every value field a position of its argument object
// would hold (a text holds one reference while the call lasts).
using HostArg = VarFields;
// The arguments of the calls in progress that have no call object, on one stack for the
// run: a call pushes its arguments as it converts them (nested calls in an argument have
// popped theirs by then) and pops them when it returns. No record is made per argument:
// a host function reads them here, and a script function's call object is made from
// them if something comes to reach it.
// The new entry, or null when memory ran out (recorded).
HostArg* PushHostArg();
// The number of entries now: a call's base.
size_t HostArgTop();
// The entry at that position from the bottom (below the top).
const HostArg& HostArgAt(size_t n);
// Pops the entries from nBase on, releasing the texts they hold.
void PopHostArgs(size_t nBase);
// Test switch: calls bind their arguments as records again, as before the argument
// stack, so that both ways can be compared on the same scripts.
extern bool g_bReferenceCalls;
// How many callbacks are running now is g_Run.nCallbackDepth; inside one only the three
// callback exports work.

// The callback result, with the reference to its text it held (a number keeps no text).
Value TakeCallbackResult();
// Replaces the callback result, dropping the reference it held.
void SetCallbackResult(const Value& v);
// Calls a host function / getter / setter with the guards in place.
// The arguments are the list pArgs, or, when it is null, nArgs entries of the argument
// stack from nArgBase.
// CallHostFunction also delivers the function's result (empty unless it sets one).
void CallHostFunction(Value* pResult, HostFunction pFunction, int nArgs, struct Variable* pArgs, size_t nArgBase);
// KRO_GetParam; bPin false for the library's own built-ins, which keep no text.
int ReadArgument(int nIndex, const char** pszText, double* pdNumber, ArgList pArgs, bool bPin);
// ReadArgument for the library's own built-ins, inside their call: the guards hold by
// construction, and an argument's text is not pinned.
int ReadOwnArgument(int nIndex, const char** pszText, double* pdNumber);
// KRO_SetResult inside a callback of the library's own.
void DeliverResult(const char* szText, double dNumber, int nType);
// Keeps a text a host receives readable until the run ends, as the interface promises.
const char* PinForHost(char* szText);
// False when the getter failed in a way already recorded (it threw, or delivered a
// value of no valid Type); its value is then not to be read.
bool InvokeGetter(HostGetter pGetter);
void InvokeSetter(HostSetter pSetter, int nType, const char* szText, double dNumber);

}  // namespace kro

namespace kro {
// One thread at a time owns the library: the thread inside a run or a registration.
enum class Admission {
    Admitted,  // the caller owns the library until LeaveLibrary
    Nested,    // the caller already owns it: a callback calling an entry point
    Refused    // another thread is running a script
};
// Takes the library for a run (bRun) or a registration. A registration of another
// thread is waited for, unless it is calling back into the host; a run of another
// thread refuses at once. Admitted loads the calling thread's error state.
Admission EnterLibrary(bool bRun);
// Publishes the error state to the calling thread and lets the library go.
void LeaveLibrary();
// True on the thread that owns the library now.
bool OwnsLibrary();
// Drops the run of an owner that will never come back (its thread ended inside a
// callback), the registrations made for it included, so the library can be had again.
void AbandonRun();
// Does an export's work as the owner. A thread that ends inside it (glibc unwinds its
// stack) gives the library back on the way out: its run is abandoned and the next caller
// finds the library free.
template <typename Work>
void WorkAsOwner(Work work) {
    struct Unwinding {
        bool bFinished = false;
        ~Unwinding() {
            if (bFinished) return;
            AbandonRun();
            LeaveLibrary();
        }
    } unwinding;
    work();
    unwinding.bFinished = true;
}
// True inside a callback of the export that owns the library.
bool InCallback();
}  // namespace kro

namespace kro {
// Registration without the guards (the built-ins register during a run).
int AddExtrFunction(const char* szName, HostFunction pFunction);
}  // namespace kro
