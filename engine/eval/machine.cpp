// The postfix machine: evaluates a compiled postfix list with an operand stack, reading
// names lazily (when an operator takes them, or when one is left at the end).
#include <cstring>

#include "arena/arena.h"
#include "arena/text.h"
#include "engine_limits.h"
#include "eval/budget.h"
#include "eval/eval.h"
#include "eval/number_ops.h"
#include "frontend/frontend.h"
#include "host/error.h"
#include "host/interpret.h"
#include "host/run_state.h"
#include "vars/vars.h"

namespace kro {

const Value g_ErrorValue = {nullptr, 0, TK_ERROR, nullptr};
const Value g_EmptyValue = {nullptr, 0, TK_END, nullptr};

// One array, g_Run.Operands, serves every evaluation; a nested evaluation works above its
// caller's part.
bool GrowOperands() {
    const size_t nNew = g_Run.Operands.nCapacity ? g_Run.Operands.nCapacity * 2 : 64;
    Value* p = static_cast<Value*>(ArenaAlloc(nNew * sizeof(Value)));
    if (!p) return false;
    if (g_Run.Operands.nCount) std::memcpy(p, g_Run.Operands.pItems, g_Run.Operands.nCount * sizeof(Value));
    ArenaFree(g_Run.Operands.pItems);
    g_Run.Operands.pItems = p;
    g_Run.Operands.nCapacity = nNew;
    return true;
}

void CloseOperandStack(OperandStack* pStack) {
    while (g_Run.Operands.nCount > pStack->nBase) ReleaseText(g_Run.Operands.pItems[--g_Run.Operands.nCount].szText);
}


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

// Whether a name operand's text is a call (reading it makes the call, as CallFunction
// does here); false for names that merely might be, which are left to their reader.
inline bool IsPendingCall(char* szName) {
    const NameInfo* pInfo = NameInfoOf(szName);
    return pInfo && pInfo->bCall;
}

// Reads an operand as ResolveOperand reads it; a call it names is made from the caller's
// frame, directly (the list holds the call text meanwhile).
inline void ReadOperand(Value* pv, bool bKeepRef, Variable** pScope) {
    if (pv->nKind == TK_NAME && IsPendingCall(pv->szText)) {
        char* szCall = pv->szText;
        CallFunction(pv, szCall, pScope);
        ReleaseText(szCall);
        if (pv->nKind == TK_REF && !bKeepRef) pv->nKind = TK_STRING;
        return;
    }
    ResolveOperand(pv, bKeepRef, pScope);
}

// The number a name operand holds when it is a plain name already bound to a number:
// reading it then has no other effect, so no reference needs to move.
inline bool BoundNumber(const Token* t, Variable** pScope, Variable** ppVar) {
    if (t->nKind != TK_NAME) return false;
    Variable* v = FindPlainAtHand(t->szText, pScope);
    *ppVar = v;
    return v && v->Type == VT_NUMBER;
}

// An operand token as an operator without '=' takes it (see ResolveOperand). A call is
// made as reading its name makes it; the list holds the call text meanwhile.
inline void TakeOperand(const Token* t, Value* pOut, Variable** pScope) {
    if (t->nKind == TK_NAME) {
        NameInfo* pInfo = NameInfoOf(t->szText);
        if (pInfo && pInfo->bPlain) {
            if (Variable* v = FindFirstAtHand(t->szText, pInfo, pScope); v && v->Type == VT_NUMBER) {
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

// Two numbers under an operator without '='.
KRO_ALWAYS_INLINE int NumericBinary(int nOp, const Value& l, const Value& r, Value* pOut) {
    double d;
    if (!NumberBinary(nOp, l.dNumber, r.dNumber, &d)) return 0;
    *pOut = {nullptr, d, TK_NUMBER, nullptr};
    return 1;
}

// "a b op" for an operator without '=': the right operand is read first, as
// ApplyBinary reads it, and operands already read are left alone there.
KRO_NOINLINE void EvaluateBinary(Value* pResult, const Token* pLeft, int nOp, Variable** pScope) {
    const Token* pRight = pLeft->pNext;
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
KRO_NOINLINE void EvaluateCompound(Value* pResult, const Token* pTarget, int nOp, Variable** pScope) {
    const Token* pRight = pTarget->pNext;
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
KRO_NOINLINE void EvaluateStep(Value* pResult, const Token* pTarget, int nKind, Variable** pScope) {
    Variable* v = nullptr;
    if (BoundNumber(pTarget, pScope, &v)) {
        const double d = nKind == TK_INC ? NumberUnary(TK_INC, v->dValue) : NumberUnary(TK_DEC, v->dValue);
        StoreNumberInto(v, d);
        *pResult = {nullptr, d, TK_NUMBER, nullptr};
        return;
    }
    if (!StepPostfix(pTarget, nKind, pResult, pScope)) *pResult = g_ErrorValue;
}

// "a b op" for the other binary operators and assignments, as ApplyBinary applies them.
// The right operand is read first, as ApplyBinary would read it; a call it names is
// made from this frame, so that it nests below no more than this one.
KRO_NOINLINE void EvaluatePair(Value* pResult, const Token* pLeft, int nOp, Variable** pScope) {
    const Token* pRight = pLeft->pNext;
    const Value left = {RetainText(pLeft->szText), pLeft->dNumber, pLeft->nKind, nullptr};
    Value right = {RetainText(pRight->szText), pRight->dNumber, pRight->nKind, nullptr};
    ReadOperand(&right, nOp == TK_ASSIGN || nOp == TK_IN, pScope);
    if (!ApplyBinary(nOp, left, right, pResult, pScope)) *pResult = g_ErrorValue;
}

// "x y =" where y is a number: stored as ApplyBinary stores it. A plain name bound to a
// record that takes a number by overwriting (neither a function nor a host variable)
// is updated in place.
KRO_NOINLINE void EvaluateAssign(Value* pResult, const Token* pTarget, Variable** pScope) {
    const Token* pRight = pTarget->pNext;
    Variable* pSource = nullptr;
    const bool bNumber = pRight->nKind == TK_NUMBER || BoundNumber(pRight, pScope, &pSource);
    if (!bNumber || pTarget->nKind != TK_NAME) {
        EvaluatePair(pResult, pTarget, TK_ASSIGN, pScope);
        return;
    }
    const double d = pSource ? pSource->dValue : pRight->dNumber;
    Variable* pBound = FindPlainAtHand(pTarget->szText, pScope);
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

// Whether the operand n places below the top is a call not yet made.
inline bool CallPendingAt(const OperandStack* pStack, size_t n) {
    if (g_Run.Operands.nCount <= pStack->nBase + n) return false;
    const Value& v = g_Run.Operands.pItems[g_Run.Operands.nCount - 1 - n];
    return v.nKind == TK_NAME && IsPendingCall(v.szText);
}

// The operands an operator reads first are read here when one of them is a call, exactly
// as the operator would read them: the right (or only) one, and with bLeftToo (an
// operator without '=' whose left operand is a call) the left one after it. The calls
// then nest below this small frame instead of the operator's. The operands go back into
// the slots they came from.
KRO_NOINLINE void ReadOperandsFirst(OperandStack* pStack, bool bLeftToo, bool bKeepRef, Variable** pScope) {
    Value right{}, left{};  // the caller saw the operands there; the compiler cannot tell
    PopToken(pStack, &right);
    const bool bLeft = bLeftToo && PopToken(pStack, &left);
    ReadOperand(&right, bKeepRef, pScope);
    if (bLeft) {
        ReadOperand(&left, false, pScope);
        PushToken(pStack, left.szText, left.dNumber, left.nKind);
    }
    PushToken(pStack, right.szText, right.dNumber, right.nKind);
}

// Any other list, on the operand stack. The shapes above and the operators are calls
// of their own, so that the frames a nested call holds stay small.
KRO_NOINLINE void EvaluateOnStack(Value* pResult, Token* pList, Variable** pScope) {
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
        if (IsOperandKind(k)) {
            bOk = PushToken(&stack, RetainText(t->szText), t->dNumber, k);
        } else if (IsUnaryKind(k)) {
            // '!', '~' and unary minus read their operand first; 'var', 'new', '++' and
            // '--' do not read theirs as a value.
            if (k >= TK_NOT && CallPendingAt(&stack, 0)) ReadOperandsFirst(&stack, false, false, pScope);
            bOk = ApplyUnaryOperator(&stack, k, t->dNumber, pScope);
        } else if (k >= TK_ASSIGN && k <= TK_IN) {
            // An operator that stores reads its left operand only after taking its name.
            const bool bLeftCall = k >= TK_ADD && k <= TK_GE && CallPendingAt(&stack, 1);
            if (bLeftCall || CallPendingAt(&stack, 0))
                ReadOperandsFirst(&stack, bLeftCall, k == TK_ASSIGN || k == TK_IN, pScope);
            bOk = ApplyBinaryOperator(&stack, k, pScope);
        } else {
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
                EvaluateBinary(pResult, pList, k, pScope);
                return;
            }
            if (k > TK_ASSIGN && k <= TK_USHR_ASSIGN && pList->nKind == TK_NAME) {
                EvaluateCompound(pResult, pList, k, pScope);
                return;
            }
            if (k == TK_ASSIGN) {
                EvaluateAssign(pResult, pList, pScope);
                return;
            }
            if (k >= TK_ASSIGN && k <= TK_IN) {
                EvaluatePair(pResult, pList, k, pScope);
                return;
            }
        }
    }
    EvaluateOnStack(pResult, pList, pScope);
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
