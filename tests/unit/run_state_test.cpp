// What a run leaves behind for the next one: nothing but the error state, the current
// line and the counter that names objects made by new. Every run, however it ended, hands
// the next one the state the first run of the process found, so a host that runs for
// ever never meets a limit its runs use up together (the creation serials of records).
#include <cstdint>
#include <ostream>

#include "eval/eval.h"
#include "host/extension.h"
#include "host/interpret.h"
#include "kro.h"
#include "host/run_state.h"
#include "statements/statements.h"
#include "unit_fixture.h"
#include "vars/vars.h"

namespace kro_test {
namespace {

// The run-scoped state that can be seen from outside its files.
struct RunState {
    uint64_t nNextSerial;
    size_t nBlocks;
    const void* pGlobals;
    const void* pThisStack;
    kro::FrameMark frame;
    kro::CompileMark compiled;
    size_t nOperands;
    size_t nHostArgs;
    int nCallbackKind;
    const void* pCallbackText;
    const void* pCurrentArgs;
    const void* hCurrentArgs;
    int nCallbackDepth;
    bool bNestingExhausted;
    bool bNested;  // a level of nesting is still entered

    bool operator==(const RunState& o) const {
        return nNextSerial == o.nNextSerial && nBlocks == o.nBlocks && pGlobals == o.pGlobals &&
               pThisStack == o.pThisStack && frame.pChunk == o.frame.pChunk && frame.nUsed == o.frame.nUsed &&
               compiled.pNewest == o.compiled.pNewest && compiled.nDefinitions == o.compiled.nDefinitions &&
               nOperands == o.nOperands && nHostArgs == o.nHostArgs && nCallbackKind == o.nCallbackKind && pCallbackText == o.pCallbackText &&
               pCurrentArgs == o.pCurrentArgs && hCurrentArgs == o.hCurrentArgs &&
               nCallbackDepth == o.nCallbackDepth && bNestingExhausted == o.bNestingExhausted && bNested == o.bNested;
    }
};

std::ostream& operator<<(std::ostream& os, const RunState& s) {
    return os << "serial " << s.nNextSerial << ", blocks " << s.nBlocks << ", globals " << s.pGlobals << ", this "
              << s.pThisStack << ", frame " << s.frame.pChunk << "/" << s.frame.nUsed << ", newest node "
              << s.compiled.pNewest << ", definitions " << s.compiled.nDefinitions << ", operands " << s.nOperands
              << ", host arguments " << s.nHostArgs << ", callback result kind " << s.nCallbackKind << ", current args " << s.pCurrentArgs << "/"
              << s.hCurrentArgs << ", callback depth " << s.nCallbackDepth << ", nesting exhausted "
              << s.bNestingExhausted << ", nested " << s.bNested;
}

RunState Capture() {
    return {kro::NextVariableSerial(),
            kro::ArenaBlockCount(),
            kro::g_pGlobalVars,
            kro::g_pThisStack,
            kro::MarkFrame(),
            kro::MarkCompiler(),
            kro::g_Run.Operands.nCount,
            kro::HostArgTop(),
            kro::g_CallbackResult.nKind,
            kro::g_CallbackResult.szText,
            kro::g_Run.pCurrentArgs,
            kro::g_Run.hCurrentArgs,
            kro::g_Run.nCallbackDepth,
            kro::g_Run.bNestingExhausted,
            kro::NestingHasRoom()};
}

int KRO_CALL HostFails(int, ArgList) {
    KRO_SetResult("left", 0, VT_STRING);
    KRO_SetErrorNum(5001);
    return 0;
}

struct Case {
    const char* szScript;
    bool bSerialsUsedUp;  // the run starts where a process's life of records would end
    int nCode;
};

const Case kCases[] = {
    {"function P(v) { this.v = v }\nfunction f(a) { var o = new P(a); o.w = a; return o.v + f.arguments[0] }\n"
     "t = 0\nfor (i = 0; i < 300; i++) t += f(i)\np = new P(1)\nfor (k in p) t += eval('p[k]')\nt",
     false, 0},
    {"function f(a) { f.x = a; f[a] = a; return a }\nt = 0\nfor (i = 0; i < 300; i++) t += f(i)\nt", true, 0},
    {"function f(a) { return eval('g(a) + 1') }\nfunction g(b) { var o; o.m = b; return h(b, 2, 3) + 1 }\nf(1)", false, 5001},
    {"function r(n) { var o; o.n = n; return r(n + 1) }\nr(0)", false, ERR_NESTING},
    {"function P() { this.q = k(1) }\nx = new P()", true, ERR_FUNCTION_CALL},
    {"x = (1 + ", false, ERR_OPERATION},
};

class RunStateTest : public EngineTest {};

TEST_F(RunStateTest, EveryRunStartsFromTheSameState) {
    Value v{};
    KRO_InterpretMem(&v, "x = 1");
    const RunState initial = Capture();
    EXPECT_EQ(initial.nNextSerial, 1u);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.szScript);
        for (int nRun = 1; nRun <= 2; nRun++) {
            SCOPED_TRACE(nRun);
            if (c.bSerialsUsedUp) kro::SetNextVariableSerial(kro::Variable::kMaxSerial);
            KRO_AddExtrFunction("h", HostFails);
            KRO_InterpretMem(&v, c.szScript);
            EXPECT_EQ(KRO_GetError(nullptr, nullptr), c.nCode);
            EXPECT_EQ(Capture(), initial);
        }
    }
}

}  // namespace
}  // namespace kro_test
