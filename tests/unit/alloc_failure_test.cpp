// Whole runs under allocation failure: every allocation of a run is made to fail in
// turn, and each run must end cleanly with the error value, leaving no block behind.
#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "arena/arena.h"
#include "kro.h"
#include "unit_fixture.h"

namespace kro_test {
namespace {

struct Script {
    const char* szText;
    int nKind;  // of the result of an undisturbed run
    double dNumber;
    const char* szResult;  // text of a string result
    // Codes a stage above the arena puts in place of ERR_NO_MEMORY when it fails for
    // want of memory (the latest error wins).
    std::vector<int> replacing;
};

// A string literal whose buffer cannot be had is an invalid operation; an argument
// that cannot be evaluated is an invalid argument; a built-in whose registration
// failed is no function, so calling it is an invalid call.
const std::vector<int> kCallCodes = {ERR_FUNCTION_CALL, ERR_FUNCTION_ARG};
const Script kScripts[] = {
    {"x = 1", TK_NUMBER, 1, nullptr, {}},
    {"s = 'ab' + 'cd'; t = s + 1", TK_STRING, 0, "abcd1.000000", {ERR_OPERATION}},
    {"i = 0; while (i < 3) { i++ }", TK_NUMBER, 0, nullptr, {}},  // the final condition
    {"function f(a) { return a * 2 }\nx = f(3)", TK_NUMBER, 6, nullptr, kCallCodes},
    {"x = eval('2 + 3') + parseInt('7')", TK_NUMBER, 12, nullptr, kCallCodes},
};

void PrintTo(const Script& s, std::ostream* os) { *os << Printable(s.szText); }

// Far above the allocations of any script here, so a switch that never fires ends.
constexpr unsigned long kMaxAllocations = 5000;

class AllocFailureTest : public EngineTest, public ::testing::WithParamInterface<Script> {
protected:
    static bool IsExpected(const Value& v, const Script& s) {
        if (v.nKind != s.nKind) return false;
        if (v.nKind == TK_STRING) return v.szText && std::strcmp(v.szText, s.szResult) == 0;
        return v.dNumber == s.dNumber;
    }

    // One run with the n-th allocation failing (and all later ones when persistent).
    // Returns true when the run got through undisturbed.
    static bool RunFailing(const Script& s, unsigned long n, bool bPersistent) {
        Value v{};
        kro::ArenaFailAfter(n, bPersistent);
        KRO_InterpretMem(&v, s.szText);
        kro::ArenaFailAfter(0, false);
        EXPECT_EQ(0u, kro::ArenaBlockCount()) << "blocks left behind";
        const int nCode = KRO_GetError(nullptr, nullptr);
        if (nCode == 0) {
            EXPECT_TRUE(IsExpected(v, s)) << "kind " << v.nKind << ", number " << v.dNumber;
            return true;
        }
        const bool bReplaced =
            std::find(s.replacing.begin(), s.replacing.end(), nCode) != s.replacing.end();
        EXPECT_TRUE(nCode == ERR_NO_MEMORY || bReplaced) << "code " << nCode;
        EXPECT_EQ(TK_ERROR, v.nKind);
        EXPECT_EQ(0.0, v.dNumber);
        return false;
    }

    // The allocations of an undisturbed run, found without judging the failed runs;
    // 0 when the switch never lets the run through.
    static unsigned long CountAllocations(const Script& s) {
        for (unsigned long n = 1; n <= kMaxAllocations; ++n) {
            Value v{};
            kro::ArenaFailAfter(n, true);
            KRO_InterpretMem(&v, s.szText);
            kro::ArenaFailAfter(0, false);
            if (KRO_GetError(nullptr, nullptr) == 0) return n - 1;
        }
        return 0;
    }
};

// Persistent: from the n-th allocation on nothing succeeds. The first n at which the
// run gets through is one past its last allocation.
TEST_P(AllocFailureTest, FailingFromEveryAllocationOn) {
    const Script& s = GetParam();
    ASSERT_TRUE(RunFailing(s, 0, false)) << "the script fails without any failure";
    bool bThrough = false;
    for (unsigned long n = 1; n <= kMaxAllocations && !bThrough; ++n) {
        SCOPED_TRACE("persistent from allocation " + std::to_string(n));
        bThrough = RunFailing(s, n, true);
        if (HasFailure()) return;  // one broken step is enough to read
    }
    EXPECT_TRUE(bThrough) << "the switch never let the run through";
}

// Once only: each allocation of the run fails alone; the rest of the run may go on,
// but must still end in the error or in the undisturbed result.
TEST_P(AllocFailureTest, FailingOneAllocationAtATime) {
    const Script& s = GetParam();
    const unsigned long nAllocations = CountAllocations(s);
    ASSERT_GT(nAllocations, 0u);
    for (unsigned long n = 1; n <= nAllocations + 1; ++n) {
        SCOPED_TRACE("only allocation " + std::to_string(n));
        const bool bThrough = RunFailing(s, n, false);
        if (n == nAllocations + 1) {
            EXPECT_TRUE(bThrough);
        }
        if (HasFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Scripts, AllocFailureTest, ::testing::ValuesIn(kScripts));

}  // namespace
}  // namespace kro_test
