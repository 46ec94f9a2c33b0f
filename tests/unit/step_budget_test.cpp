// The work budget test hosts set (the fuzz targets): once spent it stays spent for every
// later walk, so that code which goes on calling after the budget ran out cannot run on
// without limit; and a pass of a loop pays for the work of its expressions, not only for
// its steps, the same on the compiled and the reference path.
#include <cstring>
#include <string>

#include "eval/budget.h"
#include "eval/compiled.h"
#include "eval/eval.h"
#include "kro.h"
#include "statements/statements.h"
#include "unit_fixture.h"

namespace kro_test {
namespace {

class StepBudget : public EngineTest {
protected:
    void TearDown() override {
        kro::g_nWorkBudget = 0;
        kro::g_bReferenceEval = m_bReference;
        kro::g_bCompileAtFirstRun = false;
        kro::g_nReadyTokenLimit = m_nReadyTokens;
        EngineTest::TearDown();
    }
    const bool m_bReference = kro::g_bReferenceEval;
    const size_t m_nReadyTokens = kro::g_nReadyTokenLimit;
};

// After the budget runs out, both operands of the sum still call f at every level on the
// way back: 2^40 calls unless each of them ends at its first step.
TEST_F(StepBudget, StaysSpentForCallsMadeAfterIt) {
    kro::g_nWorkBudget = 1000;
    Value v;
    std::memset(&v, 0, sizeof v);
    KRO_InterpretMem(&v, "function f(n) {\nif (n > 40) return 0\nreturn f(n + 1) + f(n + 1)\n}\nf(0)");
    EXPECT_EQ(v.nKind, TK_ERROR);
    EXPECT_EQ(KRO_GetError(nullptr, nullptr), kro::kErrorBudget);
    EXPECT_EQ(kro::g_nWorkBudget, 1u);

    // A later run under the same budget ends at its first step too, until the host sets it again.
    KRO_InterpretMem(&v, "x = 1");
    EXPECT_EQ(v.nKind, TK_ERROR);
    EXPECT_EQ(KRO_GetError(nullptr, nullptr), kro::kErrorBudget);
}

double g_dPasses = 0;
int HostGet() {
    KRO_SetResult(nullptr, g_dPasses, VT_NUMBER);
    return 1;
}
int KRO_CALL HostSet(int, const char*, double d) {
    g_dPasses = d;
    return 1;
}

std::string Repeat(const char* szItem, const char* szJoin, int n) {
    std::string s = szItem;
    for (int i = 1; i < n; i++) s = s + szJoin + szItem;
    return s;
}

// Endless loops whose every pass is heavy: each ends after as many passes as the budget
// pays for at the least a pass costs, not after a pass per few steps. The setter of
// "passes" sees every pass; both paths, and packed nodes, stop at the same pass, with the
// same line.
TEST_F(StepBudget, PaysForTheWorkOfEachPass) {
    constexpr unsigned long long kBudget = 100000;
    struct Row {
        std::string script;
        double dMaxPasses;  // the budget over the least a pass costs
    };
    // Texts of 16 KiB: "s" of 'x', "d" of digits.
    const std::string texts = "s = \"x\"\nfor (i = 0; i < 14; i++) s = s + s\nt = s + \"\"\nd = \"1\"\n"
                              "for (i = 0; i < 14; i++) d = d + d\n";
    const Row rows[] = {
        // 60 operators on elements (the machine), on numbers (the compiled steps).
        {"var a\na[0] = 1\na[1] = 2\nwhile (1) {\npasses = passes + 1\nx = " + Repeat("a[1]", "+", 31) + "\n}",
         kBudget / 61.0},
        {"n = 1\nwhile (1) {\npasses = passes + 1\nx = " + Repeat("n", "*", 31) + "\n}", kBudget / 61.0},
        // The same with every node in one block of steps (the host variable only stored).
        {"n = 1\nk = 0\nwhile (1) {\nk = k + 1\npasses = k + 0\nx = " + Repeat("n", "*", 31) + "\n}",
         kBudget / 78.0},
        // Every comparison and every parse reads 16 KiB.
        {texts + "while (1) {\npasses = passes + 1\nx = s == t\n}", kBudget / 1024.0},
        {texts + "while (1) {\npasses = passes + 1\nx = parseFloat(d)\n}", kBudget / 1024.0},
        // Each eval compiles its text of 200 bytes.
        {"e = \"" + Repeat("1", "+", 100) + "\"\nwhile (1) {\npasses = passes + 1\nx = eval(e)\n}",
         kBudget / 200.0},
        // Calls and objects.
        {"function f() {}\nwhile (1) {\npasses = passes + 1\nx = " + Repeat("f()", "+", 10) + "\n}",
         kBudget / 50.0},
        {"function O() {}\nwhile (1) {\npasses = passes + 1\nx = " + Repeat("new O()", "+", 10) + "\n}",
         kBudget / 50.0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.script.substr(r.script.rfind("while")));
        // The compiled steps, the postfix machine alone, and every node packed.
        double dPasses[3];
        unsigned nLine[3];
        // The names of objects made by new, which a sum concatenates, are numbered for the
        // life of the process: every run starts from the same number.
        const uint32_t nCounter = kro::nNewObjectCounter;
        for (const int nMode : {0, 1, 2}) {
            kro::nNewObjectCounter = nCounter;
            kro::g_bReferenceEval = nMode == 1;
            kro::g_bCompileAtFirstRun = true;
            kro::g_nReadyTokenLimit = nMode == 2 ? 0 : m_nReadyTokens;
            kro::g_nWorkBudget = kBudget;
            g_dPasses = 0;
            ASSERT_TRUE(KRO_AddExtrVar("passes", HostGet, HostSet));
            Value v;
            KRO_InterpretMem(&v, r.script.c_str());
            EXPECT_EQ(KRO_GetError(&nLine[nMode], nullptr), kro::kErrorBudget);
            dPasses[nMode] = g_dPasses;
        }
        EXPECT_GT(dPasses[0], 0);
        EXPECT_LE(dPasses[0], r.dMaxPasses);
        EXPECT_EQ(dPasses[0], dPasses[1]);
        EXPECT_EQ(nLine[0], nLine[1]);
        EXPECT_EQ(dPasses[0], dPasses[2]) << "packed";
        EXPECT_EQ(nLine[0], nLine[2]) << "packed";
    }
}

int g_nReads = 0;
int HostCount() {
    g_nReads++;
    KRO_SetResult(nullptr, 0, VT_NUMBER);
    return 1;
}

// An element stepped in place resolves its path twice, so each level of nested steps
// doubles the evaluations of the indexes inside it: 2^24 reads of the host variable z
// within one statement, unless a spent budget stops evaluating indexes (9999), the same
// on both paths.
TEST_F(StepBudget, StopsNestedIndexesWithinAStatement) {
    std::string e = "0";
    for (int i = 0; i < 24; i++) e = "++a[z + " + e + "]";
    const std::string script = "var a\na[0] = 0\nx = " + e;
    int nReads[2];
    for (const bool bReference : {false, true}) {
        kro::g_bReferenceEval = bReference;
        kro::g_nWorkBudget = 100000;
        g_nReads = 0;
        ASSERT_TRUE(KRO_AddExtrVar("z", HostCount, nullptr));
        Value v;
        KRO_InterpretMem(&v, script.c_str());
        EXPECT_EQ(KRO_GetError(nullptr, nullptr), kro::kErrorBudget);
        nReads[bReference] = g_nReads;
    }
    EXPECT_GT(nReads[0], 1000);
    EXPECT_LT(nReads[0], 100000);
    EXPECT_EQ(nReads[0], nReads[1]);
}

}  // namespace
}  // namespace kro_test
