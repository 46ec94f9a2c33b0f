// Postfix conversion: the order of the output lists, unary minus and deferred postfix
// increments, the neighbour rules, and the codes and columns of failed conversions.
#include <cstdio>
#include <string>

#include "frontend/frontend.h"
#include "unit_fixture.h"

namespace kro_test {
namespace {

using namespace kro;

// A postfix list as text: names as written, strings quoted, numbers with %g, "neg" for
// unary minus, "post++" / "post--" for the deferred forms, "end" for the empty list.
std::string Render(const Token* pList) {
    static const char* const kSymbols[] = {
        "++",  "--", "var", "new", "!",  "~",  "neg", "=",  "+=", "-=", "*=", "/=", "%=",
        "&=",  "|=", "^=",  "<<=", ">>=", ">>>=", "+", "-", "*",  "/",  "%",  "&",  "&&",
        "|",   "||", "^",   "<<",  ">>",  ">>>", "==", "!=", "<",  ">",  "<=", ">=", "in"};
    std::string s;
    for (const Token* t = pList; t; t = t->pNext) {
        if (!s.empty()) s += ' ';
        char buf[64];
        switch (t->nKind) {
            case TK_END: s += "end"; break;
            case TK_NUMBER:
                std::snprintf(buf, sizeof buf, "%g", t->dNumber);
                s += buf;
                break;
            case TK_STRING: s += std::string("'") + (t->szText ? t->szText : "") + "'"; break;
            case TK_NAME: s += t->szText ? t->szText : "<null>"; break;
            default:
                if ((t->nKind == TK_INC || t->nKind == TK_DEC) && t->dNumber == kPostfixMarker) {
                    s += t->nKind == TK_INC ? "post++" : "post--";
                } else if (t->nKind >= TK_INC && t->nKind <= TK_IN) {
                    s += kSymbols[t->nKind - TK_INC];
                } else {
                    std::snprintf(buf, sizeof buf, "<kind %d>", t->nKind);
                    s += buf;
                }
        }
    }
    return s;
}

class PostfixTest : public EngineTest {
protected:
    // Converts and renders; "null" when the conversion failed.
    static std::string Convert(const char* szText) {
        Token* pList = ConvertToPostfix(szText);
        if (!pList) return "null";
        const std::string s = Render(pList);
        FreeTokenList(pList);
        return s;
    }
};

TEST_F(PostfixTest, Lists) {
    const struct {
        const char* szText;
        const char* szPostfix;
    } cases[] = {
        {"a = b + c * 2", "a b c 2 * + ="},
        {"(a + b) * c", "a b + c *"},
        {"a * (b + c) - d", "a b c + * d -"},
        {"a - b - c", "a b - c -"},
        {"a || b && c", "a b c && ||"},
        {"x >>>= 1 << 2", "x 1 2 << >>>="},
        {"x = -y", "x y neg ="},
        {"-a * b", "a neg b *"},
        {"a - -b", "a b neg -"},
        {"- -a", "neg a -"},           // "-" after a prefix operator stays binary
        {"x = 2 * (-3)", "x 2 3 - * ="},  // and so does "-" after "("
        {"!(a && b)", "a b && !"},
        {"!!x", "! x !"},  // prefix operators associate to the left as well
        {"s += 'x' + n", "s 'x' n + +="},
        {"a = b = 5", "a b = 5 ="},
        {"var i = 0", "i var 0 ="},
        {"new Point(1, 2)", "Point(1, 2) new"},
        {"k in obj", "k obj in"},
        {"var k in obj", "k var obj in"},
        {"f(x) + 1", "f(x) 1 +"},
        // Postfix ++ and -- duplicate their operand in front and run after everything.
        {"x++", "x x post++"},
        {"y = x++ + 1", "x y x 1 + = post++"},
        {"x = y--", "y x y = post--"},
        {"a++ + b++", "b a a b + post++ post++"},
        {"(x)++", "x ++"},  // after ")" it is the prefix form
        {"++x", "x ++"},
        {"", "end"},
        {" \n ", "end"},
        {"()", "end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Printable(c.szText));
        Reset();
        EXPECT_EQ(c.szPostfix, Convert(c.szText));
        EXPECT_EQ(0, g_nErrorCode);
    }
}

TEST_F(PostfixTest, ListsLeaveNothingBehindOnceFreed) {
    // Texts are shared by reference and the operator stack is the conversion's own, so
    // freeing the list must give back every block the conversion took.
    for (const char* szText : {"a = b + c * 2", "s += 'x' + f(1)", "y = x++ + 1", "-(a)", ""}) {
        SCOPED_TRACE(szText);
        const size_t nBefore = ArenaBlockCount();
        Token* pList = ConvertToPostfix(szText);
        ASSERT_NE(nullptr, pList);
        FreeTokenList(pList);
        EXPECT_EQ(nBefore, ArenaBlockCount());
    }
}

TEST_F(PostfixTest, Errors) {
    // Columns count from 1 at the start of the text: after the token that broke a rule,
    // or at the first character of a token the lexer could not read.
    const struct {
        const char* szText;
        int nCode;
        unsigned nColumn;
        unsigned nLine;
    } cases[] = {
        {"a b", ERR_OPERATION, 4, 1},
        {"f (x)", ERR_OPERATION, 4, 1},
        {"(a) b", ERR_OPERATION, 6, 1},
        {"a = = b", ERR_OPERATION, 6, 1},
        {"* a", ERR_OPERATION, 2, 1},
        {"+5", ERR_OPERATION, 2, 1},  // there is no unary plus
        {"a +", ERR_OPERATION, 4, 1},
        {"x++ = 1", ERR_OPERATION, 6, 1},
        {"var = 1", ERR_OPERATION, 6, 1},
        {"f(x).y", ERR_OPERATION, 5, 1},  // the number 0 read (in place) at ".y" follows an operand
        {"a +\n\n* b", ERR_OPERATION, 7, 3},
        {"a + b)", ERR_PAREN_EXPECTED, 7, 1},
        {"5)", ERR_PAREN_EXPECTED, 3, 1},
        {")", ERR_PAREN_EXPECTED, 2, 1},
        {"(a + b", ERR_UNEXPECTED_PAREN, 7, 1},
        {"((a)", ERR_UNEXPECTED_PAREN, 5, 1},
        {"a = 'abc", ERR_UNFINISHED_STRING, 5, 1},
        {"  'it\\'s'", ERR_STRING_CONSTANT, 3, 1},
        {"x = a[", ERR_INDEX_MISSING, 5, 1},
        {"x = a[f(1)]", ERR_INDEX_MISSING, 5, 1},
        {"b + a. c", ERR_IDENTIFIER, 5, 1},
        {"1 + ,", ERR_OPERATION, 5, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Printable(c.szText));
        Reset();
        EXPECT_EQ("null", Convert(c.szText));
        EXPECT_EQ(c.nCode, g_nErrorCode);
        EXPECT_EQ(c.nColumn, g_nErrorColumn);
        EXPECT_EQ(c.nLine, g_nErrorLine);
    }
}

TEST_F(PostfixTest, FailedConversionLeavesNoState) {
    // A leaked previous token would make the "-" binary; a leaked operator stack would
    // add its operators or an unclosed "(" to the next list.
    for (const char* szFailing : {"a b", "(a + b", "a + b)", "x = 'abc", "x = y * +"}) {
        SCOPED_TRACE(szFailing);
        Reset();
        EXPECT_EQ("null", Convert(szFailing));
        Reset();
        EXPECT_EQ("1 neg c *", Convert("-1 * (c)"));
        EXPECT_EQ(0, g_nErrorCode);
    }
}

TEST_F(PostfixTest, CanFollow) {
    const struct {
        int nPrev;
        int nNext;
        int nAllowed;
    } cases[] = {
        // Two operands, two binary operators (assignments and "in" among them).
        {TK_NUMBER, TK_NAME, 0}, {TK_STRING, TK_NUMBER, 0}, {TK_NAME, TK_REF, 0},
        {TK_ASSIGN, TK_ADD, 0}, {TK_IN, TK_MUL, 0}, {TK_GE, TK_USHR_ASSIGN, 0},
        // An operand before "(", ")" before an operand.
        {TK_NAME, TK_LPAREN, 0}, {TK_NUMBER, TK_LPAREN, 0}, {TK_RPAREN, TK_STRING, 0},
        // A prefix operator before an assignment.
        {TK_NOT, TK_ASSIGN, 0}, {TK_VAR, TK_ADD_ASSIGN, 0}, {TK_INC, TK_USHR_ASSIGN, 0},
        {TK_NEG, TK_ASSIGN, 0},
        // A binary operator at the end, or one at the start.
        {TK_ADD, TK_END, 0}, {TK_IN, TK_END, 0}, {TK_END, TK_ADD, 0}, {TK_END, TK_IN, 0},
        // Everything else passes and is left to the evaluator.
        {TK_LPAREN, TK_ADD, 1}, {TK_ADD, TK_RPAREN, 1}, {TK_NOT, TK_ADD, 1},
        {TK_NOT, TK_IN, 1}, {TK_NOT, TK_NOT, 1}, {TK_LPAREN, TK_RPAREN, 1},
        {TK_RPAREN, TK_LPAREN, 1}, {TK_NAME, TK_RPAREN, 1}, {TK_NAME, TK_INC, 1},
        {TK_NAME, TK_END, 1}, {TK_END, TK_END, 1}, {TK_END, TK_NOT, 1},
        {TK_END, TK_LPAREN, 1}, {TK_ASSIGN, TK_LPAREN, 1}, {TK_VAR, TK_NAME, 1},
        {TK_NUMBER, TK_ADD, 1},
        // An error token is always accepted, so the lexer's code survives.
        {TK_ADD, TK_ERROR, 1}, {TK_NAME, TK_ERROR, 1}, {TK_END, TK_ERROR, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.nAllowed, CanFollow(c.nPrev, c.nNext)) << c.nPrev << " then " << c.nNext;
    }
}

TEST_F(PostfixTest, AllocationFailureAnywhereEndsCleanly) {
    // Fail each allocation in turn: every failure gives null with code 4, and once the
    // conversion gets through, its list is the ordinary one.
    const char* const szText = "a = b + f(1) * -c++";
    const std::string sExpected = Convert(szText);
    ASSERT_EQ("c a b f(1) c neg * + = post++", sExpected);
    bool bPassed = false;
    for (unsigned long n = 1; n < 1000 && !bPassed; ++n) {
        SCOPED_TRACE(n);
        Reset();
        ArenaFailAfter(n, false);
        const std::string s = Convert(szText);
        ArenaFailAfter(0, false);
        if (s == "null") {
            EXPECT_EQ(ERR_NO_MEMORY, g_nErrorCode);
        } else {
            EXPECT_EQ(sExpected, s);
            bPassed = true;
        }
        ArenaReleaseAll();
    }
    EXPECT_TRUE(bPassed);
}

}  // namespace
}  // namespace kro_test
