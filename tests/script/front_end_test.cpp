// The front end as a script sees it: source preparation (characters, comments, tabs,
// carriage returns), literals and names, and the errors of lexing and postfix
// conversion with the columns they report.
#include <cmath>
#include <string>

#include "run_script.h"

namespace kro_script {
namespace {

TEST(Preparation, CommentsTabsAndCarriageReturns) {
    const Case cases[] = {
        {"x = 5 // # ~ $ are fine here\nx", Num(5)},
        {"/* one\ntwo */ x = 6\nx", Num(6)},
        {"/*/ x = 7", Num(7)},  // the star of "/*" also opens the closing "*/"
        {"x = 3 /**/ + 1", Num(4)},
        {"x = 2 /* **/ * 5", Num(10)},
        // "/*" inside a line comment opens a block comment that runs on past the line end.
        {"x = 1\n// a /* b\nx = 2 */ x = 3\nx", Num(3)},
        // "//" inside a block comment hides the rest of the line, even after its "*/".
        {"x = 7\n/* // */ x = 4\nx", Num(7)},
        {"x = 8\t+\t1", Num(9)},
        {"s = 'a\tb'", Str("a b")},  // a tab is a blank, inside literals too
        {"s = 'a\r\nb'", Str("a\nb")},
        {"x = 1\r\ny = 2\r\nx + y", Num(3)},
        {"", Empty()},
        {"  \n\t\n", Empty()},
        {"// only\n/* comments */", Empty()},
        {"s = 'a//b'", Err(55, 1)},  // the comment starts inside the literal, which loses its quote
        {"/* a\n b */ x = 1 / 0", Err(101, 2)},
        {"x = 1\ry = 2", Err(63, 1, 7)},  // a lone CR is no line end: the text reads "x = 1y = 2"
    };
    CheckAll(cases);
}

TEST(Preparation, RefusedCharacterReportsLineAndColumn) {
    const Case cases[] = {
        {"/* a\n b */ #", Err(2, 2, 7)},  // a block comment keeps its columns
        {"\tx = #", Err(2, 1, 6)},        // a tab is one column
        {"a\r\r= #", Err(2, 1, 4)},       // carriage returns take no column
        {"s = '#'", Err(2, 1, 6)},        // literals are not exempt
    };
    CheckAll(cases);

    for (const char* bad : {"#", "$", ":", "?", "@", "`", "~", "\x01", "\x7f", "\x80", "\xff"}) {
        CheckScript(std::string("x = 1\nx ") + bad, Err(2, 2, 3));
    }
}

TEST(Lexer, NumberLiterals) {
    const Case cases[] = {
        {"0x1F", Num(31)},
        {"0X1f", Num(31)},
        {"017", Num(15)},
        {"0", Num(0)},
        {"00", Num(0)},
        {"0.5", Num(0.5)},
        {".5", Num(0.5)},
        {"2.", Num(2)},
        {"1e3", Num(1000)},
        {"1E2", Num(100)},
        {"1e+2", Num(100)},  // the sign belongs to the exponent
        {"1.5e-3", Num(1.5e-3)},
        {"0.5e1", Num(5)},
        {"1e400", Num(INFINITY)},
        {"4294967296", Num(4294967296.0)},  // decimal literals do not saturate
        // Integer literals starting with "0" saturate at the signed 32-bit limit.
        {"0x7FFFFFFF", Num(2147483647)},
        {"0x80000000", Num(2147483647)},
        {"0xFFFFFFFF", Num(2147483647)},
        {"0x100000000", Num(2147483647)},
        {"020000000000", Num(2147483647)},
        {"08", Err(63, 1, 3)},       // the octal number 0, then the number 8
        {"x = 0e5", Err(63, 1, 8)},  // "0" not followed by "." is an integer: 0, then the name e5
        {"0x1p3", Err(63, 1, 6)},    // no hexadecimal fractions: 1, then the name p3
        {"5e", Err(63, 1, 3)},
        {"1.2.3", Err(63, 1, 6)},
        {"x = .", Err(63, 1, 5)},  // a lone "." reads as 0 twice without moving on
    };
    CheckAll(cases);
}

TEST(Lexer, StringLiterals) {
    const Case cases[] = {
        {"'abc'", Str("abc")},
        {"\"abc\"", Str("abc")},
        {"'a\"b'", Str("a\"b")},
        {"\"a'b\"", Str("a'b")},
        {"''", Str("")},
        {"'a\nb'", Str("a\nb")},
        {"'a\\tb'", Str("a\tb")},
        {"'x\\ny'", Str("x\r\ny")},
        {"'\\b\\f\\r'", Str("\b\f\r")},
        {"'\\101BC'", Str("ABC")},
        {"'\\x41\\x42'", Str("AB")},
        {"'\\012'", Str("\n")},
        {"'\\777'", Str("\xff")},  // the low eight bits of 511
        {"'\\1234'", Str("S4")},   // three digits at most
        {"'A\\0B'", Str("A")},     // the NUL byte ends the text
        {"'\\0'", Str("")},
        // Escapes outside the list above: a backslash before a quote or a backslash too.
        {"x = '\\x4'", Err(56, 1, 5)},
        {"x = '\\q'", Err(56, 1, 5)},
        {"x = 'it\\'s'", Err(56, 1, 5)},
        {"x = '\\\\'", Err(56, 1, 5)},
        {"x = 'a\\\"b'", Err(56, 1, 5)},
        {"x = 'abc", Err(55, 1)},
        {"x = 'abc\\'", Err(55, 1)},  // the backslash hides the closing quote
        {"x = \"abc'", Err(55, 1)},
    };
    CheckAll(cases);
}

TEST(Lexer, NamesKeywordsAndBadTokens) {
    const Case cases[] = {
        {"_a1 = 3; _a1", Num(3)},
        {"A = 1; a = 2; A", Num(1)},
        {"varx = 2; varx", Num(2)},
        {"inx = 4; inx", Num(4)},
        {"a = 5; a++b", Num(6)},  // a, ++, b: the postfix increment's value wins
        {"in", Err(63, 1, 3)},    // "in" is a binary operator
        {"x = (1, 2)", Err(63, 1, 7)},
        {"x = 1 \\ 2", Err(63, 1, 7)},
        {"x = [1]", Err(63, 1, 5)},
        {"x = a[(1)]", Err(52, 1, 5)},  // no parentheses inside square brackets
        {"x = a[1", Err(52, 1, 5)},
        {"x = a. b", Err(54, 1, 5)},
    };
    CheckAll(cases);
}

TEST(PostfixConversion, RejectedNeighboursAndParentheses) {
    const Case cases[] = {
        {"a b", Err(63, 1, 4)},
        {"   a b", Err(63, 1, 4)},          // columns count from the start of the expression
        {"x = 1; y = 1 2", Err(63, 1, 8)},  // ... not of the line
        {"if (a b) x = 1", Err(63, 1, 4)},
        {"a = = b", Err(63, 1, 6)},
        {"* a", Err(63, 1, 2)},
        {"+5", Err(63, 1, 2)},  // there is no unary plus
        {"a +", Err(63, 1, 4)},
        {"(a) b", Err(63, 1, 6)},
        {"f (x)", Err(63, 1, 4)},
        {"x++ = 1", Err(63, 1, 6)},
        {"(a + b", Err(53, 1, 7)},
        {"x = ((1)", Err(53, 1, 9)},
        {"x = (1; 2)", Err(53, 1, 7)},  // ";" ends the expression even inside parentheses
    };
    CheckAll(cases);
}

TEST(PostfixConversion, ShapesThatFailOrSucceedWhenRun) {
    const Case cases[] = {
        {"x = 2 * (-3)", Err(63, 1)},  // after "(" a minus is binary and lacks its left operand
        {"(-5)", Err(63, 1)},
        {"- -1", Err(63, 1)},  // after a prefix operator a minus is binary too
        {"!!1", Err(63, 1)},   // prefix operators associate left: the first "!" has no operand
        {"var", Err(63, 1)},
        {"()", Empty()},
        {"a = 2; b = 3; c = 4; (a + b) * c", Num(20)},
        {"a = 2; ((a))", Num(2)},
        {"3 * -2", Num(-6)},
        {"2 - -1", Num(3)},
        {"-2 * 3", Num(-6)},
        {"-1 >>> 0", Num(4294967295.0)},  // unary minus binds tighter than a shift
    };
    CheckAll(cases);
}

TEST(PostfixConversion, FailedConversionLeavesNothingBehind) {
    CheckScript("a = = 1", Err(63, 1, 6));
    CheckScript("-1", Num(-1));
}

}  // namespace
}  // namespace kro_script
