// Function calls: finding the callee, binding 'this' for methods, the call object with
// its "arguments", binding arguments to parameters, running the body or the host
// function, and releasing the call's local list.
#include <cstdio>
#include <cstring>

#include "arena/arena.h"
#include "arena/text.h"
#include "builtins/builtins.h"
#include "engine_limits.h"
#include "eval/budget.h"
#include "eval/compiled.h"
#include "eval/eval.h"
#include "frontend/frontend.h"
#include "host/error.h"
#include "host/extension.h"
#include "host/interpret.h"
#include "host/run_state.h"
#include "statements/statements.h"
#include "vars/names.h"
#include "vars/vars.h"

// Work a call does once per call text, or not at all for a plain call, and binding the
// arguments are kept out of CallFunction (KRO_NOINLINE): their locals would otherwise
// enlarge the frame of every nested call, which the nesting levels must fit.

namespace kro {

namespace {

bool IsQuote(char c) { return c == '"' || c == '\''; }

// Pushes the owner of a method call (o in o.m()) and gives the member name. -1 when the
// call fails, 1 when an owner was pushed, 0 when the name has no owner.
KRO_NOINLINE int BindMethodOwner(char* szName, char** pszMember, Variable** pScope) {
    const size_t nSep = FindLastSeparator(szName);
    if (!nSep) {
        *pszMember = RetainText(szName);  // texts never change: sharing is a copy
        return 0;
    }
    char* szOwner = NewText(szName, nSep);
    if (!szOwner) return -1;
    Variable* pOwner = FindVariable(szOwner, pScope);
    ReleaseText(szOwner);
    if (!pOwner) {
        SetError(ERR_VAR_NAME, -1);
        return -1;
    }
    if (!PushThis(pOwner)) return -1;
    size_t n = 0;
    Value member = ReadPathComponent(szName + nSep, pScope, &n);
    if (member.nKind != TK_STRING && member.nKind != TK_REF) {
        PopThis();
        return -1;
    }
    *pszMember = member.szText;
    return 1;
}

// The six value fields an argument value gives a parameter; false raises 65.
bool ArgumentFields(const Value& v, Variable** pScope, VarFields* pf) {
    switch (v.nKind) {
        case TK_NUMBER:
            pf->Type = VT_NUMBER;
            pf->dValue = v.dNumber;
            return true;
        case TK_STRING:
            pf->Type = VT_STRING;
            pf->szValue = v.szText;
            return true;
        case TK_REF: {
            // The parameter shares the caller's member records.
            Variable* pSource = FindCachedVariable(v.szText, pScope);
            if (!pSource) return false;
            *pf = ShareFields(pSource);
            return true;
        }
        default:
            return false;
    }
}

// Evaluates one argument text as EvaluateText would, keeping the converted list in the
// call's cache when there is one, and with it the list's compiled form, made and run as
// a flow node's.
// The nesting an argument can start (a call, an index) is checked where it starts.
void EvaluateArgument(Value* pResult, const char* pText, size_t n, CallArg* pCached, Variable** pScope) {
    Token* pList = pCached ? pCached->pList : nullptr;
    if (pList) {
        if (g_nWorkBudget) SpendList(pList);
        EvaluateNodeList(pResult, &pCached->pCode, pList, pScope);  // sets *pResult on every path
        return;
    }
    *pResult = g_ErrorValue;
    if (char* szArgument = NewText(pText, n)) {
        pList = ConvertToPostfix(szArgument);
        ReleaseText(szArgument);
    }
    if (pCached) pCached->pList = pList;
    if (pList && g_nWorkBudget) SpendList(pList);
    if (pList) EvaluatePostfix(pResult, pList, pScope);
    if (!pCached) FreeTokenList(pList);
}

// The parameter records of a script-function call that came from frame storage: they
// are unlinked and dropped when it returns, the rest of its local list is released as
// any scope is.
struct CallFrame {
    static constexpr int kSlots = 4;
    Variable* aRecords[kSlots];
    int nRecords = 0;
    FrameMark mark;  // the frame storage before the first record, once there is one
};

// Binds a value to a parameter name in the call's local list; a framed name gets a frame
// record when pFrame has room.
KRO_NOINLINE bool BindParameter(const ParamName* pParam, const VarFields& f, Variable** pLocal, CallFrame* pFrame) {
    if (!pParam->bPlain) return AssignInScope(pParam->szName, f, pLocal) != nullptr;
    for (Variable* v = *pLocal; v; v = v->pNext)
        if (NameEquals(v, pParam->szName, pParam->nLength)) return StoreInto(v, f) != nullptr;
    if (pFrame && pFrame->nRecords < CallFrame::kSlots && pParam->bFramed) {
        const FrameMark mark = MarkFrame();
        if (Variable* v = AddFrameRecord(pParam, f, pLocal)) {
            if (!pFrame->nRecords) pFrame->mark = mark;
            pFrame->aRecords[pFrame->nRecords++] = v;
            return true;
        }
    }
    return KRO_AddVar(pParam->szName, pParam->nLength, f, pLocal) != nullptr;
}

// Unlinks the frame records from the local list wherever they are, and drops them.
KRO_NOINLINE void UnlinkFrameRecords(CallFrame* pFrame, Variable** pLocal) {
    int nLeft = pFrame->nRecords;
    for (Variable** pp = pLocal; *pp && nLeft;) {
        Variable* v = *pp;
        bool bFrame = false;
        for (int i = 0; i < pFrame->nRecords && !bFrame; i++) bFrame = pFrame->aRecords[i] == v;
        if (bFrame) {
            *pp = v->pNext;
            DropFrameRecord(v);
            nLeft--;
        } else {
            pp = &v->pNext;
        }
    }
}

// Unlinks the frame records from the local list and drops them. When the body added no
// record after them, they are the head of the list in the reverse order of binding, and
// go in one splice; a record holding no text and no member index needs nothing more.
KRO_ALWAYS_INLINE void DropFrameRecords(CallFrame* pFrame, Variable** pLocal) {
    const int nRecords = pFrame->nRecords;
    bool bHead = *pLocal == pFrame->aRecords[nRecords - 1];
    for (int i = nRecords - 1; i > 0 && bHead; i--) bHead = pFrame->aRecords[i]->pNext == pFrame->aRecords[i - 1];
    if (!bHead) return UnlinkFrameRecords(pFrame, pLocal);
    *pLocal = pFrame->aRecords[0]->pNext;
    for (int i = 0; i < nRecords; i++) {
        Variable* v = pFrame->aRecords[i];
        if (v->Type == VT_STRING || (v->nFlags & Variable::kIndexed)) DropFrameRecord(v);
    }
}

// Puts an argument on the argument stack; false when memory ran out.
KRO_ALWAYS_INLINE bool PushHostArgument(const VarFields& f) {
    HostArg* a = PushHostArg();
    if (!a) return false;
    *a = f;
    a->szValue = f.Type == VT_STRING ? RetainText(f.szValue) : nullptr;
    return true;
}

// The call object, named by the member name, where pLocal points (the empty local list, or
// its far end when the call object is made late), and its empty "arguments" object, which
// is given; null when either could not be made.
KRO_NOINLINE Variable* AddCallObject(const char* szMember, bool bPlain, Variable** pLocal) {
    VarFields object;
    object.Type = VT_OBJECT;
    Variable* pCallObject = bPlain ? KRO_AddVar(szMember, TextLength(szMember), object, pLocal)
                                   : AssignInScope(szMember, object, pLocal);
    return pCallObject ? KRO_AddVar("arguments", 9, object, &pCallObject->pMembers) : nullptr;
}

// The "length" of the arguments object; positions never clash with it.
KRO_NOINLINE void AddArgumentCount(Variable* pArguments, int nCount) {
    VarFields length;
    length.dValue = nCount;
    KRO_AddVar("length", 6, length, &pArguments->pMembers);
}

}  // namespace

// A script-function call whose body runs without its call object, its arguments on the
// argument stack from nArgBase: the call object is made from them when something comes
// to reach it. The chain starts at g_Run.pDeferredCalls, the innermost first; each record
// leaves it with its call, also when the stack unwinds through it.
struct DeferredCall {
    Variable** ppLocal;
    const char* szMember;  // null once the call object is made
    size_t nArgBase;
    int nCount;
    DeferredCall* pOuter;
    DeferredCall(Variable** pp, const char* sz, size_t nBase, int n)
        : ppLocal(pp), szMember(sz), nArgBase(nBase), nCount(n), pOuter(g_Run.pDeferredCalls) {
        g_Run.pDeferredCalls = this;
    }
    ~DeferredCall() { g_Run.pDeferredCalls = pOuter; }
    DeferredCall(const DeferredCall&) = delete;
    DeferredCall& operator=(const DeferredCall&) = delete;
};

namespace {

// Makes the call object of a deferred call as the call would have made it first: at the
// far end of its local list, with "arguments" holding the positions and "length".
// False when memory ran out (recorded).
KRO_NOINLINE bool MakeCallObject(DeferredCall* d) {
    Variable** ppEnd = d->ppLocal;
    while (*ppEnd) ppEnd = &(*ppEnd)->pNext;
    Variable* pArguments = AddCallObject(d->szMember, true, ppEnd);
    d->szMember = nullptr;
    if (!pArguments) return false;
    for (int i = 0; i < d->nCount; i++) {
        char szPosition[16];
        const size_t nDigits = DecimalText(static_cast<uint32_t>(i), szPosition);
        if (!KRO_AddVar(szPosition, nDigits, HostArgAt(d->nArgBase + static_cast<size_t>(i)), &pArguments->pMembers))
            return false;
    }
    AddArgumentCount(pArguments, d->nCount);  // as a call made first, its failure is ignored
    return true;
}

// Whether szName occurs in szText as an identifier (anywhere: an index in a path is
// evaluated where the path is resolved).
bool TextNames(const char* szText, const char* szName, size_t nLength) {
    for (const char* p = szText; *p;) {
        if (!IsNameChar(*p)) {
            p++;
            continue;
        }
        const char* q = p;
        while (IsNameChar(*q)) q++;
        if (static_cast<size_t>(q - p) == nLength && std::memcmp(p, szName, nLength) == 0) return true;
        p = q;
    }
    return false;
}

// A reference a call hands back is resolved in the caller's scope, where it may name
// the call object of a call that has none yet: that call makes it now. The result
// becomes the error value when memory for it ran out.
KRO_NOINLINE void ReachCallObject(Value* pResult, Variable** pScope) {
    if (pScope == &g_pGlobalVars) return;  // the program's own scope has no call object
    for (DeferredCall* d = g_Run.pDeferredCalls; d; d = d->pOuter) {
        if (d->ppLocal != pScope) continue;
        if (d->szMember && TextNames(pResult->szText, d->szMember, TextLength(d->szMember)) && !MakeCallObject(d)) {
            ReleaseValue(pResult);
            *pResult = g_ErrorValue;
        }
        return;
    }
}

// Evaluates the arguments in the caller's scope and binds them; the count, or -1. With
// pCall the argument texts come from the call's cache, else they are scanned here.
// Positions go to ppPositions as records, or with bArgStack to the argument stack.
KRO_NOINLINE int BindArguments(const char* szCall, size_t nStart, CallInfo* pCall, Variable* pFunction,
                               Variable** pLocal, CallFrame* pFrame, Variable** ppPositions, bool bArgStack,
                               Variable** pScope) {
    const char* pos = szCall + nStart;
    // The parameter a position binds, followed along the list while the variable keeps
    // it (an argument may replace the function).
    const ParamName* pParamList = nullptr;
    const ParamName* pParam = nullptr;
    bool bFollowing = false;
    for (int nCount = 0;; nCount++) {
        const char* pText = pos;
        size_t n = 0;
        CallArg* pCached = nullptr;
        if (pCall) {
            if (nCount == pCall->nArgs) {
                if (!pCall->bScanFails) {
                    pCall->bArgsConverted = true;
                    return nCount;
                }
                SetError(ERR_FUNCTION_ARG, -1);
                return -1;
            }
            pCached = &pCall->aArgs[nCount];
            pText = szCall + pCached->nOffset;
            n = pCached->nLength;
        } else {
            char cDelimiter = 0;
            if (!ScanExpression(pos, &cDelimiter, &n) || (cDelimiter != ',' && cDelimiter != ')')) {
                SetError(ERR_FUNCTION_ARG, -1);
                return -1;
            }
            if (!n) return nCount;
        }
        Value v;
        EvaluateArgument(&v, pText, n, pCached, pScope);
        VarFields f;
        if (!ArgumentFields(v, pScope, &f)) {
            ReleaseValue(&v);
            // Running out of nesting depth or of memory is reported as such, not as a bad
            // argument.
            if (g_nErrorCode != ERR_NESTING && g_nErrorCode != ERR_NO_MEMORY) SetError(ERR_FUNCTION_ARG, -1);
            return -1;
        }
        bool bOk = true;
        if (pFunction->Type == VT_FUNCTION) {
            if (!bFollowing || pFunction->pParams != pParamList) {
                pParamList = pFunction->pParams;
                pParam = GetParam(pFunction->pParams, nCount);
                bFollowing = true;
            }
            if (pParam && pParam->nLength) bOk = BindParameter(pParam, f, pLocal, pFrame);
            if (pParam) pParam = pParam->pNext;
        } else {
            bFollowing = false;
        }
        if (ppPositions) {
            char szPosition[16];
            const size_t nDigits = DecimalText(static_cast<uint32_t>(nCount), szPosition);
            // Positions are distinct, so each is a new member of the argument object.
            bOk = bOk && KRO_AddVar(szPosition, nDigits, f, ppPositions) != nullptr;
        } else if (bArgStack) {
            bOk = bOk && PushHostArgument(f);
        }
        ReleaseValue(&v);
        if (!bOk) {
            SetErrorIfNone(ERR_VAR_NAME);  // a parameter whose name cannot be bound
            return -1;
        }
        if (!pCall) {
            pos += n;
            if (*pos == ')') return nCount + 1;
            pos++;
        }
    }
}

// Binds the arguments of a call without a call object whose argument texts are cut up
// in its cache, as BindArguments binds them: each goes onto the argument stack, and the
// parameter at its position of a script function gets it. The parameters of the list
// bound from its start take frame records made from their prepared names without a
// search. The count, or -1.
KRO_NOINLINE int BindOnStack(const char* szCall, CallInfo* pCall, Variable* pFunction, Variable** pLocal,
                             CallFrame* pFrame, Variable** pScope) {
    // The parameter a position binds, followed along the list while the variable keeps
    // it (an argument may replace the function); bUnbound while that list has been
    // followed from its start.
    const ParamName* pParamList = nullptr;
    const ParamName* pParam = nullptr;
    bool bFollowing = false;
    bool bUnbound = true;
    const int nArgs = pCall->nArgs;
    for (int nCount = 0; nCount < nArgs; nCount++) {
        CallArg* pCached = &pCall->aArgs[nCount];
        Value v;
        EvaluateArgument(&v, szCall + pCached->nOffset, pCached->nLength, pCached, pScope);
        if (v.nKind == TK_NUMBER && pFunction->Type == VT_EXTFUNC) {
            // A host function binds no parameter: the number goes straight into its place
            // on the argument stack, as PushHostArgument would copy it.
            bFollowing = false;
            HostArg* a = PushHostArg();
            ReleaseText(v.szText);  // as ReleaseValue would: a number holds none as a rule
            if (!a) {
                SetErrorIfNone(ERR_VAR_NAME);
                return -1;
            }
            *a = VarFields{};
            a->dValue = v.dNumber;
            continue;
        }
        VarFields f;
        if (v.nKind == TK_NUMBER) {
            f.dValue = v.dNumber;
        } else if (!ArgumentFields(v, pScope, &f)) {
            ReleaseValue(&v);
            if (g_nErrorCode != ERR_NESTING && g_nErrorCode != ERR_NO_MEMORY) SetError(ERR_FUNCTION_ARG, -1);
            return -1;
        }
        bool bOk = true;
        if (pFunction->Type == VT_FUNCTION) {
            if (!bFollowing || pFunction->pParams != pParamList) {
                pParamList = pFunction->pParams;
                pParam = GetParam(pFunction->pParams, nCount);
                bUnbound = bUnbound && nCount == 0;
                bFollowing = true;
            }
            if (pParam && pParam->nLength) {
                if (bUnbound && pParam->bFramed && pFrame->nRecords < CallFrame::kSlots) {
                    if (!pFrame->nRecords) pFrame->mark = MarkFrame();
                    Variable* r = AddFrameRecord(pParam, f, pLocal);
                    if (r)
                        pFrame->aRecords[pFrame->nRecords++] = r;
                    else
                        bOk = KRO_AddVar(pParam->szName, pParam->nLength, f, pLocal) != nullptr;
                } else {
                    bOk = BindParameter(pParam, f, pLocal, pFrame);
                }
            }
            if (pParam) pParam = pParam->pNext;
        } else {
            bFollowing = false;
        }
        bOk = bOk && PushHostArgument(f);
        ReleaseValue(&v);
        if (!bOk) {
            SetErrorIfNone(ERR_VAR_NAME);  // a parameter whose name cannot be bound
            return -1;
        }
    }
    pCall->bArgsConverted = true;
    return nArgs;
}

// Cuts a call text once: the callee name and the extent of each argument, as the
// argument scan of a call finds them. Null when memory for the cache runs out.
KRO_NOINLINE CallInfo* BuildCallInfo(const char* szCall) {
    CallInfo* c = static_cast<CallInfo*>(ArenaAlloc(sizeof(CallInfo)));
    if (!c) return nullptr;
    *c = CallInfo{};
    const size_t nName = CallNameLength(szCall);
    if (!nName) return c;  // no name: every call fails with 64
    c->szCallee = NewCachedText(szCall, nName);
    const size_t nStart = nName + 1;
    if (!c->szCallee) {
        ArenaFree(c);
        return nullptr;
    }
    NameInfo* pCallee = NameInfoOf(c->szCallee);
    c->bPlainCallee = pCallee && pCallee->bCached && !pCallee->nParts && !pCallee->bThis && !pCallee->bCall;
    if (c->bPlainCallee) c->pCalleeInfo = pCallee;
    int nCapacity = 0;
    const char* pos = szCall + nStart;
    for (;;) {
        char cDelimiter = 0;
        size_t n = 0;
        if (!ScanExpression(pos, &cDelimiter, &n, true) || (cDelimiter != ',' && cDelimiter != ')')) {
            c->bScanFails = true;
            break;
        }
        if (!n) break;
        if (c->nArgs == nCapacity) {
            nCapacity = nCapacity ? nCapacity * 2 : 4;
            CallArg* p = static_cast<CallArg*>(ArenaAlloc(nCapacity * sizeof(CallArg)));
            if (!p) {
                ReleaseText(c->szCallee);
                ArenaFree(c->aArgs);
                ArenaFree(c);
                return nullptr;
            }
            if (c->nArgs) std::memcpy(p, c->aArgs, c->nArgs * sizeof(CallArg));
            ArenaFree(c->aArgs);
            c->aArgs = p;
        }
        c->aArgs[c->nArgs++] = {static_cast<uint32_t>(pos - szCall), static_cast<uint32_t>(n), nullptr, nullptr};
        pos += n;
        if (*pos == ')') break;
        pos++;
    }
    return c;
}

// Whether the body of a script function can reach its call object by that name.
KRO_NOINLINE bool NeedsCallObject(const Variable* pFunction, const char* szMember) {
    return pFunction->Type == VT_FUNCTION && BodyMayReach(pFunction->pCode.pGraph, szMember, TextLength(szMember));
}

}  // namespace

size_t CallNameLength(const char* szCall) {
    const size_t nLength = std::strlen(szCall);
    if (nLength < 2) return 0;
    int nDepth = 0;
    char cString = 0;
    for (size_t i = nLength - 2; i >= 1; i--) {
        const char c = szCall[i];
        if (IsQuote(c) && szCall[i - 1] == '\\') {
            if (--i == 0) break;
            continue;
        }
        if (IsQuote(c)) {
            if (!cString)
                cString = c;
            else if (cString == c)
                cString = 0;
            continue;
        }
        if (cString) continue;
        if (c == ')') nDepth++;
        if (c == '(' && --nDepth < 0) return i;
    }
    return 0;
}

char* ExtractCallName(const char* szCall) {
    const size_t n = CallNameLength(szCall);
    return n ? NewText(szCall, n) : nullptr;
}

namespace {

// The stages of a call, each inlined into CallFunction: its frame is the one every nested
// call adds, and the stages add neither a frame nor a call to it.

// Finds the callee of a call text: the call's cache in *ppCall (null when it could not be
// made) and the callee text in *pszName, a text of the call's own to release when there
// is no cache. Null, with the error recorded, when there is no function to call or when
// the call may not start.
KRO_ALWAYS_INLINE Variable* FindCallee(char* szCall, CallInfo** ppCall, char** pszName) {
    NameInfo* pInfo = NameInfoOf(szCall);
    CallInfo* pCall = pInfo ? pInfo->pCall : nullptr;
    if (pInfo && !pCall) pCall = pInfo->pCall = BuildCallInfo(szCall);
    *ppCall = pCall;
    // A cached callee text lives as long as the call text, which the caller holds: only
    // a name cut out here is this call's to release.
    char* szName = pCall ? pCall->szCallee : ExtractCallName(szCall);
    *pszName = szName;
    if (!szName) {
        if (g_nErrorCode != ERR_NO_MEMORY || pCall) SetError(ERR_FUNCTION_CALL, -1);
        return nullptr;
    }
    // Callees are looked up in the global list only, so a recursive call finds the
    // function and not its own call object. A plain callee's lookup there gives the
    // global record it remembers, once it has one.
    Variable* pFunction = pCall && pCall->pCalleeInfo ? pCall->pCalleeInfo->pGlobal : nullptr;
    if (!pFunction) pFunction = FindCachedVariable(szName, &g_pGlobalVars);
    if (!pFunction || (pFunction->Type != VT_FUNCTION && pFunction->Type != VT_EXTFUNC)) {
        SetError(ERR_FUNCTION_CALL, -1);
        return nullptr;
    }
    // Once the nesting limit has been met, the run only unwinds: a script function or
    // eval would start a level that can only fail, and a body calling itself twice per
    // level would otherwise make its way back out through exponentially many calls.
    if (NestingExhausted() && (pFunction->Type == VT_FUNCTION || pFunction->pCode.pFunction == BuiltinEval)) {
        SetErrorIfNone(ERR_NESTING);  // a host may have cleared the code since
        return nullptr;
    }
    return pFunction;
}

// Binds a call whose owner is bound: decides on the call object, makes it when needed,
// and binds the arguments to the parameters in *pLocal and to the call object's
// positions, or to the argument stack. The count, or -1. *pKey is what the decision was
// made for (the body, or the host function); *ppArguments the "arguments" object, when
// the call has one.
KRO_ALWAYS_INLINE int BindCall(char* szCall, size_t nStart, CallInfo* pCall, Variable* pFunction,
                               const char* szMember, bool bPlain, Variable** pLocal, CallFrame* pFrame,
                               Variable** ppArguments, const void** pKey, Variable** pScope) {
    // The call object and its argument object are reached by the member name: a host
    // function never sees them, and a body that never names them (nor computes a name
    // with 'var') reaches them only through a reference a call hands back to it. Such
    // calls keep their arguments on the argument stack and make the call object only
    // when that happens (ReachCallObject). The reference switch makes it always.
    *pKey = pFunction->Type == VT_FUNCTION ? static_cast<const void*>(pFunction->pCode.pGraph)
                                           : static_cast<const void*>(pFunction);
    bool bCallObject = true;
    if (g_bReferenceCalls) {
        // the call object, always
    } else if (bPlain && pCall && pCall->pDecidedFor == *pKey) {
        bCallObject = pCall->bNeedsCallObject;
    } else if (bPlain) {
        bCallObject = NeedsCallObject(pFunction, szMember);
        if (pCall) {
            pCall->pDecidedFor = *pKey;
            pCall->bNeedsCallObject = bCallObject;
        }
    }
    Variable* pArguments = bCallObject ? AddCallObject(szMember, bPlain, pLocal) : nullptr;
    *ppArguments = pArguments;
    if (bCallObject && !pArguments) return -1;
    // Without a call object the arguments go to the stack, for a host function to read
    // and a script function's call object to be made from.
    if (!pArguments && pCall && !pCall->bScanFails && !g_bReferenceCalls)
        return BindOnStack(szCall, pCall, pFunction, pLocal, pFrame, pScope);
    return BindArguments(szCall, nStart, pCall, pFunction, pLocal, g_bReferenceCalls ? nullptr : pFrame,
                         pArguments ? &pArguments->pMembers : nullptr, !pArguments, pScope);
}

// Runs a bound call: the host function with its arguments, or the body in the call's
// local list, with its call object or with it deferred until something reaches it.
KRO_ALWAYS_INLINE void RunCallee(Value* pResult, Variable* pFunction, int nCount, Variable* pArguments,
                                 Variable** pLocal, const char* szMember, size_t nArgBase, const void* pKey) {
    // The argument expressions may have changed the variable.
    if (pFunction->Type == VT_EXTFUNC) {
        if (!pFunction->pCode.pFunction) {
            SetError(ERR_FUNCTION_CALL, -1);
        } else {
            CallHostFunction(pResult, pFunction->pCode.pFunction, nCount,
                             nCount && pArguments ? pArguments->pMembers : nullptr, nArgBase);
        }
    } else if (pFunction->Type == VT_FUNCTION && pArguments) {
        AddArgumentCount(pArguments, nCount);  // positions never clash with it
        RunGraph(pResult, pFunction->pCode.pGraph, pLocal);
    } else if (pFunction->Type == VT_FUNCTION) {
        DeferredCall deferred(pLocal, szMember, nArgBase, nCount);
        // A callee replaced while its arguments were evaluated has a body of its own to
        // decide for.
        if (pFunction->pCode.pGraph == pKey || !NeedsCallObject(pFunction, szMember) || MakeCallObject(&deferred))
            RunGraph(pResult, pFunction->pCode.pGraph, pLocal);
    } else {
        SetError(ERR_FUNCTION_CALL, -1);
    }
}

// Undoes the binding once the call has run: the argument stack, the frame records, the
// local list with the call object, the member name and the owner.
KRO_ALWAYS_INLINE void UnbindCall(bool bArgStack, size_t nArgBase, CallFrame* pFrame, Variable** pLocal,
                                  char* szMember, bool bPlainCallee, uint64_t nSerial, int nPushed) {
    if (bArgStack) PopHostArgs(nArgBase);  // nothing else puts arguments there
    if (pFrame->nRecords) {
        DropFrameRecords(pFrame, pLocal);
        RestoreFrame(pFrame->mark);  // the records of calls made meanwhile are back already
    }
    if (*pLocal) ReleaseScope(szMember, *pLocal, nSerial);
    if (!bPlainCallee) ReleaseText(szMember);
    if (nPushed > 0) PopThis();
}

// The cache of a call that can be made by position: a plain callee holding a host
// function, or a script function whose body was found not to need its call object (the
// decision made for what it holds now), every argument converted
// (so the call copies nothing), nothing refused yet. Null when the call takes the
// general way (also always with the reference switch).
KRO_ALWAYS_INLINE CallInfo* PositionalCall(char* szCall) {
    void* p = HeaderOf(szCall)->pCache;
    CallInfo* pCall = p && !g_bReferenceCalls ? static_cast<NameInfo*>(p)->pCall : nullptr;
    if (!pCall || !pCall->bPlainCallee || !pCall->bArgsConverted || pCall->bScanFails || pCall->bNeedsCallObject)
        return nullptr;
    const Variable* pFunction = pCall->pCalleeInfo->pGlobal;
    if (!pFunction || NestingExhausted()) return nullptr;
    const void* pKey = pFunction->Type == VT_FUNCTION   ? static_cast<const void*>(pFunction->pCode.pGraph)
                       : pFunction->Type == VT_EXTFUNC ? static_cast<const void*>(pFunction)
                                                       : nullptr;
    return pKey && pKey == pCall->pDecidedFor ? pCall : nullptr;
}

// CallFunction for a call PositionalCall found: the same stages with everything the
// general way would decide already known, the arguments bound by position.
KRO_NOINLINE void CallByPosition(Value* pResult, char* szCall, CallInfo* pCall, Variable** pScope) {
    *pResult = g_ErrorValue;
    if (!EnterNesting()) return;
    Variable* pFunction = pCall->pCalleeInfo->pGlobal;
    const void* pKey = pCall->pDecidedFor;
    Variable* pLocal = nullptr;
    const uint64_t nSerial = NextVariableSerial();
    const size_t nArgBase = HostArgTop();
    CallFrame frame;
    const int nCount = BindOnStack(szCall, pCall, pFunction, &pLocal, &frame, pScope);
    if (nCount >= 0) RunCallee(pResult, pFunction, nCount, nullptr, &pLocal, pCall->szCallee, nArgBase, pKey);
    UnbindCall(true, nArgBase, &frame, &pLocal, pCall->szCallee, true, nSerial, 0);
    if (pResult->nKind == TK_REF && g_Run.pDeferredCalls) ReachCallObject(pResult, pScope);
    LeaveNesting();
}

// The general way of CallFunction.
KRO_NOINLINE void CallInGeneral(Value* pResult, char* szCall, Variable** pScope) {
    *pResult = g_ErrorValue;
    CallInfo* pCall = nullptr;
    char* szName = nullptr;
    Variable* pFunction = FindCallee(szCall, &pCall, &szName);
    char* szOwnName = pCall ? nullptr : szName;
    if (!pFunction) {
        ReleaseText(szOwnName);
        return;
    }
    // A call whose arguments have all been converted before copies nothing.
    const size_t nCallBytes = pCall && pCall->bArgsConverted ? 0 : TextLength(szCall);
    if (!(nCallBytes ? EnterNestingWithCopy(nCallBytes) : EnterNesting())) {
        ReleaseText(szOwnName);
        return;
    }
    char* szMember = nullptr;
    // A plain callee has no owner: its member name is the callee itself (held as the
    // callee is).
    const bool bPlainCallee = pCall && pCall->bPlainCallee;
    const int nPushed = bPlainCallee ? 0 : BindMethodOwner(szName, &szMember, pScope);
    if (bPlainCallee) szMember = szName;
    Variable* pLocal = nullptr;
    const uint64_t nSerial = NextVariableSerial();
    const size_t nArgBase = HostArgTop();
    if (nPushed >= 0) {
        const bool bPlain = bPlainCallee || (nPushed == 0 && IsPlainName(szMember));
        CallFrame frame;
        Variable* pArguments = nullptr;
        const void* pKey = nullptr;
        const int nCount = BindCall(szCall, TextLength(szName) + 1, pCall, pFunction, szMember, bPlain, &pLocal,
                                    &frame, &pArguments, &pKey, pScope);
        if (nCount >= 0) RunCallee(pResult, pFunction, nCount, pArguments, &pLocal, szMember, nArgBase, pKey);
        UnbindCall(!pArguments, nArgBase, &frame, &pLocal, szMember, bPlainCallee, nSerial, nPushed);
    } else {
        SetErrorIfNone(ERR_FUNCTION_CALL);  // a failed call never reads as success
    }
    if (pResult->nKind == TK_REF && g_Run.pDeferredCalls) ReachCallObject(pResult, pScope);
    ReleaseText(szOwnName);
    if (nCallBytes)
        LeaveNestingWithCopy(nCallBytes);
    else
        LeaveNesting();
}

}  // namespace

// Both ways are tail calls: the frame a nested call adds is the one of the way it takes.
void CallFunction(Value* pResult, char* szCall, Variable** pScope) {
    if (CallInfo* pCall = PositionalCall(szCall)) return CallByPosition(pResult, szCall, pCall, pScope);
    return CallInGeneral(pResult, szCall, pScope);
}

}  // namespace kro
