// The extension interface: registering host functions and variables, the callback
// exports, and the guards that keep callbacks and other threads out of a running run.
#include <atomic>
#include <cstdio>
#include <thread>

#include "arena/text.h"
#include "eval/eval.h"
#include "host/error.h"
#include "host/extension.h"
#include "vars/vars.h"

namespace kro {

Value g_CallbackResult = {nullptr, 0, TK_END, nullptr};
Variable* g_pCurrentArgs = nullptr;
ArgList g_hCurrentArgs = nullptr;
int g_nCallbackDepth = 0;

namespace {

std::atomic<bool> g_bRunning{false};
uintptr_t g_nLastCallHandle = 0;
std::thread::id g_RunThread;

bool OnRunThread() { return g_bRunning.load() && std::this_thread::get_id() == g_RunThread; }

// Registration may only happen between runs, and not from a callback.
bool MayRegister() { return !g_bRunning.load() && g_nCallbackDepth == 0; }

}  // namespace

bool BeginRun() {
    bool bExpected = false;
    if (!g_bRunning.compare_exchange_strong(bExpected, true)) return false;
    g_RunThread = std::this_thread::get_id();
    return true;
}

void EndRun() { g_bRunning.store(false); }

bool InCallback() { return g_nCallbackDepth > 0 && (OnRunThread() || !g_bRunning.load()); }

bool CallerMayTouchRun() { return !g_bRunning.load() || (OnRunThread() && g_nCallbackDepth > 0); }

Value TakeCallbackResult() {
    Value v = g_CallbackResult;
    v.pNext = nullptr;
    if (v.nKind == TK_NUMBER)
        v.szText = nullptr;
    else
        RetainText(v.szText);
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
    Variable* pSavedArgs = g_pCurrentArgs;
    ArgList hSavedArgs = g_hCurrentArgs;
    CallbackScope(Variable* pArgs, ArgList hArgs) {
        g_pCurrentArgs = pArgs;
        g_hCurrentArgs = hArgs;
        g_nCallbackDepth++;
    }
    ~CallbackScope() {
        g_nCallbackDepth--;
        g_pCurrentArgs = pSavedArgs;
        g_hCurrentArgs = hSavedArgs;
    }
};

}  // namespace

void InvokeHostFunction(HostFunction pFunction, int nArgs, Variable* pArgs) {
    ArgList hArgs = nullptr;
    if (pArgs) {
        if (++g_nLastCallHandle == 0) ++g_nLastCallHandle;
        hArgs = reinterpret_cast<ArgList>(g_nLastCallHandle);
    }
    CallbackScope scope(pArgs, hArgs);
    pFunction(nArgs, hArgs);
}

void InvokeGetter(HostGetter pGetter) {
    CallbackScope scope(nullptr, nullptr);
    pGetter();
}

void InvokeSetter(HostSetter pSetter, int nType, const char* szText, double dNumber) {
    CallbackScope scope(nullptr, nullptr);
    pSetter(nType, szText, dNumber);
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

int ReadArgument(int nIndex, const char** pszText, double* pdNumber, ArgList pArgs, bool bPin) {
    // Only the running host function's own arguments can be read.
    if (!pArgs || pArgs != g_hCurrentArgs || !InCallback()) return 0;
    if (nIndex < 0) return 0;  // no argument has a name with a sign
    char szPosition[16];
    const size_t nDigits = DecimalText(static_cast<uint32_t>(nIndex), szPosition);
    Variable* v = g_pCurrentArgs;
    while (v && !NameEquals(v, szPosition, nDigits)) v = v->pNext;
    if (!v || v->Type < VT_NUMBER || v->Type > VT_EXTFUNC) return 0;
    if (pszText) {
        if (v->Type <= VT_STRING)
            *pszText = bPin ? PinForHost(v->szValue) : v->szValue;
        else if (bPin)  // the argument's own name, its position; the record goes when the call returns
            *pszText = PinForHost(DuplicateText(v->Name()));
        else
            *pszText = v->Name();
    }
    if (pdNumber) *pdNumber = v->dValue;
    return v->Type;
}

}  // namespace kro

using namespace kro;

extern "C" {

KRO_API int KRO_CALL KRO_AddExtrFunction(const char* szName, HostFunction pFunction) {
    if (!szName || !MayRegister()) return 0;
    return AddExtrFunction(szName, pFunction);
}

KRO_API int KRO_CALL KRO_AddExtrVar(const char* szName, HostGetter pGetter, HostSetter pSetter) {
    if (!szName || !MayRegister()) return 0;
    VarFields f;
    f.Type = VT_EXTVAR;
    f.pSetter = pSetter;
    f.pCode.pGetter = pGetter;
    return AssignVariable(szName, f, &g_pGlobalVars) ? 1 : 0;
}

KRO_API int KRO_CALL KRO_GetParam(int nIndex, const char** pszText, double* pdNumber, ArgList pArgs) {
    return ReadArgument(nIndex, pszText, pdNumber, pArgs, true);
}

KRO_API void KRO_CALL KRO_SetResult(const char* szText, double dNumber, int nType) {
    if (!InCallback()) return;
    g_CallbackResult.dNumber = dNumber;
    if (nType == VT_NUMBER) {
        g_CallbackResult.nKind = TK_NUMBER;
    } else if (nType >= VT_STRING && nType <= VT_EXTFUNC) {
        char* szCopy = DuplicateText(szText ? szText : "");
        ReleaseText(g_CallbackResult.szText);
        g_CallbackResult.szText = szCopy;
        // A copy that could not be made never travels on as a string without text.
        g_CallbackResult.nKind = szCopy ? TK_STRING : TK_ERROR;
    } else {
        g_CallbackResult.nKind = TK_ERROR;
    }
}

}  // extern "C"
