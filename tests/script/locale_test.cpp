// Numbers and their texts under a host locale whose decimal point is ',' (GUI toolkits set
// one by themselves): scripts compute and print exactly as in the C locale, and the
// library leaves the host's locale as it found it, during the run as well as after.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "run_script.h"

namespace locale_test {

using namespace kro_script;

class CommaLocale : public ::testing::Test {
protected:
    void SetUp() override {
        m_saved = std::setlocale(LC_ALL, nullptr);
        const char* name = std::setlocale(LC_ALL, "de_DE.UTF-8");
        if (!name) GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
        m_host = name;
#ifdef __EMSCRIPTEN__
        // Its C library takes any name and keeps '.' (EmscriptenLocale below).
        if (std::string(std::localeconv()->decimal_point) != ",") GTEST_SKIP() << "no locale has a ',' point";
#endif
        // Without a ',' point the test would prove nothing.
        ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    }
    void TearDown() override { std::setlocale(LC_ALL, m_saved.c_str()); }

    std::string m_saved;
    std::string m_host;
};

TEST_F(CommaLocale, ScriptsComputeAndPrintAsInTheCLocale) {
    const Case cases[] = {
        {"0.5e1", Num(5)},
        {"2.5e-10 * 1e10", Num(2.5)},
        {"1.25 + .5", Num(1.75)},
        {"123456789012345678.5", Num(123456789012345678.5)},
        {"parseFloat('1.5e-3') * 1000", Num(1.5)},
        {"parseFloat(' -2.75x')", Num(-2.75)},
        {"parseFloat('1,5')", Num(1)},
        {"parseFloat('1e400')", Str("NaN")},
        {"parseInt(' 0x1F') + parseInt('-017')", Num(16)},
        {"'x' + 2.5", Str("x2.500000")},
        {"-0.25 + '|' + 1e21", Str("-0.250000|1000000000000000000000.000000")},
        {"s = ''; s += 1 / 3", Str("0.333333")},
        {"'x' + 2.5 == 'x2.500000'", Num(1)},
        {"'a' + 0.5 < 'a' + 0.75", Num(1)},
        {"2.5e0 < 2.25e1", Num(1)},
        {"eval('0.5e1 + 0.125')", Num(5.125)},
    };
    CheckAll(cases);
}

std::string g_seenText;
double g_seenNumber = 0;
std::string g_localeInCallback;

int KRO_CALL Inspect(int nArgs, ArgList pArgs) {
    const char* text = nullptr;
    EXPECT_EQ(nArgs, 2);
    EXPECT_EQ(KRO_GetParam(0, &text, nullptr, pArgs), VT_STRING);
    g_seenText = text ? text : "(null)";
    EXPECT_EQ(KRO_GetParam(1, nullptr, &g_seenNumber, pArgs), VT_NUMBER);
    g_localeInCallback = std::setlocale(LC_ALL, nullptr);
    KRO_SetResult(nullptr, 1, VT_NUMBER);
    return 0;
}

TEST_F(CommaLocale, HostSeesPointTextsAndKeepsItsLocale) {
    g_localeInCallback.clear();
    ASSERT_EQ(KRO_AddExtrFunction("inspect", Inspect), 1);
    CheckScript("inspect('v' + 0.25, 0.25e1)", Num(1));
    EXPECT_EQ(g_seenText, "v0.250000");
    EXPECT_EQ(g_seenNumber, 2.5);
    EXPECT_EQ(g_localeInCallback, m_host);
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), m_host);
    EXPECT_STREQ(std::localeconv()->decimal_point, ",");
}

#ifdef __EMSCRIPTEN__
// Under Emscripten the library's numbers and texts go through snprintf and strtod, sound
// only while its C library has no locales: whatever locale a host names, '.' stays the
// decimal point of both.
TEST(EmscriptenLocale, DecimalPointStaysAPoint) {
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    EXPECT_STREQ(std::localeconv()->decimal_point, ".");
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", 1.25);
    EXPECT_STREQ(text, "1.25");
    EXPECT_EQ(std::strtod("1.25", nullptr), 1.25);
    std::setlocale(LC_ALL, saved.c_str());
    ExpectOutcome(RunMem("x = 0.5e1 + '|' + 1.25"), Str("5.000000|1.250000"));
}
#endif

}  // namespace locale_test
