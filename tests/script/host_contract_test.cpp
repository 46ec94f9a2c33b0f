// What kro.h promises a host beyond the signatures: why a registration gives 0, the
// way to a one-level namespace, how long texts live, and the workarounds it offers for
// what the nine functions cannot do.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "run_script.h"

namespace host_contract_test {

using namespace kro_script;

int KRO_CALL Twice(int, ArgList pArgs) {
    double d = 0;
    KRO_GetParam(0, nullptr, &d, pArgs);
    KRO_SetResult(nullptr, 2 * d, VT_NUMBER);
    return 0;
}
int GetOne() {
    KRO_SetResult(nullptr, 1, VT_NUMBER);
    return 0;
}

TEST(Registration, RefusalsAndTheirCodes) {
    const struct {
        const char* name;
        int code;  // -1: the error state is left as it was
    } cases[] = {
        {nullptr, -1}, {"", ERR_OPERATION}, {"f()", ERR_ASSIGN_FUNCTION}, {"app.log", ERR_VAR_NAME},
        {"x.", ERR_VAR_NAME}, {"a..b", ERR_VAR_NAME}, {"ro", ERR_EXT_READ_ONLY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        for (int bVariable = 0; bVariable < 2; bVariable++) {
            CheckScript("1", Num(1));  // code 0, and no registration left over
            ASSERT_EQ(KRO_AddExtrVar("ro", GetOne, nullptr), 1);
            KRO_SetErrorNum(5555);
            EXPECT_EQ(bVariable ? KRO_AddExtrVar(c.name, GetOne, nullptr) : KRO_AddExtrFunction(c.name, Twice), 0);
            EXPECT_EQ(KRO_GetError(nullptr, nullptr), c.code < 0 ? 5555 : c.code);
        }
    }
    CheckScript("1", Num(1));
}

TEST(Registration, OneLevelNamespaceAfterATwoLevelName) {
    ASSERT_EQ(KRO_AddExtrFunction("app.io.twice", Twice), 1);
    ASSERT_EQ(KRO_AddExtrFunction("app.twice", Twice), 1);
    CheckScript("app.twice(2) * 10 + app.io.twice(3)", Num(46));
}

std::string g_firstSeen;
const char* g_kept = nullptr;
const char* g_numberText = "unwritten";
int KRO_CALL Keep(int, ArgList pArgs) {
    KRO_GetParam(0, &g_kept, nullptr, pArgs);
    g_firstSeen = g_kept ? g_kept : "(null)";
    return 0;
}
int KRO_CALL NumberText(int, ArgList pArgs) {
    g_numberText = "unwritten";
    EXPECT_EQ(KRO_GetParam(0, &g_numberText, nullptr, pArgs), VT_NUMBER);
    return 0;
}
int KRO_CALL StillKept(int, ArgList) {
    KRO_SetResult(g_kept && g_firstSeen == g_kept ? "kept" : "lost", 0, VT_STRING);
    return 0;
}
int KRO_CALL FromTemporary(int, ArgList) {
    char buffer[8] = "temp";
    KRO_SetResult(buffer, 0, VT_STRING);
    std::memset(buffer, 'x', sizeof buffer - 1);
    return 0;
}

TEST(TextLifetimes, AsTheHeaderStates) {
    KRO_AddExtrFunction("keep", Keep);
    KRO_AddExtrFunction("still", StillKept);
    KRO_AddExtrFunction("num", NumberText);
    KRO_AddExtrFunction("temp", FromTemporary);
    // The argument text outlives the variable it came from; a number comes without text.
    CheckScript("s = 'ab' + 'cd'\nkeep(s)\ns = 'zz' + 'yy'\nq = 'x' + 1\nnum(4)\ntemp() + still()",
                Str("tempkept"));
    EXPECT_EQ(g_firstSeen, "abcd");
    EXPECT_EQ(g_numberText, nullptr);

    // A string result stays readable across the calls that are not entry points.
    Value v{};
    KRO_InterpretMem(&v, "'res' + 'ult'");
    ASSERT_EQ(v.nKind, TK_STRING);
    KRO_SetErrorNum(1);
    KRO_GetError(nullptr, nullptr);
    char message[KRO_ERROR_BUFFER_SIZE];
    KRO_GetErrorStringEnglish(message);
    EXPECT_EQ(KRO_AddExtrFunction("x", Twice), 1);
    EXPECT_STREQ(v.szText, "result");
    // Every other result has a null text.
    for (const char* script : {"1.5", "", "1 / 0", "function f() { return }\nf()"}) {
        SCOPED_TRACE(script);
        Value w{};
        w.szText = message;
        KRO_InterpretMem(&w, script);
        EXPECT_EQ(w.szText, nullptr);
    }
}

int g_ticks = 0;
int KRO_CALL Tick(int, ArgList) {
    if (++g_ticks == 5) KRO_SetErrorNum(5100);
    return 0;
}
int GetRunning() {
    if (++g_ticks == 5) KRO_SetErrorNum(5101);
    KRO_SetResult(nullptr, 1, VT_NUMBER);
    return 0;
}

TEST(Workarounds, StopALoopFromACallbackAndCallAScriptFunction) {
    g_ticks = 0;
    KRO_AddExtrFunction("tick", Tick);
    CheckScript("i = 0\nwhile (1) { tick(); i++ }", Err(5100, 2));
    EXPECT_EQ(g_ticks, 5);
    g_ticks = 0;
    KRO_AddExtrVar("running", GetRunning, nullptr);
    CheckScript("i = 0\nwhile (running)\n  i++", Err(5101, 2));
    EXPECT_EQ(g_ticks, 5);
    CheckScript("function f(n) {\n  return n * 2\n}\nf(3)", Num(6));
}

}  // namespace host_contract_test
