// Inputs the fuzz targets found, replayed the way a host runs them. Whatever the script or
// the host does, a run ends with the error value exactly when the error code is not 0, and
// a plain run afterwards gives its right value. The inputs are also kept, in the targets'
// own format, under tests/fuzz/regressions/.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kro.h"

namespace fuzz_findings {
namespace {

// What the host functions h and g do when the script calls them.
enum class Host {
    kPlain,            // deliver nothing
    kUnknownType,      // deliver with Type 0
    kRaiseAndDeliver,  // raise 101, then deliver 7 anyway
    kClearError,       // KRO_SetErrorNum(0): wipe whatever error was recorded before
};
Host g_host = Host::kPlain;

int KRO_CALL HostFunction(int /*nArgs*/, ArgList /*pArgs*/) {
    switch (g_host) {
        case Host::kPlain: break;
        case Host::kUnknownType: KRO_SetResult("x", 1, 0); break;
        case Host::kRaiseAndDeliver:
            KRO_SetErrorNum(ERR_DIVIDE_BY_ZERO);
            KRO_SetResult(nullptr, 7, VT_NUMBER);
            break;
        case Host::kClearError: KRO_SetErrorNum(0); break;
    }
    return 0;
}

struct Finding {
    const char* szName;  // after the fault
    Host host;
    const char* szScript;
};

void PrintTo(const Finding& f, std::ostream* os) { *os << f.szName; }

// The inputs as found, cut down to what shows the fault.
const Finding kFindings[] = {
    {"DefinitionsOnly", Host::kPlain, "function O(t)"},
    {"DefinitionsOnlyUnfinishedComment", Host::kPlain, "function Oj()\no.b = o/* +"},
    {"ConstructorWithMemberParameter", Host::kPlain, "function P(this.) {}\no = new P(1)"},
    {"TopLevelReturnOfFailedMember", Host::kPlain, "return this.{"},
    {"TopLevelReturnOfFailedSum", Host::kPlain, "x = 1\nreturn this.y + x"},
    {"UnknownResultType", Host::kUnknownType, "x = h() + 1"},
    {"TopLevelReturnOfRaisedResult", Host::kRaiseAndDeliver, "return h(1)"},
    {"ErrorClearedByHostAfterFailedArgument", Host::kClearError, "x = h(1) + g(2 2)"},
};

class FuzzFinding : public testing::TestWithParam<Finding> {};

TEST_P(FuzzFinding, ErrorValueExactlyWithErrorCodeAndNextRunWorks) {
    const Finding& f = GetParam();
    g_host = f.host;
    ASSERT_EQ(KRO_AddExtrFunction("h", HostFunction), 1);
    ASSERT_EQ(KRO_AddExtrFunction("g", HostFunction), 1);
    Value v{};
    KRO_InterpretMem(&v, f.szScript);
    const int nCode = KRO_GetError(nullptr, nullptr);
    char szMessage[KRO_ERROR_BUFFER_SIZE] = {};
    KRO_GetErrorStringEnglish(szMessage);
    EXPECT_EQ(v.nKind == TK_ERROR, nCode != ERR_OK) << "kind " << v.nKind << ", code " << nCode << ": " << szMessage;

    g_host = Host::kPlain;
    ASSERT_EQ(KRO_AddExtrFunction("h", HostFunction), 1);
    Value next{};
    KRO_InterpretMem(&next, "x = 2\nx * 21");
    EXPECT_EQ(next.nKind, TK_NUMBER);
    EXPECT_EQ(next.dNumber, 42);
    EXPECT_EQ(KRO_GetError(nullptr, nullptr), ERR_OK);
}

INSTANTIATE_TEST_SUITE_P(Found, FuzzFinding, testing::ValuesIn(kFindings),
                         [](const testing::TestParamInfo<Finding>& info) { return std::string(info.param.szName); });

}  // namespace
}  // namespace fuzz_findings
