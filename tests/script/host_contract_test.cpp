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
        // Names no script can write: a number, a blank, a byte outside names, a bracket
        // without its partner, an empty index or member, a call.
        {".", ERR_VAR_NAME}, {".a", ERR_VAR_NAME}, {"a b", ERR_VAR_NAME}, {"1a", ERR_VAR_NAME},
        {"007", ERR_VAR_NAME}, {"4294967296", ERR_VAR_NAME}, {"a[", ERR_VAR_NAME}, {"a]", ERR_VAR_NAME},
        {"[0]", ERR_VAR_NAME}, {"ro[", ERR_VAR_NAME}, {"ro.[0]", ERR_VAR_NAME}, {"ro[]", ERR_VAR_NAME},
        {"ro[1,2]", ERR_VAR_NAME}, {"ro.", ERR_VAR_NAME}, {"a\\b", ERR_VAR_NAME}, {"a$", ERR_VAR_NAME},
        {"r\xc3\xb6", ERR_VAR_NAME}, {"a\tb", ERR_VAR_NAME}, {"a-b", ERR_VAR_NAME}, {"ro.x(", ERR_VAR_NAME},
        {"m.t.f()", ERR_ASSIGN_FUNCTION},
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

// A refused name registers nothing and touches nothing: "a.b[" once gave a a second
// member "b" that hid the first, "m.t.f()" made m and m.t before it failed.
TEST(Registration, RefusedNamesTouchNothing) {
    const char* const names[] = {"a.b[", "a.b.", "a.b]", "a.b x", "m.t.f()", "m.t[", "m.t.f x"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        ASSERT_EQ(KRO_AddExtrFunction("a.b.twice", Twice), 1);
        EXPECT_EQ(KRO_AddExtrFunction(name, Twice), 0);
        EXPECT_EQ(KRO_AddExtrVar(name, GetOne, nullptr), 0);
        // (Bounded: a second member "b" made the first loop endless.)
        CheckScript("n = 0\nfor (k in a) {\nn = n + 1\nif (n > 9) break\n}\n"
                    "for (k in a.b) {\nn = n + 10\nif (n > 99) break\n}\na.b.twice(n)",
                    Num(22));
        CheckScript("m", Num(0));
    }
}

// Every name a script can write stays a name a host can register, with its members
// made on the way: its own, after a '.', in an index of any kind, or the number of an
// object new makes.
TEST(Registration, NamesScriptsCanWriteAreAccepted) {
    const struct {
        const char* name;
        const char* script;
    } cases[] = {
        {"_x9", "_x9(1)"}, {"m.t.f", "m.t.f(1)"}, {"m.t.B_2", "m.t['B_2'](1)"},
        {"m.t[0]", "m.t.0(1)"}, {"m.t.1", "m.t[1](1)"}, {"m.t['x y']", "k = 'x y'; m.t[k](1)"},
        {"m.t[2 + 3]", "m.t[5](1)"}, {"m.t[\"]\"]", "k = ']'; m.t[k](1)"}, {"new", "new(1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(KRO_AddExtrFunction("m.t.g", Twice), 1);
        ASSERT_EQ(KRO_AddExtrFunction(c.name, Twice), 1);
        CheckScript(c.script, Num(2));
    }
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

// A string for an even argument, the number itself for an odd one.
int KRO_CALL Alternate(int, ArgList pArgs) {
    double d = 0;
    KRO_GetParam(0, nullptr, &d, pArgs);
    const int n = static_cast<int>(d);
    const std::string text = "s" + std::to_string(n);
    if (n % 2)
        KRO_SetResult(nullptr, d, VT_NUMBER);
    else
        KRO_SetResult(text.c_str(), 0, VT_STRING);
    return 0;
}

// Each result is the script's own once the call returns: the next call, whatever it
// delivers, neither changes nor frees the one before.
TEST(TextLifetimes, ResultsOutliveTheNextCall) {
    KRO_AddExtrFunction("alt", Alternate);
    CheckScript("a = alt(0)\nb = alt(1)\nc = alt(2)\nd = alt(2)\nt = ''\n"
                "for (i = 0; i < 5; i++) t = t + alt(i)\na + b + c + d + t",
                Str("s01.000000s2s2s01.000000s23.000000s4"));
    KRO_AddExtrFunction("alt", Alternate);  // registrations last one run
    CheckScript("var r\nr[0] = alt(4)\nr[1] = alt(3)\nr[2] = alt(6)\nr[0] + r[1] + r[2]", Str("s43.000000s6"));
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
