// Binary operators: arithmetic, concatenation, comparison, logical, bitwise and shift
// operators, assignment and the compound assignments, and 'in'.
#include <cstring>

#include "arena/text.h"
#include "engine_limits.h"
#include "eval/budget.h"
#include "eval/eval.h"
#include "eval/number_ops.h"
#include "host/error.h"
#include "vars/vars.h"

namespace kro {

namespace {

const char* TextOf(const Value& v) { return v.szText ? v.szText : ""; }

// The text a value contributes to a concatenation (a new reference).
char* ConcatPart(const Value& v) {
    if (v.nKind == TK_NUMBER) return NumberToText(v.dNumber);
    if (v.szText) return RetainText(v.szText);
    return NewText("", 0);
}

int CompareTexts(const Value& a, const Value& b) {
    // The comparison reads at most the shorter text (and its terminator).
    if (g_nWorkBudget && a.szText && b.szText) {
        const size_t nA = TextLength(a.szText), nB = TextLength(b.szText);
        SpendBytes(nA < nB ? nA : nB);
    }
    return std::strcmp(TextOf(a), TextOf(b));
}

}  // namespace

// Computes l op r into *pOut (which receives a new reference for a string). 0 on failure.
// What strings do is worked out here; everything else is the numbers' operator, where a
// string enters '&&' and '||' by its truth, and texts compare as their difference
// compares with 0.
int ComputeBinary(int nOp, const Value& l, const Value& r, Value* pOut) {
    const bool bString = l.nKind == TK_STRING || r.nKind == TK_STRING;
    double a = l.dNumber;
    double b = r.dNumber;
    *pOut = {nullptr, 0, TK_NUMBER, nullptr};
    switch (nOp) {
        case TK_ADD: {
            if (!bString) break;
            char* szLeft = ConcatPart(l);
            char* szRight = szLeft ? ConcatPart(r) : nullptr;
            char* s = nullptr;
            const int nOk = szRight && ConcatTexts(szLeft, szRight, &s);
            ReleaseText(szLeft);
            ReleaseText(szRight);
            if (!nOk) return 0;
            *pOut = {s, 0, TK_STRING, nullptr};
            return 1;
        }
        case TK_AND:
        case TK_OR:
            a = IsTrue(l);
            b = IsTrue(r);
            break;
        case TK_EQ:
        case TK_NE:
        case TK_LT:
        case TK_GT:
        case TK_LE:
        case TK_GE:
            if (l.nKind != r.nKind) {
                // Values of different kinds are unequal and have no order.
                if (nOp == TK_EQ || nOp == TK_NE) {
                    pOut->dNumber = nOp == TK_NE;
                    return 1;
                }
                SetError(ERR_OPERATION, -1);
                return 0;
            }
            if (l.nKind != TK_NUMBER) {
                a = CompareTexts(l, r);
                b = 0;
            }
            break;
        default:
            if (bString) {
                SetError(ERR_OPERATION, -1);
                return 0;
            }
            break;
    }
    return NumberBinary(nOp, a, b, &pOut->dNumber);
}

void ResolveOperand(Value* pv, bool bKeepRef, Variable** pScope) {
    if (pv->nKind != TK_NAME) return;
    ReadVariable(pv, pScope);
    if (pv->nKind == TK_REF && !bKeepRef) pv->nKind = TK_STRING;
}

int ApplyBinary(int nKind, Value left, Value right, Value* pResult, Variable** pScope) {
    *pResult = g_EmptyValue;
    const bool bKeepRef = nKind == TK_ASSIGN || nKind == TK_IN;
    ResolveOperand(&right, bKeepRef, pScope);  // the right operand is resolved first
    // Only assignments and 'in' store through the left operand's name.
    const bool bStores = IsAssignKind(nKind) || nKind == TK_IN;
    char* szTarget = bStores && left.nKind == TK_NAME ? RetainText(left.szText) : nullptr;
    if (nKind != TK_ASSIGN) ResolveOperand(&left, bKeepRef, pScope);
    // Two numbers and nothing to store: numbers hold no text, so nothing needs releasing.
    if (!bStores && left.nKind == TK_NUMBER && right.nKind == TK_NUMBER) return ComputeBinary(nKind, left, right, pResult);

    int nOk = 0;
    Value result = g_EmptyValue;
    if (left.nKind == TK_ERROR || right.nKind == TK_ERROR) {
        // the failed read has recorded its error
    } else if (IsOperatorKind(left.nKind) || IsOperatorKind(right.nKind)) {
        SetError(ERR_OPERATION, -1);
    } else if (nKind == TK_ASSIGN) {
        if (!szTarget) {
            SetError(ERR_OPERATION, -1);
        } else {
            bool bStored = true;  // the empty value stores nothing
            if (right.nKind == TK_NUMBER)
                bStored = SetNumberVariable(szTarget, right.dNumber, pScope);
            else if (right.nKind == TK_STRING)
                bStored = SetStringVariable(szTarget, right.szText, pScope);
            else if (right.nKind == TK_REF)
                bStored = CopyVariable(szTarget, right.szText, pScope);
            if (bStored) {
                result = right;
                right = g_EmptyValue;
                nOk = 1;
            } else {
                SetErrorIfNone(ERR_VAR_NAME);  // a store can fail silently
            }
        }
    } else if (nKind == TK_IN) {
        nOk = ForInStep(szTarget, left, right, &result, pScope);
    } else if (ComputeBinary(BaseOperator(nKind), left, right, &result)) {
        if (IsAssignKind(nKind)) {
            Variable* v = nullptr;
            if (!szTarget)
                SetError(ERR_OPERATION, -1);
            else if (result.nKind == TK_STRING)
                v = SetStringVariable(szTarget, result.szText, pScope);
            else
                v = SetNumberVariable(szTarget, result.dNumber, pScope);
            if (v)
                nOk = 1;
            else if (szTarget)
                SetErrorIfNone(ERR_VAR_NAME);  // a store can fail silently
        } else {
            nOk = 1;
        }
    }
    ReleaseValue(&left);
    ReleaseValue(&right);
    ReleaseText(szTarget);
    if (!nOk) {
        ReleaseValue(&result);
        return 0;
    }
    *pResult = result;
    return 1;
}

// Out of line: the machine's loop keeps a small frame for the calls nested in it.
KRO_NOINLINE int ApplyBinaryOperator(OperandStack* pStack, int nKind, Variable** pScope) {
    Value right, left;
    if (!PopToken(pStack, &right)) {
        SetError(ERR_OPERATION, -1);
        return 0;
    }
    if (!PopToken(pStack, &left)) {
        // The right operand is resolved before the missing left one is noticed.
        ResolveOperand(&right, nKind == TK_ASSIGN || nKind == TK_IN, pScope);
        ReleaseValue(&right);
        SetError(ERR_OPERATION, -1);
        return 0;
    }
    Value result;
    if (!ApplyBinary(nKind, left, right, &result, pScope)) return 0;
    return PushToken(pStack, result.szText, result.dNumber, result.nKind);
}

}  // namespace kro
