// The postfix machine: evaluates a compiled postfix list with an operand stack, reading
// names lazily (when an operator takes them, or when one is left at the end).
#include <cstring>

#include "arena/arena.h"
#include "arena/text.h"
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
    char* s = NewText(nullptr, nA + nB);
    *pszOut = s;
    if (!s) return 0;
    if (nA) std::memcpy(s, szA, nA);
    if (nB) std::memcpy(s + nA, szB, nB);
    return 1;
}

void EvaluatePostfix(Value* pResult, Token* pList, Variable** pScope) {
    // The two commonest shapes, a lone operand and "operand operand operator", are worked
    // out directly; the operand stack would hold the same values in the same order.
    if (pList && IsOperandKind(pList->nKind)) {
        const Token* t1 = pList->pNext;
        if (!t1) {
            *pResult = {RetainText(pList->szText), pList->dNumber, pList->nKind, nullptr};
            if (pResult->nKind == TK_NAME) ReadVariable(pResult, pScope);
            return;
        }
        const Token* t2 = t1->pNext;
        const bool bThree = IsOperandKind(t1->nKind) && t2 && !t2->pNext;
        if (bThree && (t2->nKind == TK_INC || t2->nKind == TK_DEC) && t2->dNumber == kPostfixMarker) {
            // x++ alone: the value on top (x, unread) goes, the early copy is stepped.
            if (!StepPostfix(pList, t2->nKind, pResult, pScope)) *pResult = g_ErrorValue;
            return;
        }
        if (bThree && t2->nKind >= TK_ASSIGN && t2->nKind <= TK_IN) {
            const Value left = {RetainText(pList->szText), pList->dNumber, pList->nKind, nullptr};
            const Value right = {RetainText(t1->szText), t1->dNumber, t1->nKind, nullptr};
            if (!ApplyBinary(t2->nKind, left, right, pResult, pScope)) *pResult = g_ErrorValue;
            return;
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
    if (!EnterNesting()) return;
    if (Token* pList = ConvertToPostfix(szText)) {
        EvaluatePostfix(pResult, pList, pScope);
        FreeTokenList(pList);
    }
    LeaveNesting();
}

}  // namespace kro
