// Decimal conversion gives what the C library's strtod gives for every plain decimal
// text, whichever way it is computed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "eval/eval.h"

namespace {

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
}

}  // namespace
