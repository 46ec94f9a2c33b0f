// Binary operators: arithmetic, concatenation, comparison, logical, bitwise and shift
// operators, assignment and the compound assignments, and 'in'.
#include <cmath>
#include <cstring>

#include "arena/text.h"
#include "eval/budget.h"
#include "eval/eval.h"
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
int ComputeBinary(int nOp, const Value& l, const Value& r, Value* pOut) {
    const bool bString = l.nKind == TK_STRING || r.nKind == TK_STRING;
    const double a = l.dNumber;
    const double b = r.dNumber;
    *pOut = {nullptr, 0, TK_NUMBER, nullptr};
    switch (nOp) {
        case TK_ADD: {
            if (!bString) {
                pOut->dNumber = a + b;
                return 1;
            }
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
            pOut->dNumber = IsTrue(l) && IsTrue(r);
            return 1;
        case TK_OR:
            pOut->dNumber = IsTrue(l) || IsTrue(r);
            return 1;
        case TK_EQ:
        case TK_NE: {
            bool bEqual;
            if (l.nKind != r.nKind)
                bEqual = false;
            else if (l.nKind == TK_NUMBER)
                bEqual = a == b;
            else
                bEqual = CompareTexts(l, r) == 0;
            pOut->dNumber = (nOp == TK_EQ) == bEqual;
            return 1;
        }
        case TK_LT:
        case TK_GT:
        case TK_LE:
        case TK_GE: {
            if (l.nKind != r.nKind) break;
            if (l.nKind == TK_NUMBER) {
                pOut->dNumber = nOp == TK_LT ? a < b : nOp == TK_GT ? a > b : nOp == TK_LE ? a <= b : a >= b;
            } else {
                const int c = CompareTexts(l, r);
                pOut->dNumber = nOp == TK_LT ? c < 0 : nOp == TK_GT ? c > 0 : nOp == TK_LE ? c <= 0 : c >= 0;
            }
            return 1;
        }
        default:
            break;
    }
    if (nOp >= TK_LT && nOp <= TK_GE) {
        SetError(ERR_OPERATION, -1);
        return 0;
    }
    if (bString) {
        SetError(ERR_OPERATION, -1);
        return 0;
    }
    switch (nOp) {
        case TK_SUB: pOut->dNumber = a - b; return 1;
        case TK_MUL: pOut->dNumber = a * b; return 1;
        case TK_DIV:
            if (b == 0) break;
            pOut->dNumber = a / b;
            return 1;
        case TK_MOD: {
            const uint32_t d = ToUint32(b);
            if (b == 0 || d == 0) break;
            pOut->dNumber = ToUint32(a) % d;
            return 1;
        }
        case TK_BITAND: pOut->dNumber = ToUint32(a) & ToUint32(b); return 1;
        case TK_BITOR: pOut->dNumber = ToUint32(a) | ToUint32(b); return 1;
        case TK_XOR: pOut->dNumber = ToUint32(a) ^ ToUint32(b); return 1;
        case TK_SHL: pOut->dNumber = static_cast<uint32_t>(ToUint32(a) << (ToUint32(b) & 31)); return 1;
        case TK_SHR: {
            const int32_t v = ToInt32(a);
            const int s = ToInt32(b) & 31;
            pOut->dNumber = v < 0 ? ~(~v >> s) : v >> s;  // the sign is copied in
            return 1;
        }
        case TK_USHR: pOut->dNumber = ToUint32(a) >> (ToUint32(b) & 31); return 1;
        default:
            SetError(ERR_OPERATION, -1);
            return 0;
    }
    SetError(ERR_DIVIDE_BY_ZERO, -1);
    return 0;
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

int ApplyBinaryOperator(OperandStack* pStack, int nKind, Variable** pScope) {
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
