// The conversions between numbers and texts give what the C library gives in the C
// locale (the locale every test process starts in): strtod for decimal texts, "%f" for
// number texts, a 32-bit strtol/strtoul for integer texts, whichever way they are computed.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "arena/text.h"
#include "eval/eval.h"
#include "unit_fixture.h"

namespace {

std::string RandomDigits(std::mt19937& random, int nMax) {
    std::string s;
    const int n = static_cast<int>(random() % static_cast<unsigned>(nMax + 1));
    for (int k = 0; k < n; k++) s += static_cast<char>('0' + random() % 10);
    return s;
}

TEST(DecimalConversion, MatchesStrtodOnPlainDecimals) {
    std::mt19937 random(12345);
    for (int i = 0; i < 20000; i++) {
        std::string s;
        if (random() % 4 == 0) s += '-';
        const int nWhole = static_cast<int>(random() % 12);
        for (int k = 0; k < nWhole; k++) s += static_cast<char>('0' + random() % 10);
        if (random() % 2) {
            s += '.';
            const int nFraction = static_cast<int>(random() % 14);
            for (int k = 0; k < nFraction; k++) s += static_cast<char>('0' + random() % 10);
        }
        if (s.find_first_of("0123456789") == std::string::npos) s += '7';
        const char* pEnd = nullptr;
        const double d = kro::StrToDecimal(s.c_str(), &pEnd);
        EXPECT_EQ(d, std::strtod(s.c_str(), nullptr)) << s;
        EXPECT_EQ(std::signbit(d), std::signbit(std::strtod(s.c_str(), nullptr))) << s;
        EXPECT_EQ(pEnd, s.c_str() + s.size()) << s;
    }
    // Short decimals whose quotient of digits and power of ten, rounded twice, misses
    // the nearest double.
    for (const char* sz : {"4550.30460051", "61740395.2568953", ".9097441", "9892688.2002355", "5317.72256840"}) {
        EXPECT_EQ(kro::StrToDecimal(sz, nullptr), std::strtod(sz, nullptr)) << sz;
    }
}

// Exponents, long mantissas and values beyond the doubles take the slow path; overflow
// gives an infinity and underflow a zero of the text's sign, as strtod does.
TEST(DecimalConversion, MatchesStrtodWithExponentsAndExtremes) {
    std::mt19937 random(777);
    const char* const kSigns[] = {"", "-", "+"};
    for (int i = 0; i < 40000; i++) {
        std::string s = kSigns[random() % 3];
        std::string sWhole = RandomDigits(random, i % 5 == 0 ? 40 : 20);
        if (random() % 3 == 0) sWhole = std::string(random() % 30, '0') + sWhole;
        s += sWhole;
        if (random() % 2) s += "." + RandomDigits(random, i % 7 == 0 ? 60 : 18);
        if (s.find_first_of("0123456789") == std::string::npos) s += '3';
        if (random() % 4) {
            s += random() % 2 ? 'e' : 'E';
            s += kSigns[random() % 3];
            s += std::to_string(random() % (i % 3 == 0 ? 700 : 40));
        }
        const char* pEnd = nullptr;
        const double d = kro::StrToDecimal(s.c_str(), &pEnd);
        const double expected = std::strtod(s.c_str(), nullptr);
        EXPECT_EQ(d, expected) << s;
        EXPECT_EQ(std::signbit(d), std::signbit(expected)) << s;
        EXPECT_EQ(pEnd, s.c_str() + s.size()) << s;
    }
    const char* const kFixed[] = {"1e400", "-1e400", "1e-400", "-1e-400", "0.000001e-330", "123e306",
                                  "0.0e99999999999999999999", "5e-324", "2.4e-324", "1.7976931348623159e308",
                                  "1e99999999999999999999", "-1e-99999999999999999999",
                                  "0.00000000000000000000000000001e337",
                                  // Clinger's shortcut and its edges; the first ended one bit off
                                  // where the C++ runtime's own shortcut used the x87 unit.
                                  "000000000000000000000002484712085044e22", "9007199254740992e22",
                                  "9007199254740993e-22", "1e23", "-4.5e-22", "0.1e-21"};
    for (const char* sz : kFixed) {
        const char* pEnd = nullptr;
        const double d = kro::StrToDecimal(sz, &pEnd);
        EXPECT_EQ(d, std::strtod(sz, nullptr)) << sz;
        EXPECT_EQ(std::signbit(d), std::signbit(std::strtod(sz, nullptr))) << sz;
        EXPECT_EQ(pEnd, sz + std::strlen(sz)) << sz;
    }
}

class NumberTextConversion : public kro_test::EngineTest {};

TEST_F(NumberTextConversion, MatchesPrintfF) {
    std::mt19937_64 random(99);
    for (int i = 0; i < 20000; i++) {
        double d;
        if (i % 2) {
            const uint64_t nBits = random();
            std::memcpy(&d, &nBits, sizeof d);  // any bit pattern: huge, tiny, subnormal
            if (!std::isfinite(d)) continue;
        } else {
            // Values near the rounding edge of the sixth decimal.
            d = static_cast<double>(static_cast<int64_t>(random() % 20000001) - 10000000) / 16.0 / 1e5;
        }
        char szExpected[400];
        std::snprintf(szExpected, sizeof szExpected, "%f", d);
        char* sz = kro::NumberToText(d);
        ASSERT_NE(sz, nullptr);
        EXPECT_STREQ(sz, szExpected);
        EXPECT_EQ(kro::TextLength(sz), std::strlen(szExpected));
        kro::ReleaseText(sz);
    }
    const double kFixed[] = {-0.0, -1e-9, 0.0000005, 0.0000015, 2.5, 1e21, -1.7976931348623157e308,
                             4.9406564584124654e-324};
    for (double d : kFixed) {
        char szExpected[400];
        std::snprintf(szExpected, sizeof szExpected, "%f", d);
        char* sz = kro::NumberToText(d);
        ASSERT_NE(sz, nullptr);
        EXPECT_STREQ(sz, szExpected);
        kro::ReleaseText(sz);
    }
}

// What a strtol with a 32-bit long gives: the 64-bit conversion clamped. A "0x" with no hex
// digit after it is the number 0 followed by "x" (the longest text of the expected form);
// some C libraries read nothing there, so the reference says it itself.
long Reference32(const char* sz, const char** pEnd, int nBase) {
    char* pStop = nullptr;
    const long long n = std::strtoll(sz, &pStop, nBase);
    *pEnd = pStop;
    const char* p = sz;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) p++;
    if (*p == '+' || *p == '-') p++;
    if ((nBase == 0 || nBase == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && !std::isxdigit(static_cast<unsigned char>(p[2])))
        *pEnd = p + 1;
    return n > INT32_MAX ? INT32_MAX : n < INT32_MIN ? INT32_MIN : static_cast<long>(n);
}

TEST(IntegerConversion, MatchesStrtolOfA32BitLong) {
    const char* const kTexts[] = {"", " ", "+", "-", "0", "-0", "+0", "0x", "0X", "0xg", "0x-1", "-0x10",
                                  " \t\n+0x7fffffff", "0x80000000", "-0x80000000", "-0x80000001", "08",
                                  "0789", "00000000000000000000000000012", "999999999999999999999999",
                                  "-999999999999999999999999", "18446744073709551616", "z", "Zz9", "1_000",
                                  "\v\f\r42", "- 5", "0b101", "12e3"};
    const int kBases[] = {0, 2, 8, 10, 16, 36};
    for (const char* sz : kTexts) {
        for (int nBase : kBases) {
            SCOPED_TRACE(std::string("\"") + sz + "\" base " + std::to_string(nBase));
            const char* pEnd = nullptr;
            const char* pExpectedEnd = nullptr;
            EXPECT_EQ(kro::StrToLong32(sz, &pEnd, nBase), Reference32(sz, &pExpectedEnd, nBase));
            EXPECT_EQ(pEnd, pExpectedEnd);
        }
    }
    std::mt19937 random(5);
    const char kAlphabet[] = " +-0123456789abcdefxXAF";
    for (int i = 0; i < 20000; i++) {
        std::string s;
        const int n = static_cast<int>(random() % 14);
        for (int k = 0; k < n; k++) s += kAlphabet[random() % (sizeof kAlphabet - 1)];
        const char* pEnd = nullptr;
        const char* pExpectedEnd = nullptr;
        EXPECT_EQ(kro::StrToLong32(s.c_str(), &pEnd, 0), Reference32(s.c_str(), &pExpectedEnd, 0)) << s;
        EXPECT_EQ(pEnd, pExpectedEnd) << s;
    }
}

TEST(IntegerConversion, UnsignedNegatesWhatFitsAndSaturatesTheRest) {
    const struct {
        const char* sz;
        unsigned long nValue;
    } cases[] = {
        {"-1", 4294967295UL},          {"-4294967295", 1},
        {"-4294967296", 4294967295UL}, {"-99999999999999999999999", 4294967295UL},
        {"0x41", 65},                  {"0101", 65},
        {"0777", 511},                 {"0x", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sz);
        EXPECT_EQ(kro::StrToULong32(c.sz, nullptr, 0), c.nValue);
    }
}

}  // namespace
