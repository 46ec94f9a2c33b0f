// The step budget test hosts set (the fuzz targets): once spent it stays spent for every
// later walk, so that code which goes on calling after the budget ran out cannot run on
// without limit.
#include <cstring>

#include "kro.h"
#include "statements/statements.h"
#include "unit_fixture.h"

namespace kro_test {
namespace {

class StepBudget : public EngineTest {
protected:
    void TearDown() override {
        kro::g_nNodeBudget = 0;
        EngineTest::TearDown();
    }
};

// After the budget runs out, both operands of the sum still call f at every level on the
// way back: 2^40 calls unless each of them ends at its first step.
TEST_F(StepBudget, StaysSpentForCallsMadeAfterIt) {
    kro::g_nNodeBudget = 1000;
    Value v;
    std::memset(&v, 0, sizeof v);
    KRO_InterpretMem(&v, "function f(n) {\nif (n > 40) return 0\nreturn f(n + 1) + f(n + 1)\n}\nf(0)");
    EXPECT_EQ(v.nKind, TK_ERROR);
    EXPECT_EQ(KRO_GetError(nullptr, nullptr), kro::kErrorBudget);
    EXPECT_EQ(kro::g_nNodeBudget, 1u);

    // A later run under the same budget ends at its first step too, until the host sets it again.
    KRO_InterpretMem(&v, "x = 1");
    EXPECT_EQ(v.nKind, TK_ERROR);
    EXPECT_EQ(KRO_GetError(nullptr, nullptr), kro::kErrorBudget);
}

}  // namespace
}  // namespace kro_test
