// Function calls: finding the callee, binding 'this' for methods, the call object with
// its "arguments", binding arguments to parameters, running the body or the host
// function, and releasing the call's local list.
#include <cstdio>
#include <cstring>

#include "arena/text.h"
#include "eval/eval.h"
#include "host/error.h"
#include "host/extension.h"
#include "host/interpret.h"
#include "statements/statements.h"
#include "vars/vars.h"

namespace kro {

namespace {

bool IsQuote(char c) { return c == '"' || c == '\''; }

// Pushes the owner of a method call (o in o.m()) and gives the member name. -1 when the
// call fails, 1 when an owner was pushed, 0 when the name has no owner.
int BindMethodOwner(const char* szName, char** pszMember, Variable** pScope) {
    const size_t nSep = FindLastSeparator(szName);
    if (!nSep) {
        *pszMember = DuplicateText(szName);
        return *pszMember ? 0 : -1;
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
            Variable* pSource = FindVariable(v.szText, pScope);
            if (!pSource) return false;
            pf->szValue = pSource->szValue;
            pf->dValue = pSource->dValue;
            pf->Type = pSource->Type;
            pf->pParams = pSource->pParams;
            pf->pMembers = pSource->pMembers;
            pf->pCode = pSource->pCode;
            pf->pSetter = pSource->pSetter;
            // The parameter now shares the caller's member records.
            if (pf->pMembers) pf->pMembers->bShared = true;
            return true;
        }
        default:
            return false;
    }
}

// Evaluates the arguments in the caller's scope and binds them; the count, or -1.
int BindArguments(const char* pos, Variable* pFunction, Variable** pLocal, Variable* pArguments,
                  Variable** pScope) {
    int nCount = 0;
    for (;;) {
        char cDelimiter = 0;
        size_t n = 0;
        if (!ScanExpression(pos, &cDelimiter, &n) || (cDelimiter != ',' && cDelimiter != ')')) {
            SetError(ERR_FUNCTION_ARG, -1);
            return -1;
        }
        if (!n) return nCount;
        char* szArgument = NewText(pos, n);
        if (!szArgument) return -1;
        Value v;
        EvaluateText(&v, szArgument, pScope);
        ReleaseText(szArgument);
        VarFields f;
        if (!ArgumentFields(v, pScope, &f)) {
            ReleaseValue(&v);
            // Running out of nesting depth is reported as such, not as a bad argument.
            if (g_nErrorCode != ERR_NESTING) SetError(ERR_FUNCTION_ARG, -1);
            return -1;
        }
        bool bOk = true;
        if (pFunction->Type == VT_FUNCTION)
            if (const char* szParam = GetParamName(pFunction->pParams, nCount))
                bOk = AssignInScope(szParam, f, pLocal) != nullptr;
        char szPosition[16];
        std::snprintf(szPosition, sizeof szPosition, "%d", nCount);
        bOk = bOk && AssignInScope(szPosition, f, &pArguments->pMembers) != nullptr;
        ReleaseValue(&v);
        if (!bOk) return -1;
        nCount++;
        pos += n;
        if (*pos == ')') return nCount;
        pos++;
    }
}

}  // namespace

char* ExtractCallName(const char* szCall) {
    const size_t nLength = std::strlen(szCall);
    if (nLength < 2) return nullptr;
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
        if (c == '(' && --nDepth < 0) return NewText(szCall, i);
    }
    return nullptr;
}

void CallFunction(Value* pResult, const char* szCall, Variable** pScope) {
    *pResult = g_ErrorValue;
    char* szName = ExtractCallName(szCall);
    if (!szName) {
        if (g_nErrorCode != ERR_NO_MEMORY) SetError(ERR_FUNCTION_CALL, -1);
        return;
    }
    // Callees are looked up in the global list only, so a recursive call finds the
    // function and not its own call object.
    Variable* pFunction = FindVariable(szName, &g_pGlobalVars);
    if (!pFunction || (pFunction->Type != VT_FUNCTION && pFunction->Type != VT_EXTFUNC)) {
        SetError(ERR_FUNCTION_CALL, -1);
        ReleaseText(szName);
        return;
    }
    if (!EnterNesting()) {
        ReleaseText(szName);
        return;
    }
    char* szMember = nullptr;
    const int nPushed = BindMethodOwner(szName, &szMember, pScope);
    Variable* pLocal = nullptr;
    const uint64_t nSerial = NextVariableSerial();
    if (nPushed >= 0) {
        VarFields object;
        object.Type = VT_OBJECT;
        Variable* pCallObject = AssignInScope(szMember, object, &pLocal);
        Variable* pArguments = pCallObject ? AssignInScope("arguments", object, &pCallObject->pMembers) : nullptr;
        const int nCount =
            pArguments ? BindArguments(szCall + TextLength(szName) + 1, pFunction, &pLocal, pArguments, pScope) : -1;
        if (nCount >= 0) {
            // The body or the argument expressions may have changed the variable.
            if (pFunction->Type == VT_EXTFUNC) {
                if (!pFunction->pCode.pFunction) {
                    SetError(ERR_FUNCTION_CALL, -1);
                } else {
                    SetCallbackResult(g_EmptyValue);
                    InvokeHostFunction(pFunction->pCode.pFunction, nCount, nCount ? pArguments->pMembers : nullptr);
                    *pResult = g_CallbackResult;
                    pResult->pNext = nullptr;
                    if (pResult->nKind == TK_NUMBER)
                        pResult->szText = nullptr;
                    else
                        RetainText(pResult->szText);
                }
            } else if (pFunction->Type == VT_FUNCTION) {
                VarFields length;
                length.dValue = nCount;
                AssignInScope("length", length, &pArguments->pMembers);
                RunGraph(pResult, pFunction->pCode.pGraph, &pLocal);
            } else {
                SetError(ERR_FUNCTION_CALL, -1);
            }
        }
        ReleaseScope(szMember, pLocal, nSerial);
        ReleaseText(szMember);
        if (nPushed > 0) PopThis();
    } else {
        SetErrorIfNone(ERR_FUNCTION_CALL);  // a failed call never reads as success
    }
    ReleaseText(szName);
    LeaveNesting();
}

}  // namespace kro
