// The extension interface: registering host functions and variables, the callback
// exports, and the guard that gives one thread at a time the library: callbacks and
// other threads are kept out of the export in progress.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <pthread.h>
#endif

// glibc ends a thread (pthread_exit, pthread_cancel) by unwinding its stack with an
// exception of its own, which nothing may stop. It is no C++ object: the reference a
// handler binds to it is null, which the null check of the sanitizer must let be. The
// handler stays out of line: inlined into a checked caller, it would be checked again.
#if defined(__GLIBCXX__) && !defined(_WIN32)
#include <cxxabi.h>
#define KRO_FORCED_UNWIND 1
#define KRO_LETS_THREADS_END __attribute__((no_sanitize("null"), noinline))
#else
#define KRO_LETS_THREADS_END
#endif

#include "arena/arena.h"
#include "arena/text.h"
#include "engine_limits.h"
#include "eval/budget.h"
#include "eval/eval.h"
#include "host/error.h"
#include "host/extension.h"
#include "host/interpret.h"
#include "host/run_state.h"
#include "vars/vars.h"

namespace kro {

Value g_CallbackResult = {nullptr, 0, TK_END, nullptr};
#ifdef KRO_REFERENCE_EVAL
bool g_bReferenceCalls = true;  // the reference build runs every call the plain way too
#else
bool g_bReferenceCalls = false;
#endif

namespace {

// The first entries are the library's own, so that a short run allocates none.
constexpr size_t kFirstHostArgs = 32;
HostArg g_aFirstHostArgs[kFirstHostArgs];

}  // namespace

namespace {

// Makes room for one more entry and gives it; null when memory ran out (recorded). A
// run's first push finds no entries at all: it takes the library's own.
KRO_NOINLINE HostArg* GrowHostArgs() {
    if (!g_Run.pHostArgs) {
        g_Run.pHostArgs = g_aFirstHostArgs;
        g_Run.nHostArgCapacity = kFirstHostArgs;
    } else {
        const size_t nCapacity = g_Run.nHostArgCapacity * 2;
        HostArg* p = static_cast<HostArg*>(ArenaAlloc(nCapacity * sizeof(HostArg)));
        if (!p) return nullptr;
        std::memcpy(p, g_Run.pHostArgs, g_Run.nHostArgs * sizeof(HostArg));
        if (g_Run.pHostArgs != g_aFirstHostArgs) ArenaFree(g_Run.pHostArgs);
        g_Run.pHostArgs = p;
        g_Run.nHostArgCapacity = nCapacity;
    }
    return &g_Run.pHostArgs[g_Run.nHostArgs++];
}

}  // namespace

HostArg* PushHostArg() {
    if (g_Run.nHostArgs == g_Run.nHostArgCapacity) return GrowHostArgs();
    return &g_Run.pHostArgs[g_Run.nHostArgs++];
}

size_t HostArgTop() { return g_Run.nHostArgs; }

const HostArg& HostArgAt(size_t n) { return g_Run.pHostArgs[n]; }

void PopHostArgs(size_t nBase) {
    while (g_Run.nHostArgs > nBase) {
        HostArg& a = g_Run.pHostArgs[--g_Run.nHostArgs];
        if (a.Type == VT_STRING) ReleaseText(a.szValue);
    }
}

namespace {

// The operating system's identity of the calling thread: the C++ library's thread ids
// are one and the same on every thread with some Windows compilers. Never 0.
#ifdef _WIN32
uintptr_t CurrentThread() { return static_cast<uintptr_t>(GetCurrentThreadId()); }

SRWLOCK g_Lock = SRWLOCK_INIT;
CONDITION_VARIABLE g_Released = CONDITION_VARIABLE_INIT;
void LockGuard() { AcquireSRWLockExclusive(&g_Lock); }
void UnlockGuard() { ReleaseSRWLockExclusive(&g_Lock); }
void WaitForRelease() { SleepConditionVariableSRW(&g_Released, &g_Lock, INFINITE, 0); }
void WakeWaiters() { WakeAllConditionVariable(&g_Released); }

// A thread that ends inside a callback (ExitThread) unwinds nothing: the owner's handle
// tells whether it is gone. The handle of the last owner is kept open, so that its
// thread's identity cannot pass to a new thread, and a thread running again and again
// opens it once.
HANDLE g_hOwnerThread = nullptr;
uintptr_t g_nOwnerHandleThread = 0;
void KeepOwnerHandle(uintptr_t nSelf) {
    if (g_nOwnerHandleThread == nSelf) return;
    if (g_hOwnerThread) CloseHandle(g_hOwnerThread);
    g_hOwnerThread = OpenThread(SYNCHRONIZE, FALSE, static_cast<DWORD>(nSelf));
    g_nOwnerHandleThread = g_hOwnerThread ? nSelf : 0;
}
bool OwnerHasEnded(uintptr_t nOwner) {
    return g_hOwnerThread && g_nOwnerHandleThread == nOwner && WaitForSingleObject(g_hOwnerThread, 0) == WAIT_OBJECT_0;
}
#else
#if defined(__linux__) && defined(__GNUC__) && !defined(__clang__) && (defined(__x86_64__) || defined(__aarch64__))
// The thread pointer is the thread's own block, as distinct between live threads as
// pthread_self, and read with one instruction where pthread_self is a call: the
// callback exports ask for it on every call.
inline uintptr_t CurrentThread() { return reinterpret_cast<uintptr_t>(__builtin_thread_pointer()); }
#else
uintptr_t CurrentThread() {
    const pthread_t self = pthread_self();
    uintptr_t n = 0;
    std::memcpy(&n, &self, sizeof self < sizeof n ? sizeof self : sizeof n);
    return n;
}
#endif

pthread_mutex_t g_Lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t g_Released = PTHREAD_COND_INITIALIZER;
void LockGuard() { pthread_mutex_lock(&g_Lock); }
void UnlockGuard() { pthread_mutex_unlock(&g_Lock); }
void WaitForRelease() { pthread_cond_wait(&g_Released, &g_Lock); }
void WakeWaiters() { pthread_cond_broadcast(&g_Released); }

// A thread that ends inside the library unwinds through it (WorkAsOwner).
void KeepOwnerHandle(uintptr_t) {}
bool OwnerHasEnded(uintptr_t) { return false; }
#endif

// The thread inside a run or a registration (0: none), and whether it is a run. Both
// change under the lock; the owner is also read without it, which is sound because a
// thread only ever finds its own identity there while it has set it itself.
std::atomic<uintptr_t> g_nOwner{0};
bool g_bOwnerRuns = false;
// A registration inside a host callback is waited for no more: the callback may itself
// be waiting for the thread that would wait for it.
bool g_bRegistrationCalledOut = false;
uintptr_t g_nLastCallHandle = 0;

}  // namespace

Admission EnterLibrary(bool bRun) {
    const uintptr_t nSelf = CurrentThread();
    if (g_nOwner.load(std::memory_order_acquire) == nSelf) return Admission::Nested;
    LockGuard();
    // A registration of another thread is short and no run: wait for it. A run of
    // another thread is not waited for; its owner may be waiting for this thread.
    while (g_nOwner.load(std::memory_order_relaxed) != 0 && !g_bOwnerRuns && !g_bRegistrationCalledOut)
        WaitForRelease();
    const uintptr_t nOwner = g_nOwner.load(std::memory_order_relaxed);
    if (nOwner != 0 && !OwnerHasEnded(nOwner)) {
        UnlockGuard();
        return Admission::Refused;
    }
    if (nOwner != 0) AbandonRun();  // nobody is inside: its thread is gone
    g_bOwnerRuns = bRun;
    g_bRegistrationCalledOut = false;
    KeepOwnerHandle(nSelf);
    g_nOwner.store(nSelf, std::memory_order_release);
    UnlockGuard();
    LoadThreadErrorState();
    return Admission::Admitted;
}

void LeaveLibrary() {
    PublishThreadErrorState();
    LockGuard();
    g_nOwner.store(0, std::memory_order_release);
    g_bOwnerRuns = false;
    g_bRegistrationCalledOut = false;
    WakeWaiters();
    UnlockGuard();
}

namespace {

// Called by the owner only, as its outermost callback starts and ends.
void SetCalledOut(bool bCalledOut) {
    if (g_bOwnerRuns) return;  // a run is never waited for anyway
    LockGuard();
    g_bRegistrationCalledOut = bCalledOut;
    WakeWaiters();
    UnlockGuard();
}

}  // namespace

bool OwnsLibrary() { return g_nOwner.load(std::memory_order_acquire) == CurrentThread(); }

void AbandonRun() {
    ReleaseRun();  // with the run's record, the count of callbacks it was inside goes
}

bool InCallback() { return OwnsLibrary() && g_Run.nCallbackDepth > 0; }

Value TakeCallbackResult() {
    Value v = g_CallbackResult;
    v.pNext = nullptr;
    if (v.nKind == TK_NUMBER)
        v.szText = nullptr;
    else
        g_CallbackResult.szText = nullptr;  // the reference goes with the copy
    return v;
}

void SetCallbackResult(const Value& v) {
    char* szOld = g_CallbackResult.szText;
    g_CallbackResult = v;
    g_CallbackResult.pNext = nullptr;
    RetainText(g_CallbackResult.szText);
    ReleaseText(szOld);
}

namespace {

// Saves the current arguments and installs others for the length of one callback.
struct CallbackScope {
    Variable* pSavedArgs = g_Run.pCurrentArgs;
    ArgList hSavedArgs = g_Run.hCurrentArgs;
    size_t nSavedBase = g_Run.nCurrentArgBase;
    int nSavedCount = g_Run.nCurrentArgCount;
    CallbackScope(Variable* pArgs, ArgList hArgs, size_t nBase = 0, int nCount = 0) {
        g_Run.pCurrentArgs = pArgs;
        g_Run.hCurrentArgs = hArgs;
        g_Run.nCurrentArgBase = nBase;
        g_Run.nCurrentArgCount = nCount;
        if (g_Run.nCallbackDepth++ == 0) SetCalledOut(true);
    }
    ~CallbackScope() {
        if (--g_Run.nCallbackDepth == 0) SetCalledOut(false);
        g_Run.pCurrentArgs = pSavedArgs;
        g_Run.hCurrentArgs = hSavedArgs;
        g_Run.nCurrentArgBase = nSavedBase;
        g_Run.nCurrentArgCount = nSavedCount;
    }
};

}  // namespace

namespace {

// A callback that threw: recorded, and its result is the error value.
KRO_NOINLINE void HostCallThrew() {
    SetError(ERR_HOST_CALLBACK, -1);
    SetCallbackResult(g_ErrorValue);
}

// Whether the callback just returned delivered a value of a known Type: g_Run.
// bResultTypeInvalid is set by KRO_SetResult when the host names a Type no value has (a
// later valid result clears it, as the last delivery wins). Told once, not again by an
// eval around the call.
inline bool ResultTypeValid() {
    if (!g_Run.bResultTypeInvalid) return true;
    g_Run.bResultTypeInvalid = false;
    SetError(ERR_RESULT_TYPE, -1);
    return false;
}

// Nothing a callback throws may unwind through the interpreter: its frames hold the
// run's state half changed. The callback's failure is recorded instead and the run
// ends after its statement like any other error.
template <typename Call>
KRO_LETS_THREADS_END bool CallHost(Call call) {
    g_Run.bResultTypeInvalid = false;
    try {
        call();
#ifdef KRO_FORCED_UNWIND
    } catch (abi::__forced_unwind&) {
        throw;  // the thread ends here; the export gives the library back on the way out
#endif
    } catch (...) {
        HostCallThrew();
        return false;
    }
    return ResultTypeValid();
}

}  // namespace

// Out of line: the guards' state would otherwise sit in the frame of every nested call.
// CallHost written out, so that the call needs no closure of its own.
KRO_NOINLINE KRO_LETS_THREADS_END void CallHostFunction(Value* pResult, HostFunction pFunction, int nArgs,
                                                        Variable* pArgs, size_t nArgBase) {
    ReleaseText(g_CallbackResult.szText);
    g_CallbackResult = g_EmptyValue;
    ArgList hArgs = nullptr;
    // A call without arguments gets no handle: nothing can be read through it.
    if (pArgs || nArgs > 0) {
        if (++g_nLastCallHandle == 0) ++g_nLastCallHandle;
        hArgs = reinterpret_cast<ArgList>(g_nLastCallHandle);
    }
    {
        CallbackScope scope(pArgs, hArgs, nArgBase, pArgs ? 0 : nArgs);
        g_Run.bResultTypeInvalid = false;
        try {
            pFunction(nArgs, hArgs);
#ifdef KRO_FORCED_UNWIND
        } catch (abi::__forced_unwind&) {
            throw;  // the thread ends here; the export gives the library back on the way out
#endif
        } catch (...) {
            HostCallThrew();
        }
        ResultTypeValid();
    }
    *pResult = TakeCallbackResult();
}

bool InvokeGetter(HostGetter pGetter) {
    CallbackScope scope(nullptr, nullptr);
    return CallHost([&] { pGetter(); });
}

void InvokeSetter(HostSetter pSetter, int nType, const char* szText, double dNumber) {
    CallbackScope scope(nullptr, nullptr);
    CallHost([&] { pSetter(nType, szText, dNumber); });
}

const char* PinForHost(char* szText) {
    if (szText && !HeaderOf(szText)->bPinned) {
        // One reference more that nobody drops: the block goes with the run's arena.
        RetainText(szText);
        HeaderOf(szText)->bPinned = 1;
    }
    return szText;
}

int AddExtrFunction(const char* szName, HostFunction pFunction) {
    CreateParentObjects(szName);
    VarFields f;
    f.Type = VT_EXTFUNC;
    f.pCode.pFunction = pFunction;
    return AssignVariable(szName, f, &g_pGlobalVars) ? 1 : 0;
}

namespace {

// The running host function's argument at nIndex when it is on the argument stack, else
// null (a call object's member, or no such argument).
KRO_ALWAYS_INLINE const HostArg* StackArgument(int nIndex) {
    if (g_Run.pCurrentArgs || static_cast<unsigned>(nIndex) >= static_cast<unsigned>(g_Run.nCurrentArgCount)) return nullptr;
    return &g_Run.pHostArgs[g_Run.nCurrentArgBase + static_cast<size_t>(nIndex)];
}

// The text a host reads for a function or object argument: its position in decimal.
// Pinned, it lives until the run ends; unpinned (the built-ins, which keep no text) the
// first argument's is a constant and any other's a copy that goes with the run.
const char* PositionText(int nIndex, bool bPin) {
    if (!bPin && nIndex == 0) return "0";
    char szPosition[16];
    DecimalText(static_cast<uint32_t>(nIndex), szPosition);
    return PinForHost(DuplicateText(szPosition));
}

}  // namespace

int ReadOwnArgument(int nIndex, const char** pszText, double* pdNumber) {
    const HostArg* a = StackArgument(nIndex);
    if (a && (a->Type == VT_NUMBER || a->Type == VT_STRING)) {
        *pszText = a->szValue;
        *pdNumber = a->dValue;
        return a->Type;
    }
    return ReadArgument(nIndex, pszText, pdNumber, g_Run.hCurrentArgs, false);
}

KRO_NOINLINE int ReadArgument(int nIndex, const char** pszText, double* pdNumber, ArgList pArgs, bool bPin) {
    // Only the running host function's own arguments can be read.
    if (!InCallback() || !pArgs || pArgs != g_Run.hCurrentArgs) return 0;
    if (nIndex < 0) return 0;  // no argument has a name with a sign
    int nType = 0;
    char* szValue = nullptr;
    double dValue = 0;
    if (!g_Run.pCurrentArgs) {
        // On the argument stack.
        if (nIndex >= g_Run.nCurrentArgCount) return 0;
        const HostArg& a = g_Run.pHostArgs[g_Run.nCurrentArgBase + static_cast<size_t>(nIndex)];
        nType = a.Type;
        szValue = a.szValue;
        dValue = a.dValue;
    } else {
        // Members of a call object, named by their position.
        char szPosition[16];
        const size_t nDigits = DecimalText(static_cast<uint32_t>(nIndex), szPosition);
        Variable* v = g_Run.pCurrentArgs;
        while (v && !NameEquals(v, szPosition, nDigits)) v = v->pNext;
        if (!v) return 0;
        nType = v->Type;
        szValue = v->Text();
        dValue = v->Number();
    }
    if (nType < VT_NUMBER || nType > VT_EXTFUNC) return 0;
    if (pszText) *pszText = nType <= VT_STRING ? (bPin ? PinForHost(szValue) : szValue) : PositionText(nIndex, bPin);
    if (pdNumber) *pdNumber = dValue;
    return nType;
}

}  // namespace kro

using namespace kro;

namespace {

// A name no script can write is refused before anything is looked up or made, with 68
// for a call as an assignment gives it, else 67. The empty name goes on to its 63.
bool IsRegistrableName(const char* szName) {
    if (!*szName) return true;
    if (EndsWithParen(szName)) {
        SetError(ERR_ASSIGN_FUNCTION, -1);
        return false;
    }
    if (!IsScriptPath(szName)) {
        SetError(ERR_VAR_NAME, -1);
        return false;
    }
    return true;
}

// A registration owns the library while it runs: an index in its name is evaluated and
// an earlier host variable's setter is called, and a callback there must find every
// entry point closed. It fails (0) when anything on the way recorded an error; else the
// error state stays as it was.
template <typename Registration>
int Register(const char* szName, Registration registration) {
    if (EnterLibrary(false) != Admission::Admitted) return 0;
    const int nSavedCode = g_nErrorCode;
    const unsigned nSavedLine = g_nErrorLine, nSavedColumn = g_nErrorColumn;
    const int bSavedRuntime = g_bRuntimeError;
    g_nErrorCode = ERR_OK;
    int nResult = 0;
    WorkAsOwner([&] { nResult = IsRegistrableName(szName) ? registration() : 0; });
    if (g_nErrorCode != ERR_OK) {
        nResult = 0;
    } else {
        g_nErrorCode = nSavedCode;
        g_nErrorLine = nSavedLine;
        g_nErrorColumn = nSavedColumn;
    }
    g_bRuntimeError = bSavedRuntime;
    LeaveLibrary();
    return nResult;
}

}  // namespace

namespace {

// The callback result as KRO_SetResult delivers it.
KRO_ALWAYS_INLINE void WriteResult(const char* szText, double dNumber, int nType) {
    g_CallbackResult.dNumber = dNumber;
    if (nType == VT_NUMBER) {
        g_CallbackResult.nKind = TK_NUMBER;
    } else if (nType >= VT_STRING && nType <= VT_EXTFUNC) {
        char* szCopy = DuplicateText(szText ? szText : "");
        if (szCopy && g_nWorkBudget) SpendBytes(TextLength(szCopy));  // test hosts pay for the copy
        ReleaseText(g_CallbackResult.szText);
        g_CallbackResult.szText = szCopy;
        // A copy that could not be made never travels on as a string without text.
        g_CallbackResult.nKind = szCopy ? TK_STRING : TK_ERROR;
    } else {
        g_CallbackResult.nKind = TK_ERROR;
        g_Run.bResultTypeInvalid = true;
        return;
    }
    g_Run.bResultTypeInvalid = false;
}

}  // namespace

extern "C" {

KRO_API int KRO_CALL KRO_AddExtrFunction(const char* szName, HostFunction pFunction) {
    if (!szName) return 0;
    return Register(szName, [&] { return AddExtrFunction(szName, pFunction); });
}

KRO_API int KRO_CALL KRO_AddExtrVar(const char* szName, HostGetter pGetter, HostSetter pSetter) {
    if (!szName) return 0;
    return Register(szName, [&] {
        VarFields f;
        f.Type = VT_EXTVAR;
        f.pSetter = pSetter;
        f.pCode.pGetter = pGetter;
        return AssignVariable(szName, f, &g_pGlobalVars) ? 1 : 0;
    });
}

KRO_API int KRO_CALL KRO_GetParam(int nIndex, const char** pszText, double* pdNumber, ArgList pArgs) {
    // A number on the argument stack, the common case, is read here; everything else,
    // refusals included, the general way.
    if (InCallback() && pArgs && pArgs == g_Run.hCurrentArgs && !g_Run.pCurrentArgs &&
        static_cast<unsigned>(nIndex) < static_cast<unsigned>(g_Run.nCurrentArgCount)) {
        const HostArg& a = g_Run.pHostArgs[g_Run.nCurrentArgBase + static_cast<size_t>(nIndex)];
        if (a.Type == VT_NUMBER && !a.szValue) {
            if (pszText) *pszText = nullptr;
            if (pdNumber) *pdNumber = a.dValue;
            return VT_NUMBER;
        }
    }
    return ReadArgument(nIndex, pszText, pdNumber, pArgs, true);
}

KRO_API void KRO_CALL KRO_SetResult(const char* szText, double dNumber, int nType) {
    if (InCallback()) WriteResult(szText, dNumber, nType);
}

}  // extern "C"

namespace kro {

void DeliverResult(const char* szText, double dNumber, int nType) { WriteResult(szText, dNumber, nType); }

}  // namespace kro
