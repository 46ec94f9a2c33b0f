// The arena and its failure switch, reference-counted texts, and the number conversions
// every operator shares (32-bit conversions, "%f" texts, saturated integer parsing,
// decimal-only float parsing).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "arena/text.h"
#include "eval/eval.h"
#include "unit_fixture.h"

namespace kro_test {
namespace {

using namespace kro;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

class ArenaTest : public EngineTest {};

TEST_F(ArenaTest, FreeReleasesOnlyWhatItTracks) {
    void* pOld = ArenaAlloc(8);
    void* pMiddle = ArenaAlloc(16);
    void* pNew = ArenaAlloc(32);
    ASSERT_TRUE(pOld && pMiddle && pNew);
    EXPECT_EQ(3u, ArenaBlockCount());

    ArenaFree(pNew);  // the latest block
    EXPECT_EQ(2u, ArenaBlockCount());
    ArenaFree(pNew);  // twice: nothing
    ArenaFree(nullptr);
    EXPECT_EQ(2u, ArenaBlockCount());
    ArenaFree(pMiddle);  // one further down the list
    ArenaFree(pOld);
    EXPECT_EQ(0u, ArenaBlockCount());

    // A block the arena never handed out stays the caller's (a sanitizer reports a
    // double free below if the arena released it).
    char* pForeign = static_cast<char*>(std::malloc(4));
    ASSERT_NE(nullptr, pForeign);
    std::memcpy(pForeign, "abc", 4);
    void* pKept = ArenaAlloc(4);
    ArenaFree(pForeign);
    EXPECT_EQ(1u, ArenaBlockCount());
    EXPECT_STREQ("abc", pForeign);
    std::free(pForeign);
    ArenaFree(pKept);
}

TEST_F(ArenaTest, ReleaseAllEmptiesTheArena) {
    ArenaReleaseAll();  // on an empty arena
    EXPECT_EQ(0u, ArenaBlockCount());
    for (int i = 0; i < 100; ++i) ASSERT_NE(nullptr, ArenaAlloc(static_cast<size_t>(i) + 1));
    void* pTracked = std::malloc(64);
    ASSERT_NE(nullptr, pTracked);
    EXPECT_EQ(1, ArenaTrack(pTracked));  // released with the rest (a leak checker sees it)
    EXPECT_EQ(101u, ArenaBlockCount());
    ArenaReleaseAll();
    EXPECT_EQ(0u, ArenaBlockCount());
    ArenaReleaseAll();
    EXPECT_EQ(0u, ArenaBlockCount());
}

// A small run is released by the slots it filled, a large one by a scan of the table;
// either way every block goes once and no slot keeps one (a sanitizer reports a block
// freed twice or lost). Freed slots are filled again on the way.
TEST_F(ArenaTest, ReleaseAllFreesEveryBlockOnceAtAnySize) {
    for (int nBlocks : {1, 10, 40, 63, 64, 65, 100, 300}) {
        std::vector<void*> blocks;
        for (int i = 0; i < nBlocks; ++i) blocks.push_back(ArenaAlloc(static_cast<size_t>(i % 7) * 8 + 1));
        for (size_t i = 0; i < blocks.size(); i += 3) ArenaFree(blocks[i]);
        for (int i = 0; i < nBlocks / 3; ++i) blocks.push_back(ArenaAlloc(24));
        for (void* p : blocks) ASSERT_NE(nullptr, p);
        ArenaReleaseAll();
        EXPECT_EQ(0u, ArenaBlockCount()) << nBlocks;
        // With one block live, a stale pointer is looked up in the table: none is found.
        void* pFresh = ArenaAlloc(8);
        ASSERT_NE(nullptr, pFresh);
        for (void* p : blocks)
            if (p != pFresh) ArenaFree(p);
        EXPECT_EQ(1u, ArenaBlockCount()) << nBlocks;
        ArenaFree(pFresh);
        EXPECT_EQ(0u, ArenaBlockCount()) << nBlocks;
    }
}

TEST_F(ArenaTest, FailureRecordsNoMemoryOnTheCurrentLine) {
    g_nCurrentLine = 7;
    ArenaFailAfter(1, false);
    EXPECT_EQ(nullptr, ArenaAlloc(16));
    EXPECT_EQ(ERR_NO_MEMORY, g_nErrorCode);
    EXPECT_EQ(7u, g_nErrorLine);
    EXPECT_EQ(kNone, g_nErrorColumn);
    EXPECT_EQ(0u, ArenaBlockCount());
    EXPECT_NE(nullptr, ArenaAlloc(16));  // once only
}

TEST_F(ArenaTest, FailureSwitchCountsFromNow) {
    ASSERT_NE(nullptr, ArenaAlloc(1));  // allocations before the switch do not count
    ArenaFailAfter(3, true);
    EXPECT_NE(nullptr, ArenaAlloc(1));
    EXPECT_NE(nullptr, ArenaAlloc(1));
    EXPECT_EQ(nullptr, ArenaAlloc(1));
    EXPECT_EQ(nullptr, ArenaAlloc(1));  // persistent
    ArenaFailAfter(0, false);
    EXPECT_NE(nullptr, ArenaAlloc(1));

    ArenaFailAfter(2, false);
    EXPECT_NE(nullptr, ArenaAlloc(1));
    EXPECT_EQ(nullptr, ArenaAlloc(1));
    EXPECT_NE(nullptr, ArenaAlloc(1));
    EXPECT_EQ(6u, ArenaBlockCount());
}

TEST_F(ArenaTest, TextsLiveUntilTheirLastReference) {
    char* sz = NewText("abcdef", 3);
    ASSERT_NE(nullptr, sz);
    EXPECT_STREQ("abc", sz);
    EXPECT_EQ(3u, TextLength(sz));
    const size_t nBlocks = ArenaBlockCount();
    EXPECT_GE(nBlocks, 1u);

    EXPECT_EQ(sz, RetainText(sz));
    ReleaseText(sz);
    EXPECT_EQ(nBlocks, ArenaBlockCount());  // one holder is left
    EXPECT_STREQ("abc", sz);
    ReleaseText(sz);
    EXPECT_EQ(0u, ArenaBlockCount());

    EXPECT_EQ(nullptr, RetainText(nullptr));
    ReleaseText(nullptr);

    char* szCopy = DuplicateText("hello");
    ASSERT_NE(nullptr, szCopy);
    EXPECT_STREQ("hello", szCopy);
    EXPECT_EQ(5u, TextLength(szCopy));
    char* szRoom = NewText(nullptr, 5);  // room to fill, terminated
    ASSERT_NE(nullptr, szRoom);
    EXPECT_EQ('\0', szRoom[5]);
    ReleaseText(szCopy);
    ReleaseText(szRoom);
    EXPECT_EQ(0u, ArenaBlockCount());

    ArenaFailAfter(1, false);
    EXPECT_EQ(nullptr, NewText("x", 1));
    EXPECT_EQ(ERR_NO_MEMORY, g_nErrorCode);
}

TEST(ConvertTest, ToUint32AndToInt32) {
    const struct {
        double d;
        uint32_t nUnsigned;
        int32_t nSigned;
    } cases[] = {
        {0, 0, 0},
        {-0.5, 0, 0},
        {1.9, 1, 1},
        {-1, 4294967295u, -1},
        {-7.9, 4294967289u, -7},
        {2147483647.9, 2147483647u, 2147483647},
        {2147483648.0, 2147483648u, INT32_MIN},  // beyond the signed range
        {3e9, 3000000000u, INT32_MIN},
        {4294967295.9, 4294967295u, INT32_MIN},
        {4294967296.0, 0, INT32_MIN},
        {1e300, 0, INT32_MIN},
        {-2147483648.9, 2147483648u, INT32_MIN},  // truncates into the range
        {-2147483649.0, 2147483648u, INT32_MIN},
        {-1e300, 2147483648u, INT32_MIN},
        {kInf, 0, INT32_MIN},
        {-kInf, 2147483648u, INT32_MIN},
        {kNan, 0, INT32_MIN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.nUnsigned, ToUint32(c.d)) << c.d;
        EXPECT_EQ(c.nSigned, ToInt32(c.d)) << c.d;
    }
}

class NumberTextTest : public EngineTest {};

TEST_F(NumberTextTest, FixedNotationProducedWhole) {
    char szHuge[400];
    std::snprintf(szHuge, sizeof szHuge, "%f", 1e308);
    char szMax[400];
    std::snprintf(szMax, sizeof szMax, "%f", -1.7976931348623157e308);
    const struct {
        double d;
        std::string sText;
    } cases[] = {
        {5, "5.000000"},   {-0.25, "-0.250000"}, {0, "0.000000"},
        {1e-7, "0.000000"}, {kInf, "inf"},        {-kInf, "-inf"},
        {kNan, "nan"},     {1e308, szHuge},      {-1.7976931348623157e308, szMax},
    };
    ASSERT_EQ(316u, std::strlen(szHuge));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sText);
        char* sz = NumberToText(c.d);
        ASSERT_NE(nullptr, sz);
        EXPECT_EQ(c.sText, sz);
        EXPECT_EQ(c.sText.size(), TextLength(sz));
        ReleaseText(sz);
    }
    EXPECT_EQ(0u, ArenaBlockCount());
}

TEST(ConvertTest, IntegerParsingSaturatesAt32Bits) {
    const struct {
        const char* sz;
        int nBase;
        long nValue;
        size_t nUsed;
    } cases[] = {
        {"2147483647", 0, 2147483647L, 10},
        {"2147483648", 0, 2147483647L, 10},
        {"99999999999999999999x", 10, 2147483647L, 20},
        {"-2147483648", 0, -2147483647L - 1, 11},
        {"-2147483649", 0, -2147483647L - 1, 11},
        {"0xFFFFFFFF", 0, 2147483647L, 10},
        {"0x1A", 0, 26, 4},
        {"010", 0, 8, 3},
        {"010", 10, 10, 3},
        {" -7px", 0, -7, 3},
        {"px", 0, 0, 0},
        {"", 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sz);
        const char* pEnd = nullptr;
        EXPECT_EQ(c.nValue, StrToLong32(c.sz, &pEnd, c.nBase));
        EXPECT_EQ(c.sz + c.nUsed, pEnd);
    }
    const struct {
        const char* sz;
        unsigned long nValue;
    } unsignedCases[] = {
        {"4294967295", 4294967295UL},
        {"4294967296", 4294967295UL},
        {"0x100000000", 4294967295UL},
        {"0777", 511},
    };
    for (const auto& c : unsignedCases) {
        SCOPED_TRACE(c.sz);
        const char* pEnd = nullptr;
        EXPECT_EQ(c.nValue, StrToULong32(c.sz, &pEnd, 0));
        EXPECT_EQ(c.sz + std::strlen(c.sz), pEnd);
    }
}

TEST(ConvertTest, DecimalParsingOnly) {
    const struct {
        const char* sz;
        double d;
        size_t nUsed;  // 0: nothing converted (the value then does not count)
    } cases[] = {
        {"3.5abc", 3.5, 3},
        {"  -2.5e-1x", -0.25, 9},
        {".5", 0.5, 2},
        {"1e", 1, 1},
        {"1e+", 1, 1},
        {"1e400", kInf, 5},  // the library's overflow value
        {"0x1p3", 0, 1},     // no hexadecimal floats: only the "0"
        {"0X1A", 0, 1},
        {"inf", 0, 0},
        {"-inf", 0, 0},
        {"INFINITY", 0, 0},
        {"nan", 0, 0},
        {"NaN(1)", 0, 0},
        {".", 0, 0},
        {"", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sz);
        const char* pEnd = nullptr;
        const double d = StrToDecimal(c.sz, &pEnd);
        EXPECT_EQ(c.sz + c.nUsed, pEnd);
        if (c.nUsed) {
            EXPECT_EQ(c.d, d);
        }
    }
}

}  // namespace
}  // namespace kro_test
