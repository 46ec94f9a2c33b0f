// Operators as scripts use them: arithmetic, the 32-bit conversions behind bitwise and
// shift operators, number-to-text in concatenation, comparisons (NaN and infinities
// included), assignments, unary operators and the order in which an expression works.
#include <cmath>

#include "run_script.h"

namespace kro_script {
namespace {

TEST(BinaryOperators, Arithmetic) {
    const Case cases[] = {
        {"7 + 2", Num(9)},
        {"7 - 2", Num(5)},
        {"7 * 2", Num(14)},
        {"7 / 2", Num(3.5)},
        {"0.5 + 0.25", Num(0.75)},
        {"1 / 1e400", Num(0)},
        {"1e400 - 1e400", Num(NAN)},
        // "%" works on the unsigned 32-bit values of both sides.
        {"7.9 % 2", Num(1)},
        {"5.5 % 2.5", Num(1)},
        {"-1 % 10", Num(5)},  // 4294967295 % 10
        {"7 % -2", Num(7)},   // 7 % 4294967294
        {"1e400 % 2", Num(0)},
        {"1 / 0", Err(101, 1)},
        {"0 / 0", Err(101, 1)},
        {"1 / -0", Err(101, 1)},
        {"7 % 0", Err(101, 1)},
        {"7 % 0.5", Err(101, 1)},   // the divisor's 32-bit value is 0
        {"2 % 1e400", Err(101, 1)},
        {"x = 4; x /= 0", Err(101, 1)},
        {"x = 4; x %= 0.9", Err(101, 1)},
        {"'a' / 0", Err(63, 1)},  // the operand kinds are checked before the divisor
    };
    CheckAll(cases);
}

TEST(BinaryOperators, BitwiseShiftsAnd32BitConversions) {
    const Case cases[] = {
        {"-1 & 255", Num(255)},
        {"6 & 3 | 8", Num(10)},
        {"5 ^ 3", Num(6)},
        {"-1 ^ 1", Num(4294967294.0)},
        // Unsigned conversion: truncation, two's complement for small negatives, and a
        // fixed 2147483648 below the signed range, 0 from 2^32 up.
        {"-1 | 0", Num(4294967295.0)},
        {"-7.9 | 0", Num(4294967289.0)},
        {"3.9 | 0", Num(3)},
        {"-0.5 | 0", Num(0)},
        {"4294967295.5 | 0", Num(4294967295.0)},
        {"4294967296 | 0", Num(0)},
        {"4294967297 | 0", Num(0)},
        {"-2147483647 | 0", Num(2147483649.0)},
        {"-2147483649 | 0", Num(2147483648.0)},
        {"-1e400 | 0", Num(2147483648.0)},
        {"1e400 | 0", Num(0)},
        {"(1e400 - 1e400) | 0", Num(0)},
        {"1 << 31", Num(2147483648.0)},
        {"1 << 32", Num(1)},  // only the low five bits of the count
        {"3 << 31", Num(2147483648.0)},
        {"-1 << 0", Num(4294967295.0)},
        {"1 << -1", Num(2147483648.0)},
        {"1 << 4294967297", Num(1)},  // the count converts to 0, not to 1
        // ">>" converts both sides signed: outside the signed range gives -2147483648.
        {"-8 >> 1", Num(-4)},
        {"-7.5 >> 0", Num(-7)},
        {"2147483647.9 >> 0", Num(2147483647)},
        {"2147483648 >> 0", Num(-2147483648.0)},
        {"4294967295 >> 0", Num(-2147483648.0)},
        {"-2147483649 >> 0", Num(-2147483648.0)},
        {"1e400 >> 0", Num(-2147483648.0)},
        {"16 >> 33", Num(8)},
        {"-16 >> -1", Num(-1)},
        {"8 >> 4294967297", Num(8)},  // the count converts to -2147483648, whose low bits are 0
        {"-8 >>> 28", Num(15)},
        {"-1 >>> 31", Num(1)},
        {"1 >>> 33", Num(0)},
    };
    CheckAll(cases);
}

TEST(BinaryOperators, ConcatenationAndNumberTexts) {
    const Case cases[] = {
        {"'a' + 1", Str("a1.000000")},
        {"1 + 'a'", Str("1.000000a")},
        {"2.5 + ''", Str("2.500000")},
        {"-2.5 + ''", Str("-2.500000")},
        {"'ab' + \"cd\"", Str("abcd")},
        {"'' + 2 / 3", Str("0.666667")},
        {"'' + 0.0000001", Str("0.000000")},
        {"'' + -0.0000001", Str("-0.000000")},
        {"'' + 1e20", Str("100000000000000000000.000000")},
        {"'' + 1e308",  // the whole text, 309 digits before the point
         Str("1000000000000000010979063629440455417404923096773118463368106829031575854049114915"
             "3716332897849468889906124966972117251561159028374314008832830700919814604603127166"
             "4502933027185697489699588559043338384466165001178426897626212945177628091195786707"
             "458122783970171784415105291802893207873272974885715430223118336.000000")},
        {"'' + 1e400", Str("inf")},
        {"'' + -1e400", Str("-inf")},
        {"'' + (1e400 - 1e400)", Str("nan")},
        {"'' + 0 * 1e400", Str("nan")},  // whatever sign the NaN carries
        {"'a' + 1 + 2", Str("a1.0000002.000000")},
        {"1 + 2 + 'a'", Str("3.000000a")},
        {"x = 2; x += 's'; x", Str("2.000000s")},
        {"s = 'a'; s += 1; s", Str("a1.000000")},
        {"x = 'ab'; x + x", Str("abab")},
    };
    CheckAll(cases);
}

TEST(BinaryOperators, StringsRefusedByNumericOperators) {
    for (const char* script : {"'a' - 1", "'6' * 2", "1 / 'a'", "'a' % 1", "'a' & 1", "1 | 'a'",
                               "'a' ^ 1", "'a' << 1", "'a' >> 1", "'a' >>> 1", "s = 'a'; s -= 1",
                               "s = 'a'; s *= 2", "5 = 3", "'s' += 1"}) {
        CheckScript(script, Err(63, 1));
    }
}

TEST(BinaryOperators, ComparisonsAndLogic) {
    const Case cases[] = {
        {"1 < 2", Num(1)},
        {"2 < 2", Num(0)},
        {"2 <= 2", Num(1)},
        {"3 > 2", Num(1)},
        {"2 >= 3", Num(0)},
        {"1 == 1", Num(1)},
        {"1 != 1", Num(0)},
        {"'abc' < 'abd'", Num(1)},
        {"'B' < 'a'", Num(1)},  // byte order
        {"'a' < 'ab'", Num(1)},
        {"'b' >= 'ab'", Num(1)},
        {"'a' <= 'a'", Num(1)},
        {"'b' > 'a'", Num(1)},
        {"'\\377' > 'a'", Num(1)},  // bytes compare as unsigned
        {"'a' == 'a'", Num(1)},
        {"'a' != 'a'", Num(0)},
        {"'' == ''", Num(1)},
        {"5 == '5'", Num(0)},  // different kinds are never equal
        {"5 != '5'", Num(1)},
        {"0 == ''", Num(0)},
        {"5 < '5'", Err(63, 1)},
        {"'5' <= 5", Err(63, 1)},
        {"'a' > 1", Err(63, 1)},
        {"1 >= 'a'", Err(63, 1)},
        {"n = 1e400 - 1e400; n == n", Num(0)},
        {"n = 1e400 - 1e400; n != n", Num(1)},
        {"n = 1e400 - 1e400; n < 1", Num(0)},
        {"n = 1e400 - 1e400; n <= 1", Num(0)},
        {"n = 1e400 - 1e400; n > 1", Num(0)},
        {"n = 1e400 - 1e400; n >= n", Num(0)},
        {"1e400 > 1e308", Num(1)},
        {"-1e400 < -1e308", Num(1)},
        {"1e400 == 1e400", Num(1)},
        {"2 && 3", Num(1)},
        {"2 && 0", Num(0)},
        {"0 || 5", Num(1)},
        {"0 || 0", Num(0)},
        {"'a' && 1", Num(1)},
        {"'' || 0", Num(0)},
        {"'0' && 1", Num(1)},
        {"(1e400 - 1e400) || 0", Num(0)},
    };
    CheckAll(cases);
}

TEST(BinaryOperators, Assignments) {
    const Case cases[] = {
        {"x = 2; x += 3; x", Num(5)},
        {"x = 9; x -= 2; x", Num(7)},
        {"x = 3; x *= 4; x", Num(12)},
        {"x = 9; x /= 2; x", Num(4.5)},
        {"x = 7; x %= 4; x", Num(3)},
        {"x = 7; x &= 3; x", Num(3)},
        {"x = 4; x |= 1; x", Num(5)},
        {"x = 5; x ^= 1; x", Num(4)},
        {"x = 1; x <<= 3; x", Num(8)},
        {"x = -8; x >>= 1; x", Num(-4)},
        {"x = 8; x >>>= 1; x", Num(4)},
        {"x = -1; x >>>= 28; x", Num(15)},
        {"x += 1", Num(1)},
        {"x = 'abc'", Str("abc")},
        {"a = (b = 5); a + b", Num(10)},
        {"y = (x = 3) + 1", Num(4)},
        {"y = (x = 3) + 1; x * 10 + y", Num(34)},
        {"a = b = 5", Err(63, 1)},  // assignments associate left: (a = b) = 5 has no target
    };
    CheckAll(cases);
}

TEST(UnaryOperators, NotNegateIncrementDeclare) {
    const Case cases[] = {
        {"!0", Num(1)},
        {"!7", Num(0)},
        {"!(1e400 - 1e400)", Num(1)},
        {"!'a'", Err(63, 1)},
        {"!''", Err(63, 1)},
        {"x = 5; -x", Num(-5)},
        {"-'a'", Err(63, 1)},
        {"x = 'a'; -x", Err(63, 1)},
        {"x = 5; ++x", Num(6)},
        {"x = 5; ++x; x", Num(6)},
        {"x = 5; --x; x", Num(4)},
        {"x = 5; y = ++x; y", Num(6)},
        {"++5", Num(6)},
        {"++'a'", Err(63, 1)},
        {"s = 'a'; s++", Err(63, 1)},
        {"x++", Num(1)},
        {"x--; x", Num(-1)},
        {"var x = 5", Num(5)},
        {"var x = 2 + 3; x", Num(5)},
        {"x = 3; var x; x", Num(3)},  // declaring an existing variable keeps its value
        {"var y", Num(0)},
        {"var x = 1; var x = 2; x", Num(2)},
        {"var 5", Err(63, 1)},
        {"var 'q' = 4; q", Num(4)},  // a string operand names the variable
    };
    CheckAll(cases);
}

TEST(UnaryOperators, DeferredPostfixIncrements) {
    const Case cases[] = {
        {"x = 5; x++", Num(6)},  // the statement's value is the new value
        {"x = 5; y = x++; y", Num(5)},
        {"x = 5; y = x++; x", Num(6)},
        {"x = 5; y = x--; y * 10 + x", Num(54)},
        {"x = 5; y = x++ + 1; y", Num(6)},
        {"i = 5; i++ < 3", Num(6)},  // the increment's result replaces the comparison
        {"x = 1; y = x++ + x; y", Num(2)},  // the increment waits for the whole expression
        {"x = 1; y = x++ + 10; y", Num(11)},
        {"x = 1; y = (x)++ + 10; y", Num(12)},  // after ")" it is the prefix form
        // Several postfix operators apply left to right; the rightmost one gives the value.
        {"a = 1; b = 10; a++ + b--", Num(9)},
        {"a = 1; b = 10; a++ + b--; a * 100 + b", Num(209)},
    };
    CheckAll(cases);
}

TEST(EvaluationOrder, LazyReadsNoShortCircuitAndPrecedence) {
    const Case cases[] = {
        // A name is read when its operator applies, after the assignment on its right.
        {"x = 1; x + (x = 5)", Num(10)},
        {"x = 2; x += (x = 5)", Num(10)},
        {"s = 'a'; s + (s = 'b')", Str("bb")},
        // Both sides of && and || are always evaluated.
        {"x = 0; 0 && (x = 1); x", Num(1)},
        {"y = 0; 1 || (y = 2); y", Num(2)},
        {"10 - 4 - 3", Num(3)},
        {"48 / 4 / 2", Num(6)},
        {"9 % 4 * 2", Num(2)},
        {"1 + 2 * 3", Num(7)},
        {"(1 + 2) * 3", Num(9)},
        {"1 + 2 << 1", Num(6)},
        {"1 << 2 < 5", Num(1)},
        {"1 < 2 == 1", Num(1)},
        {"5 & 3 == 3", Num(1)},
        {"1 | 2 ^ 3", Num(1)},
        {"7 ^ 2 & 3", Num(5)},
        {"1 || 0 && 0", Num(1)},
    };
    CheckAll(cases);
}

}  // namespace
}  // namespace kro_script
