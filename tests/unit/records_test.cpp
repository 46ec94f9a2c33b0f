// Variable records: a run that uses up the creation serials, which tell a call's own
// member records from older ones, still releases nothing it does not own.
#include <cstdint>

#include "kro.h"
#include "unit_fixture.h"
#include "vars/vars.h"

namespace kro_test {
namespace {

class RecordsTest : public EngineTest {};

TEST_F(RecordsTest, CallsReleaseOnlyTheirOwnOnceSerialsRunOut) {
    // The call object and the arguments get members in every call; a global object
    // passed in keeps its own.
    const char* szScript =
        "function A() { this.k = 2 }\n"
        "function f(n, o) {\n f.x = n\n f[1] = n\n o.m = n\n return f.x + f.arguments.length + o.k\n}\n"
        "function h(h) {\n h.q = 1\n return h.k\n}\n"
        "g = new A()\nt = 0\nfor (i = 0; i < 50; i++) t += f(i, g) + h(g)\nt + g.m + g.q + g.k";
    const uint64_t nSaved = kro::NextVariableSerial();
    for (uint64_t nStart : {nSaved, kro::Variable::kMaxSerial - 200, kro::Variable::kMaxSerial}) {
        SCOPED_TRACE(nStart);
        kro::SetNextVariableSerial(nStart);
        Value v{};
        KRO_InterpretMem(&v, szScript);
        EXPECT_EQ(KRO_GetError(nullptr, nullptr), 0);
        EXPECT_EQ(v.nKind, TK_NUMBER);
        // Members added through a parameter are not g's; g keeps its own.
        EXPECT_EQ(v.dNumber, 1225 + 50 * 4 + 50 * 2 + 2);
    }
    kro::SetNextVariableSerial(nSaved);
}

}  // namespace
}  // namespace kro_test
