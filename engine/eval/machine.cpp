// The postfix machine: evaluates a compiled postfix list with an operand stack, reading
// names lazily (when an operator takes them, or when one is left at the end).
#include <cstring>

#include "arena/arena.h"
#include "arena/text.h"
#include "eval/budget.h"
#include "eval/eval.h"
#include "frontend/frontend.h"
#include "host/error.h"
#include "host/interpret.h"
#include "vars/vars.h"

namespace kro {

const Value g_ErrorValue = {nullptr, 0, TK_ERROR, nullptr};
const Value g_EmptyValue = {nullptr, 0, TK_END, nullptr};

// One array serves every evaluation; a nested evaluation works above its caller's part.
OperandArray g_Operands;

bool GrowOperands() {
    const size_t nNew = g_Operands.nCapacity ? g_Operands.nCapacity * 2 : 64;
    Value* p = static_cast<Value*>(ArenaAlloc(nNew * sizeof(Value)));
    if (!p) return false;
    if (g_Operands.nCount) std::memcpy(p, g_Operands.pItems, g_Operands.nCount * sizeof(Value));
    ArenaFree(g_Operands.pItems);
    g_Operands.pItems = p;
    g_Operands.nCapacity = nNew;
    return true;
}

void CloseOperandStack(OperandStack* pStack) {
    while (g_Operands.nCount > pStack->nBase) ReleaseText(g_Operands.pItems[--g_Operands.nCount].szText);
}

void ResetOperandStorage() { g_Operands = OperandArray{}; }

void ReleaseValue(Value* pv) {
    ReleaseText(pv->szText);
    *pv = g_EmptyValue;
}

bool EndsWithParen(const char* szText) {
    if (!szText || !szText[0]) return false;
    return szText[std::strlen(szText) - 1] == ')';
}

int ConcatTexts(const char* szA, const char* szB, char** pszOut) {
    const size_t nA = szA ? TextLength(szA) : 0;
    const size_t nB = szB ? TextLength(szB) : 0;
    if (g_nWorkBudget) SpendBytes(nA + nB);
    char* s = NewText(nullptr, nA + nB);
    *pszOut = s;
    if (!s) return 0;
    if (nA) std::memcpy(s, szA, nA);
    if (nB) std::memcpy(s + nA, szB, nB);
    return 1;
}

namespace {

// The number a name operand holds when it is a plain name already bound to a number:
// reading it then has no other effect, so no reference needs to move.
inline bool BoundNumber(const Token* t, Variable** pScope, Variable** ppVar) {
    if (t->nKind != TK_NAME) return false;
    Variable* v = FindPlainBound(t->szText, pScope);
    *ppVar = v;
    return v && v->Type == VT_NUMBER;
}

// An operand token as an operator without '=' takes it (see ResolveOperand). A call is
// made as reading its name makes it; the list holds the call text meanwhile.
inline void TakeOperand(const Token* t, Value* pOut, Variable** pScope) {
    if (t->nKind == TK_NAME) {
        NameInfo* pInfo = NameInfoOf(t->szText);
        if (pInfo && pInfo->bPlain) {
            if (Variable* v = FindBoundFirst(t->szText, pInfo, pScope); v && v->Type == VT_NUMBER) {
                *pOut = {nullptr, v->dValue, TK_NUMBER, nullptr};
                return;
            }
        } else if (pInfo && pInfo->bCall) {
            CallFunction(pOut, t->szText, pScope);
            if (pOut->nKind == TK_REF) pOut->nKind = TK_STRING;
            return;
        }
    }
    *pOut = {RetainText(t->szText), t->dNumber, t->nKind, nullptr};
    ResolveOperand(pOut, false, pScope);
}

// Two numbers under an operator without '=': the commonest operators here, the others
// as ComputeBinary gives them.
inline int NumericBinary(int nOp, const Value& l, const Value& r, Value* pOut) {
    const double a = l.dNumber;
    const double b = r.dNumber;
    double d;
    switch (nOp) {
        case TK_ADD: d = a + b; break;
        case TK_SUB: d = a - b; break;
        case TK_MUL: d = a * b; break;
        case TK_LT: d = a < b; break;
        case TK_GT: d = a > b; break;
        case TK_LE: d = a <= b; break;
        case TK_GE: d = a >= b; break;
        case TK_EQ: d = a == b; break;
        case TK_NE: d = !(a == b); break;
        default: return ComputeBinary(nOp, l, r, pOut);
    }
    *pOut = {nullptr, d, TK_NUMBER, nullptr};
    return 1;
}

// "a b op" for an operator without '=': the right operand is read first, as
// ApplyBinary reads it, and operands already read are left alone there.
void EvaluateBinary(Value* pResult, const Token* pLeft, const Token* pRight, int nOp, Variable** pScope) {
    Value right, left;
    TakeOperand(pRight, &right, pScope);
    TakeOperand(pLeft, &left, pScope);
    const int nOk = left.nKind == TK_NUMBER && right.nKind == TK_NUMBER
                        ? NumericBinary(nOp, left, right, pResult)
                        : ApplyBinary(nOp, left, right, pResult, pScope);
    if (!nOk) *pResult = g_ErrorValue;
}

// "x y op=" with x a plain name: when both hold numbers the record is updated in place,
// exactly as the store ApplyBinary makes would update it.
void EvaluateCompound(Value* pResult, const Token* pTarget, const Token* pRight, int nOp, Variable** pScope) {
    Value right;
    TakeOperand(pRight, &right, pScope);
    Variable* v = nullptr;
    if (right.nKind == TK_NUMBER && BoundNumber(pTarget, pScope, &v)) {
        const Value left = {nullptr, v->dValue, TK_NUMBER, nullptr};
        if (!NumericBinary(BaseOperator(nOp), left, right, pResult)) {
            *pResult = g_ErrorValue;
            return;
        }
        StoreNumberInto(v, pResult->dNumber);
        return;
    }
    const Value left = {RetainText(pTarget->szText), pTarget->dNumber, pTarget->nKind, nullptr};
    if (!ApplyBinary(nOp, left, right, pResult, pScope)) *pResult = g_ErrorValue;
}

// "x x ++" alone: the early copy is stepped; a plain name bound to a number in place.
void EvaluateStep(Value* pResult, const Token* pTarget, int nKind, Variable** pScope) {
    Variable* v = nullptr;
    if (BoundNumber(pTarget, pScope, &v)) {
        const double d = nKind == TK_INC ? v->dValue + 1 : v->dValue - 1;
        StoreNumberInto(v, d);
        *pResult = {nullptr, d, TK_NUMBER, nullptr};
        return;
    }
    if (!StepPostfix(pTarget, nKind, pResult, pScope)) *pResult = g_ErrorValue;
}

// "x y =" where y is a number: stored as ApplyBinary stores it. A plain name bound to a
// record that takes a number by overwriting (neither a function nor a host variable)
// is updated in place.
void EvaluateAssign(Value* pResult, const Token* pTarget, const Token* pRight, Variable** pScope) {
    Variable* pSource = nullptr;
    const bool bNumber = pRight->nKind == TK_NUMBER || BoundNumber(pRight, pScope, &pSource);
    if (!bNumber || pTarget->nKind != TK_NAME) {
        const Value left = {RetainText(pTarget->szText), pTarget->dNumber, pTarget->nKind, nullptr};
        const Value right = {RetainText(pRight->szText), pRight->dNumber, pRight->nKind, nullptr};
        if (!ApplyBinary(TK_ASSIGN, left, right, pResult, pScope)) *pResult = g_ErrorValue;
        return;
    }
    const double d = pSource ? pSource->dValue : pRight->dNumber;
    Variable* pBound = FindPlainBound(pTarget->szText, pScope);
    if (pBound && pBound->Type != VT_FUNCTION && pBound->Type != VT_EXTVAR) {
        StoreNumberInto(pBound, d);
    } else {
        char* szTarget = RetainText(pTarget->szText);
        const bool bStored = SetNumberVariable(szTarget, d, pScope) != nullptr;
        ReleaseText(szTarget);
        if (!bStored) {
            SetErrorIfNone(ERR_VAR_NAME);  // a store can fail silently
            *pResult = g_ErrorValue;
            return;
        }
    }
    *pResult = {nullptr, d, TK_NUMBER, nullptr};
}

}  // namespace

void EvaluatePostfix(Value* pResult, Token* pList, Variable** pScope) {
    // The commonest shapes, a lone operand and "operand operand operator", are worked
    // out directly; the operand stack would hold the same values in the same order.
    if (pList && IsOperandKind(pList->nKind)) {
        const Token* t1 = pList->pNext;
        if (!t1) {
            Variable* v = nullptr;
            if (BoundNumber(pList, pScope, &v)) {
                *pResult = {nullptr, v->dValue, TK_NUMBER, nullptr};
                return;
            }
            *pResult = {RetainText(pList->szText), pList->dNumber, pList->nKind, nullptr};
            if (pResult->nKind == TK_NAME) ReadVariable(pResult, pScope);
            return;
        }
        const Token* t2 = t1->pNext;
        if (IsOperandKind(t1->nKind) && t2 && !t2->pNext) {
            const int k = t2->nKind;
            if ((k == TK_INC || k == TK_DEC) && t2->dNumber == kPostfixMarker) {
                // x++ alone: the value on top (x, unread) goes, the early copy is stepped.
                EvaluateStep(pResult, pList, k, pScope);
                return;
            }
            if (k >= TK_ADD && k <= TK_GE) {
                EvaluateBinary(pResult, pList, t1, k, pScope);
                return;
            }
            if (k > TK_ASSIGN && k <= TK_USHR_ASSIGN && pList->nKind == TK_NAME) {
                EvaluateCompound(pResult, pList, t1, k, pScope);
                return;
            }
            if (k == TK_ASSIGN) {
                EvaluateAssign(pResult, pList, t1, pScope);
                return;
            }
            if (k >= TK_ASSIGN && k <= TK_IN) {
                const Value left = {RetainText(pList->szText), pList->dNumber, pList->nKind, nullptr};
                const Value right = {RetainText(t1->szText), t1->dNumber, t1->nKind, nullptr};
                if (!ApplyBinary(k, left, right, pResult, pScope)) *pResult = g_ErrorValue;
                return;
            }
        }
    }
    OperandStack stack;
    OpenOperandStack(&stack);
    for (Token* t = pList; t; t = t->pNext) {
        const int k = t->nKind;
        if (k == TK_END) {
            CloseOperandStack(&stack);
            *pResult = g_EmptyValue;
            return;
        }
        bool bOk;
        if (IsOperandKind(k))
            bOk = PushToken(&stack, RetainText(t->szText), t->dNumber, k);
        else if (IsUnaryKind(k))
            bOk = ApplyUnaryOperator(&stack, k, t->dNumber, pScope);
        else if (k >= TK_ASSIGN && k <= TK_IN)
            bOk = ApplyBinaryOperator(&stack, k, pScope);
        else {
            SetError(ERR_OPERATION, -1);
            bOk = false;
        }
        if (!bOk) {
            CloseOperandStack(&stack);
            *pResult = g_ErrorValue;
            return;
        }
    }
    Value top;
    if (!PopToken(&stack, &top)) {
        SetError(ERR_OPERATION, -1);
        *pResult = g_ErrorValue;
        return;
    }
    if (top.nKind == TK_NAME) ReadVariable(&top, pScope);  // a call is made here too
    CloseOperandStack(&stack);
    *pResult = top;
}

void EvaluateText(Value* pResult, const char* szText, Variable** pScope) {
    *pResult = g_ErrorValue;
    const size_t nLength = std::strlen(szText);
    if (!EnterNestingWithCopy(nLength)) return;
    if (Token* pList = ConvertToPostfix(szText)) {
        if (!g_nWorkBudget || SpendIndex(pList, nLength)) EvaluatePostfix(pResult, pList, pScope);
        FreeTokenList(pList);
    }
    LeaveNestingWithCopy(nLength);
}

}  // namespace kro
