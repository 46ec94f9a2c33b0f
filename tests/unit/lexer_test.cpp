// The lexer: token streams, number and operator forms, name operands as single tokens,
// the string decoder and the shared scanners, and the errors each of them records.
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "arena/text.h"
#include "frontend/frontend.h"
#include "unit_fixture.h"

namespace kro_test {
namespace {

using namespace kro;

// One token as the tests see it: names and strings by text, everything else by number
// (the value of a number, the precedence of an operator).
struct Lexed {
    int nKind;
    std::string sText;
    double dNumber;
    bool operator==(const Lexed& o) const {
        return nKind == o.nKind && sText == o.sText && dNumber == o.dNumber;
    }
};
std::ostream& operator<<(std::ostream& os, const Lexed& t) {
    return os << "{" << t.nKind << ", '" << Printable(t.sText) << "', " << t.dNumber << "}";
}

Lexed Name(const char* s) { return {TK_NAME, s, 0}; }
Lexed Str(const char* s) { return {TK_STRING, s, 0}; }
Lexed Num(double d) { return {TK_NUMBER, "", d}; }
Lexed Op(int nKind, double dPrecedence) { return {nKind, "", dPrecedence}; }
Lexed LParen() { return {TK_LPAREN, "", 0}; }
Lexed RParen() { return {TK_RPAREN, "", 0}; }

struct LexRun {
    std::vector<Lexed> tokens;  // up to, not including, TK_END or TK_ERROR
    int nLastKind = TK_END;
    size_t nStop = 0;  // offset of the reading position after the last call
};

// Reads tokens until the end, an error, or nMax tokens (a lone "." never advances).
LexRun Lex(const char* szText, size_t nMax = 32) {
    LexRun run;
    const char* pos = szText;
    while (run.tokens.size() < nMax) {
        char* szTok = nullptr;
        double d = -1;
        const int k = NextToken(&szTok, &d, &pos);
        run.nLastKind = k;
        if (k == TK_END || k == TK_ERROR) break;
        Lexed t{k, szTok ? szTok : "", d};
        if (k != TK_NAME && k != TK_STRING) {
            EXPECT_EQ(nullptr, szTok) << "kind " << k;
        }
        ReleaseText(szTok);
        run.tokens.push_back(t);
    }
    run.nStop = static_cast<size_t>(pos - szText);
    return run;
}

class LexerTest : public EngineTest {};

struct StreamCase {
    const char* szText;
    std::vector<Lexed> tokens;
};

TEST_F(LexerTest, TokenStreams) {
    const StreamCase cases[] = {
        {"a+=b", {Name("a"), Op(TK_ADD_ASSIGN, 3), Name("b")}},
        {"a++b", {Name("a"), Op(TK_INC, 15), Name("b")}},
        {"x>>>=2", {Name("x"), Op(TK_USHR_ASSIGN, 3), Num(2)}},
        // Every operator with its precedence.
        {"<<= << <= < >>>= >>> >>= >> >= >",
         {Op(TK_SHL_ASSIGN, 3), Op(TK_SHL, 12), Op(TK_LE, 11), Op(TK_LT, 11),
          Op(TK_USHR_ASSIGN, 3), Op(TK_USHR, 12), Op(TK_SHR_ASSIGN, 3), Op(TK_SHR, 12),
          Op(TK_GE, 11), Op(TK_GT, 11)}},
        {"== = != ! && & &= || | |= ^ ^= ~",
         {Op(TK_EQ, 10), Op(TK_ASSIGN, 3), Op(TK_NE, 10), Op(TK_NOT, 15), Op(TK_AND, 6),
          Op(TK_BITAND, 9), Op(TK_AND_ASSIGN, 3), Op(TK_OR, 5), Op(TK_BITOR, 7),
          Op(TK_OR_ASSIGN, 3), Op(TK_XOR, 8), Op(TK_XOR_ASSIGN, 3), Op(TK_BITNOT, 15)}},
        {"+ ++ += - -- -= * *= / /= % %= ( )",
         {Op(TK_ADD, 13), Op(TK_INC, 15), Op(TK_ADD_ASSIGN, 3), Op(TK_SUB, 13),
          Op(TK_DEC, 15), Op(TK_SUB_ASSIGN, 3), Op(TK_MUL, 14), Op(TK_MUL_ASSIGN, 3),
          Op(TK_DIV, 14), Op(TK_DIV_ASSIGN, 3), Op(TK_MOD, 14), Op(TK_MOD_ASSIGN, 3),
          LParen(), RParen()}},
        // Longest match, then what is left.
        {"===", {Op(TK_EQ, 10), Op(TK_ASSIGN, 3)}},
        {"!==", {Op(TK_NE, 10), Op(TK_ASSIGN, 3)}},
        {"+++", {Op(TK_INC, 15), Op(TK_ADD, 13)}},
        {">>>>", {Op(TK_USHR, 12), Op(TK_GT, 11)}},
        {"<<<", {Op(TK_SHL, 12), Op(TK_LT, 11)}},
        // Numbers: a leading 0 not followed by "." is read in base 0 with 32-bit saturation.
        {"0x1F 0X1f 017 0", {Num(31), Num(31), Num(15), Num(0)}},
        {"0.5 .5 1e3 1.5e-2 3.", {Num(0.5), Num(0.5), Num(1000), Num(0.015), Num(3)}},
        {"08", {Num(0), Num(8)}},
        {"0xFFFFFFFF 0777777777777", {Num(2147483647), Num(2147483647)}},
        {"12345678901", {Num(12345678901.0)}},  // not through the integer path
        // Names: paths, indexes and calls are one token as written.
        {"f(a, b+1)", {Name("f(a, b+1)")}},
        {"a.b[i + 1].c", {Name("a.b[i + 1].c")}},
        {"g(h(1), 2) + 1", {Name("g(h(1), 2)"), Op(TK_ADD, 13), Num(1)}},
        {"a[1](2)", {Name("a[1](2)")}},
        {"f(1)(2)", {Name("f(1)"), LParen(), Num(2), RParen()}},
        {"f(x", {Name("f(x")}},  // an unclosed call runs to the end
        {"f (x)", {Name("f"), LParen(), Name("x"), RParen()}},
        {"(a) + b)", {LParen(), Name("a"), RParen(), Op(TK_ADD, 13), Name("b"), RParen()}},
        {"x=a.b+1", {Name("x"), Op(TK_ASSIGN, 3), Name("a.b"), Op(TK_ADD, 13), Num(1)}},
        {"a.", {Name("a.")}},
        {"_x1 ;y +\nz", {Name("_x1"), Name("y"), Op(TK_ADD, 13), Name("z")}},
        // Keywords only as whole operands.
        {"var x", {Op(TK_VAR, 17), Name("x")}},
        {"varx var(1)", {Name("varx"), Name("var(1)")}},
        {"new P", {Op(TK_NEW, 17), Name("P")}},
        {"k in o inx", {Name("k"), Op(TK_IN, 3), Name("o"), Name("inx")}},
        // Strings: the other quote is an ordinary character.
        {"'abc' \"a'b\" 'a\"b' ''", {Str("abc"), Str("a'b"), Str("a\"b"), Str("")}},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(Printable(c.szText));
        Reset();
        const LexRun run = Lex(c.szText);
        EXPECT_EQ(c.tokens, run.tokens);
        EXPECT_EQ(TK_END, run.nLastKind);
        EXPECT_EQ(0, g_nErrorCode);
    }
}

TEST_F(LexerTest, LoneDotIsZeroAndDoesNotMove) {
    // f(x).y: the call ends at its ")", and ".y" reads as the number 0 again and again.
    const LexRun run = Lex("f(x).y", 3);
    EXPECT_EQ((std::vector<Lexed>{Name("f(x)"), Num(0), Num(0)}), run.tokens);
    EXPECT_EQ(4u, run.nStop);
}

struct ErrorCase {
    const char* szText;
    std::vector<Lexed> before;  // tokens read before the failing one
    int nCode;
    size_t nStop;  // the reading position stays at the start of the bad token
};

TEST_F(LexerTest, Errors) {
    const ErrorCase cases[] = {
        {"a[f(1)]", {}, ERR_INDEX_MISSING, 0},
        {"a[b)]", {}, ERR_INDEX_MISSING, 0},
        {"x + a[", {Name("x"), Op(TK_ADD, 13)}, ERR_INDEX_MISSING, 4},
        {"a]", {}, ERR_INDEX_MISSING, 0},
        {"a. b", {}, ERR_IDENTIFIER, 0},
        {"a.+1", {}, ERR_IDENTIFIER, 0},
        {"x = 'abc", {Name("x"), Op(TK_ASSIGN, 3)}, ERR_UNFINISHED_STRING, 4},
        {"f(')')", {Name("f(')")}, ERR_UNFINISHED_STRING, 4},
        {"'it\\'s'", {}, ERR_STRING_CONSTANT, 0},
        {"'a\\\"b'", {}, ERR_STRING_CONSTANT, 0},
        {"1 ,", {Num(1)}, ERR_OPERATION, 2},
        {"  [1]", {}, ERR_OPERATION, 2},
        {"]", {}, ERR_OPERATION, 0},
        {"a \\ b", {Name("a")}, ERR_OPERATION, 2},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(Printable(c.szText));
        Reset();
        const LexRun run = Lex(c.szText);
        EXPECT_EQ(c.before, run.tokens);
        EXPECT_EQ(TK_ERROR, run.nLastKind);
        EXPECT_EQ(c.nCode, g_nErrorCode);
        EXPECT_EQ(kNone, g_nErrorColumn);  // the conversion places it later
        EXPECT_EQ(c.nStop, run.nStop);
    }
}

TEST_F(LexerTest, AllocationFailures) {
    // A failed name copy or string buffer keeps the arena's code.
    const struct {
        const char* szText;
        int nCode;
    } cases[] = {{"abc", ERR_NO_MEMORY}, {"'abc'", ERR_NO_MEMORY}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szText);
        Reset();
        ArenaFailAfter(1, true);
        const LexRun run = Lex(c.szText);
        ArenaFailAfter(0, false);
        EXPECT_EQ(TK_ERROR, run.nLastKind);
        EXPECT_EQ(c.nCode, g_nErrorCode);
        EXPECT_EQ(0u, run.nStop);
    }
}

TEST_F(LexerTest, NewlinesBetweenTokensAreCounted) {
    const struct {
        const char* szText;
        int nLine;
    } cases[] = {{"a +\n\nb", 3}, {"'a\nb' +\nc", 2}, {"a + b \n", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(Printable(c.szText));
        Reset();
        EXPECT_EQ(TK_END, Lex(c.szText).nLastKind);
        EXPECT_EQ(c.nLine, g_nCurrentLine);
    }
}

TEST_F(LexerTest, SkipBlanks) {
    const struct {
        const char* szText;
        const char* szStop;
        size_t nOffset;
        int nLinesPassed;
    } cases[] = {
        {"  ; \n x", "", 6, 1},
        {";\n;\n", "", 4, 2},  // the end of the text
        {" \n\n;x", "\n", 1, 0},  // a newline in the stop set is not passed
        {";;x", ";", 0, 0},
        {"x ", "", 0, 0},
        {"", "", 0, 0},
        {"  x", "x", 2, 0},  // a stop character that is no blank changes nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Printable(c.szText));
        Reset();
        EXPECT_EQ(c.szText + c.nOffset, SkipBlanks(c.szText, c.szStop));
        EXPECT_EQ(1 + c.nLinesPassed, g_nCurrentLine);
    }
}

struct DecodeCase {
    const char* szLiteral;
    std::string sDecoded;  // the bytes before the terminator; may hold NULs
    size_t nLength;        // characters taken, quotes included
};

const DecodeCase kDecodeCases[] = {
    {"'a\\tb'", "a\tb", 6},
    {"'x\\ny'", std::string("x\r\ny"), 6},  // \n gives carriage return and line feed
    {"'\\b\\f\\r'", "\b\f\r", 8},
    {"'\\101BC'", "ABC", 8},
    {"'\\x41'", "A", 6},
    {"'\\012'", "\n", 6},
    {"'\\777'", "\xFF", 6},  // the low eight bits
    {"'\\1234'", "S4", 7},   // three digits at most
    {"'A\\0'", std::string("A\0", 2), 5},
    {"'\\0ab'", std::string("\0ab", 3), 6},  // 0ab is no number: a NUL, then text
    {"'\\08'", std::string("\0" "8", 2), 5},
    {"\"it's\" + 1", "it's", 6},
    {"'a\nb'", "a\nb", 5},
};

class DecodeTest : public EngineTest {
protected:
    // Decodes into exactly the room the lexer gives: the rest of the text plus one.
    static size_t Decode(const char* szLiteral, std::string* pOut) {
        const size_t nCapacity = std::strlen(szLiteral) + 1;
        std::unique_ptr<char[]> pBuf(new char[nCapacity]);
        std::memset(pBuf.get(), 'X', nCapacity);
        const size_t n = DecodeStringLiteral(szLiteral, pBuf.get(), nCapacity);
        if (pOut) *pOut = std::string(pBuf.get(), nCapacity);
        return n;
    }
};

TEST_F(DecodeTest, Escapes) {
    for (const DecodeCase& c : kDecodeCases) {
        SCOPED_TRACE(Printable(c.szLiteral));
        Reset();
        std::string sOut;
        EXPECT_EQ(c.nLength, Decode(c.szLiteral, &sOut));
        EXPECT_EQ(Printable(c.sDecoded + '\0'), Printable(sOut.substr(0, c.sDecoded.size() + 1)));
        EXPECT_EQ(0, g_nErrorCode);
    }
}

TEST_F(DecodeTest, Refusals) {
    const struct {
        const char* szLiteral;
        int nCode;  // 0: not a literal, nothing recorded
    } cases[] = {
        {"abc", 0},
        {"'it\\'s'", ERR_STRING_CONSTANT},
        {"'\\\"'", ERR_STRING_CONSTANT},
        {"'\\\\'", ERR_STRING_CONSTANT},
        {"'\\x4G'", ERR_STRING_CONSTANT},  // not all four characters convert
        {"'\\1'", ERR_STRING_CONSTANT},    // fewer than three characters follow
        {"'\\q'", ERR_STRING_CONSTANT},
        {"'abc", ERR_UNFINISHED_STRING},
        {"'", ERR_UNFINISHED_STRING},
        {"'ab\"", ERR_UNFINISHED_STRING},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Printable(c.szLiteral));
        Reset();
        EXPECT_EQ(0u, Decode(c.szLiteral, nullptr));
        EXPECT_EQ(c.nCode, g_nErrorCode);
    }
}

TEST_F(DecodeTest, StringLiteralLengthAgreesWithTheDecoder) {
    for (const DecodeCase& c : kDecodeCases) {
        SCOPED_TRACE(Printable(c.szLiteral));
        Reset();
        EXPECT_EQ(c.nLength - 1, StringLiteralLength(c.szLiteral));
    }
    const struct {
        const char* szLiteral;
        size_t nResult;
        int nCode;
    } cases[] = {
        {"'a\\'b'", 5, 0},  // the scan steps over an escaped quote
        {"\"a'b\"", 4, 0},
        {"''", 1, 0},
        {"x", 0, 0},
        {"'abc", 0, ERR_UNFINISHED_STRING},
        {"'a\\", 0, ERR_UNFINISHED_STRING},  // a final backslash must not step past the end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Printable(c.szLiteral));
        Reset();
        // A heap copy of the exact size lets a sanitizer catch a read past the end.
        const size_t nSize = std::strlen(c.szLiteral) + 1;
        std::unique_ptr<char[]> pCopy(new char[nSize]);
        std::memcpy(pCopy.get(), c.szLiteral, nSize);
        EXPECT_EQ(c.nResult, StringLiteralLength(pCopy.get()));
        EXPECT_EQ(c.nCode, g_nErrorCode);
    }
}

}  // namespace
}  // namespace kro_test
