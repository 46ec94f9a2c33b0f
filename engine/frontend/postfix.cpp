// Conversion of an expression text to a postfix token list: one pass with an operator
// stack, a check of neighbouring tokens, unary minus and deferred postfix ++/--.
#include "arena/text.h"
#include "frontend/frontend.h"
#include "host/error.h"

namespace kro {

// TK_END as a stands for the start of the expression, as b for its end. So "a b", "a (" and a
// trailing "a +" are refused; a minus that ConvertToPostfix has turned into TK_NEG does not come
// here.
int CanFollow(int a, int b) {
    if (IsOperandKind(a) && IsOperandKind(b)) return 0;
    if (IsBinaryKind(a) && IsBinaryKind(b)) return 0;
    if (IsOperandKind(a) && b == TK_LPAREN) return 0;
    if (a == TK_RPAREN && IsOperandKind(b)) return 0;
    if (IsUnaryKind(a) && IsAssignKind(b)) return 0;
    if (IsBinaryKind(a) && b == TK_END) return 0;
    if (a == TK_END && IsBinaryKind(b)) return 0;
    return 1;
}

namespace {

// The operator-stack step for one token; takes over the token's text reference.
int PlaceToken(int nKind, char* szText, double dNumber, int nColumn, TokenList* pOut, TokenList* pOps) {
    if (nKind == TK_END || nKind == TK_ERROR) return 1;
    if (nKind == TK_LPAREN) return PushToken(pOps, szText, dNumber, nKind);
    if (nKind == TK_RPAREN) {
        for (;;) {
            char* t;
            double d;
            int k;
            // The stack ran out before a '(' was found, so this ')' closes nothing.
            if (!PopToken(pOps, &t, &d, &k)) {
                SetError(ERR_PAREN_EXPECTED, nColumn);
                return 0;
            }
            // Both parentheses are dropped here; the postfix order alone carries the grouping.
            if (k == TK_LPAREN) return 1;
            if (!AppendToken(pOut, t, d, k)) return 0;
        }
    }
    if (IsOperandKind(nKind)) return AppendToken(pOut, szText, dNumber, nKind);
    // Popping on equal precedence groups from the left: a - b - c becomes a b - c -. In a + b * c
    // the 14 of '*' is above the 13 of '+', so '+' waits and the list is a b c * +.
    while (pOps->pFirst && dNumber <= pOps->pFirst->dNumber) {
        char* t;
        double d;
        int k;
        PopToken(pOps, &t, &d, &k);
        if (!AppendToken(pOut, t, d, k)) return 0;
    }
    return PushToken(pOps, szText, dNumber, nKind);
}

}  // namespace

// Operands go straight to out and operators wait in ops until a weaker or equal one, a ')' or the
// end releases them. Both lists own their texts, so each failure after the first token must go
// through fail.
Token* ConvertToPostfix(const char* szText) {
    TokenList out;
    TokenList ops;
    int nPrevKind = TK_END;
    char* szPrevText = nullptr;  // borrowed: the previous operand's text sits in out
    double dPrevNumber = 0;
    const char* pos = szText;
    auto column = [&] { return static_cast<int>(pos - szText) + 1; };
    auto fail = [&]() -> Token* {
        FreeTokenList(out.pFirst);
        FreeTokenList(ops.pFirst);
        return nullptr;
    };

    int nKind;
    for (;;) {
        char* szTokenText = nullptr;
        double dNumber = 0;
        nKind = NextToken(&szTokenText, &dNumber, &pos);
        // Decided before CanFollow, which would refuse the minus of 3 * -2 as a second binary
        // operator. With 15 it is applied before the '*': 3 2 neg *.
        if (nKind == TK_SUB && (nPrevKind == TK_END || IsBinaryKind(nPrevKind))) {
            nKind = TK_NEG;
            dNumber = 15;
        } else if (!CanFollow(nPrevKind, nKind)) {
            // The token is in neither list yet, so fail would not release its text.
            ReleaseText(szTokenText);
            SetError(ERR_OPERATION, column());
            return fail();
        }
        if ((nKind == TK_INC || nKind == TK_DEC) && IsOperandKind(nPrevKind)) {
            // x++: a copy of x goes first, the marked ++ to the bottom of the stack, so the
            // increment is applied after everything else.
            if (!PushToken(&out, RetainText(szPrevText), dPrevNumber, nPrevKind) ||
                !AppendToken(&ops, nullptr, kPostfixMarker, nKind)) {
                SetErrorColumn(column());
                return fail();
            }
            // The ++ now counts as the previous token, so x++ = 1 is refused by CanFollow.
            nPrevKind = nKind;
            szPrevText = nullptr;
            dPrevNumber = kPostfixMarker;
            continue;
        }
        nPrevKind = nKind;
        szPrevText = szTokenText;
        dPrevNumber = dNumber;
        if (!PlaceToken(nKind, szTokenText, dNumber, column(), &out, &ops)) {
            // An unmatched ')' has recorded its column already; running out of memory has not.
            if (g_nErrorCode == ERR_NO_MEMORY) SetErrorColumn(column());
            return fail();
        }
        if (nKind == TK_END || nKind == TK_ERROR) break;
    }
    if (nKind == TK_ERROR) {
        // NextToken left pos at the start of the token it could not read.
        SetErrorColumn(column());
        return fail();
    }
    char* t;
    double d;
    int k;
    while (PopToken(&ops, &t, &d, &k)) {
        // A '(' still waiting at the end was never closed, as in "(a".
        if (k == TK_LPAREN) {
            SetError(ERR_UNEXPECTED_PAREN, column());
            return fail();
        }
        if (!AppendToken(&out, t, d, k)) {
            SetErrorColumn(column());
            return fail();
        }
    }
    // An empty text gives a single end token, so null is left to mean an error.
    if (!out.pFirst && !AppendToken(&out, nullptr, 0, TK_END)) {
        SetErrorColumn(column());
        return fail();
    }
    return out.pFirst;
}

}  // namespace kro
