// Unary operators: ++ and -- (prefix, and postfix applied after the rest of the
// expression), !, ~, unary minus, 'var' and 'new'.
#include <cstdio>

#include "arena/text.h"
#include "engine_limits.h"
#include "eval/compiled.h"
#include "eval/eval.h"
#include "eval/number_ops.h"
#include "host/error.h"
#include "vars/vars.h"

namespace kro {

// Names the objects made by new; counts on across runs for the life of the process.
uint32_t nNewObjectCounter = 0;

namespace {

int ApplyVar(Value& operand, Variable** pScope, OperandStack* pStack) {
    if ((operand.nKind != TK_NAME && operand.nKind != TK_STRING) || !operand.szText) {
        ReleaseValue(&operand);
        SetError(ERR_OPERATION, -1);
        return 0;
    }
    VarFields f;  // a new variable holds the number 0
    if (!DeclareInScope(operand.szText, f, pScope)) {
        ReleaseValue(&operand);
        return 0;
    }
    return PushToken(pStack, operand.szText, 0, TK_NAME);
}

// The object a new makes, named by the next number, pushed as 'this'; its name, or
// null when it could not be made. Out of line: its locals are not held while the
// constructor runs.
KRO_NOINLINE char* PushNewObject(Variable** pScope) {
    char szDigits[16];
    const uint32_t nNumber = nNewObjectCounter++;
    const size_t n = DecimalText(nNumber, szDigits);
    char* szName = NewText(szDigits, n);
    if (!g_bReferenceEval) {
        // The object is assigned as below, without cutting its name as a path, and the
        // name gets the information that assignment would leave it.
        bool bGlobal = false;
        Variable* pObject = szName ? AssignNewObject(szDigits, n, nNumber, pScope, &bGlobal) : nullptr;
        if (!pObject || !PushThis(pObject)) {
            ReleaseText(szName);
            return nullptr;
        }
        GiveObjectNameInfo(szName, bGlobal ? pObject : nullptr);
        return szName;
    }
    // The name is looked up again by the assignment that takes the object: let it
    // remember what it finds, as the names of compiled expressions do.
    if (szName) HeaderOf(szName)->bCompiled = 1;
    VarFields f;
    f.Type = VT_OBJECT;
    Variable* pObject = szName ? SetVariableFields(szName, f, pScope) : nullptr;
    if (!pObject || !PushThis(pObject)) {
        ReleaseText(szName);
        return nullptr;
    }
    return szName;
}

// Pops the operand of a 'new' itself, so that the constructor does not run below the
// frame of ApplyUnaryOperator.
KRO_NOINLINE int ApplyNew(OperandStack* pStack, Variable** pScope) {
    Value operand;
    if (!PopToken(pStack, &operand)) {
        SetError(ERR_OPERATION, -1);
        return 0;
    }
    if (operand.nKind != TK_NAME || !EndsWithParen(operand.szText)) {
        ReleaseValue(&operand);
        SetError(ERR_OPERATION, -1);
        return 0;
    }
    char* szName = PushNewObject(pScope);
    if (!szName) {
        ReleaseValue(&operand);
        return 0;
    }
    Value r;
    CallFunction(&r, operand.szText, pScope);  // 'this' is the new object in there
    ReleaseValue(&operand);
    const bool bOk = r.nKind != TK_ERROR && PushToken(pStack, szName, 0, TK_NAME);
    if (r.nKind == TK_ERROR) ReleaseText(szName);
    ReleaseValue(&r);
    PopThis();
    return bOk;
}

// The operators that need a number, applied to an operand taken off the stack (its
// reference goes with it).
int ApplyToNumber(Value operand, int nKind, Value* pResult, Variable** pScope) {
    char* szTarget = operand.nKind == TK_NAME ? RetainText(operand.szText) : nullptr;
    if (operand.nKind == TK_NAME) ReadVariable(&operand, pScope);
    int nOk = 0;
    double d = 0;
    if (operand.nKind == TK_ERROR) {
        // the failed read has recorded its error
    } else if (operand.nKind != TK_NUMBER) {
        SetError(ERR_OPERATION, -1);
    } else {
        nOk = 1;
        switch (nKind) {
            case TK_INC:
            case TK_DEC:
                d = NumberUnary(nKind, operand.dNumber);
                if (szTarget && !SetNumberVariable(szTarget, d, pScope)) {
                    SetErrorIfNone(ERR_VAR_NAME);  // a store can fail silently
                    nOk = 0;
                }
                break;
            case TK_NOT:
            case TK_BITNOT:
            case TK_NEG: d = NumberUnary(nKind, operand.dNumber); break;
            default:
                SetError(ERR_OPERATION, -1);
                nOk = 0;
                break;
        }
    }
    ReleaseValue(&operand);
    ReleaseText(szTarget);
    *pResult = {nullptr, d, TK_NUMBER, nullptr};
    return nOk;
}

}  // namespace

int StepPostfix(const Token* t, int nKind, Value* pResult, Variable** pScope) {
    return ApplyToNumber({RetainText(t->szText), t->dNumber, t->nKind, nullptr}, nKind, pResult, pScope);
}

// Out of line: the machine's loop keeps a small frame for the calls nested in it.
KRO_NOINLINE int ApplyUnaryOperator(OperandStack* pStack, int nKind, double dNumber, Variable** pScope) {
    if (nKind == TK_NEW) return ApplyNew(pStack, pScope);
    Value operand;
    if (!PopToken(pStack, &operand)) {
        SetError(ERR_OPERATION, -1);
        return 0;
    }
    if (nKind == TK_VAR) return ApplyVar(operand, pScope, pStack);
    if ((nKind == TK_INC || nKind == TK_DEC) && dNumber == kPostfixMarker) {
        // The value of the rest of the expression goes; the early copy is incremented.
        ReleaseValue(&operand);
        if (!PopToken(pStack, &operand)) {
            SetError(ERR_OPERATION, -1);
            return 0;
        }
    }
    Value result;
    if (!ApplyToNumber(operand, nKind, &result, pScope)) return 0;
    return PushToken(pStack, nullptr, result.dNumber, TK_NUMBER);
}

}  // namespace kro
