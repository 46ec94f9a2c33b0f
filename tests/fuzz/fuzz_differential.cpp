// fuzz_differential.cpp - libFuzzer entry point: runs each input twice, once with the
// compiled expressions and the calls' shortcuts (arguments on a stack, parameters in
// frame records, call objects made when reached) and once with the postfix machine
// alone, every call building its records and, for light inputs, every lookup searching
// its list from the head, with the same host function and host
// variable registered, and aborts on any difference in the result, the error state or
// what the host saw.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "arena/text.h"
#include "eval/compiled.h"
#include "eval/eval.h"
#include "fuzz_checks.h"
#include "host/extension.h"
#include "kro.h"
#include "statements/statements.h"
#include "vars/index.h"

namespace {

double g_dHostVar = 0;
// Every callback and what it was given, in order.
std::string g_Log;

void LogNumber(double d) {
    char buf[64];
    if (std::isnan(d))
        std::snprintf(buf, sizeof buf, "nan");
    else
        std::snprintf(buf, sizeof buf, "%a", d);  // exact, sign of zero included
    g_Log += buf;
}

void LogText(const char* sz) {
    g_Log += sz ? "'" : "null";
    if (sz) {
        g_Log += sz;
        g_Log += "'";
    }
}

// h(x, ...): logs its arguments and hands the first one back.
int KRO_CALL HostEcho(int nArgs, ArgList pArgs) {
    g_Log += "h(" + std::to_string(nArgs);
    int nFirst = 0;
    const char* szFirst = nullptr;
    double dFirst = 0;
    for (int i = 0; i < nArgs && i < 4; i++) {
        const char* szText = nullptr;
        double dNumber = 0;
        const int nType = KRO_GetParam(i, &szText, &dNumber, pArgs);
        g_Log += "," + std::to_string(nType) + ":";
        LogNumber(dNumber);
        g_Log += ":";
        LogText(nType >= VT_STRING && nType <= VT_EXTFUNC ? szText : nullptr);
        if (i == 0) {
            nFirst = nType;
            szFirst = szText;
            dFirst = dNumber;
        }
    }
    g_Log += ")\n";
    if (nArgs > 0 && nFirst == VT_NUMBER)
        KRO_SetResult(nullptr, dFirst, VT_NUMBER);
    else if (nArgs > 0 && nFirst >= VT_STRING && nFirst <= VT_EXTFUNC && szFirst)
        KRO_SetResult(szFirst, 0, VT_STRING);
    return 1;
}

int HostVarGet() {
    g_Log += "get\n";
    KRO_SetResult(nullptr, g_dHostVar, VT_NUMBER);
    return 1;
}

int KRO_CALL HostVarSet(int nType, const char* szText, double dNumber) {
    g_Log += "set(" + std::to_string(nType) + ":";
    LogNumber(dNumber);
    g_Log += ":";
    LogText(szText);
    g_Log += ")\n";
    if (nType == VT_NUMBER)
        g_dHostVar = dNumber;
    else if (nType == VT_STRING)
        KRO_SetErrorNum(5001);
    return 1;
}

struct Outcome {
    int nKind = 0;
    double dNumber = 0;
    std::string text;
    int nCode = 0;
    unsigned nLine = 0;
    unsigned nColumn = 0;
    std::string message;
    std::string log;
    // The run met the bytes this target allows an input, which stops it at its next step.
    // The two paths allocate differently, so they may stop at different steps: such runs
    // are not compared.
    bool bCutShort = false;
    unsigned long long nWork = 0;  // the units of the work budget the run spent
};

// Inputs whose fast run took at most this much work are also run with every lookup searching
// its list from the head; in heavier ones a list long enough to matter makes that reference
// quadratic, which kro_fuzz_index, with a budget this small, covers instead.
constexpr unsigned long long kLinearLookupWork = 20000;

Outcome Run(const char* szScript, bool bReference, bool bLinear = false) {
    // A run's error state starts on the line the run before it ended on: an empty run
    // first makes that the same for both.
    Value empty;
    KRO_InterpretMem(&empty, "");
    kro::g_bReferenceEval = bReference;
    kro::g_bReferenceCalls = bReference;
    kro::g_bLinearLookups = bLinear;
    // Endless loops, runaway strings and loops copying long texts end as ordinary failures.
    fuzz::SetInputLimits();
    g_dHostVar = 0;
    g_Log.clear();
    if (!KRO_AddExtrFunction("h", HostEcho) || !KRO_AddExtrVar("hv", HostVarGet, HostVarSet)) abort();
    Value result;
    std::memset(&result, 0, sizeof result);
    KRO_InterpretMem(&result, szScript);
    Outcome o;
    o.nKind = result.nKind;
    o.dNumber = result.dNumber;
    if (result.szText) o.text = result.szText;
    o.nCode = KRO_GetError(&o.nLine, &o.nColumn);
    char message[KRO_ERROR_BUFFER_SIZE + 1];
    std::memset(message, 0, sizeof message);
    KRO_GetErrorStringEnglish(message);
    o.message = message;
    o.log = g_Log;
    o.bCutShort = fuzz::g_nInputBytes > fuzz::kInputByteLimit;
    o.nWork = fuzz::kInputWork - kro::g_nWorkBudget;
    return o;
}

bool SameNumber(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void Differ(const char* szWhat, const std::string& a, const std::string& b) {
    std::fprintf(stderr, "fuzz_differential: the %s differs\n  compiled:  %s\n  reference: %s\n", szWhat, a.c_str(),
                 b.c_str());
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    std::vector<char> script(pData, pData + nSize);
    script.push_back('\0');
    // Objects made by new are numbered for the life of the process: both runs start
    // from the same number.
    const uint32_t nCounter = kro::nNewObjectCounter;
    // Half the inputs have their forms made at a node's first run, so that lines which
    // run once meet them too; the other half as a plain host gets them.
    kro::g_bCompileAtFirstRun = (nSize & 1) == 0;
    const Outcome a = Run(script.data(), false);
    kro::nNewObjectCounter = nCounter;
    // The reference: the postfix machine alone, every call with its call object, and for
    // light inputs every lookup from the list's head.
    const Outcome b = Run(script.data(), true, a.nWork <= kLinearLookupWork);
    kro::g_bReferenceEval = false;
    kro::g_bReferenceCalls = false;
    kro::g_bLinearLookups = false;
    if (a.bCutShort || b.bCutShort) return 0;
    if (a.nKind != b.nKind) Differ("result kind", std::to_string(a.nKind), std::to_string(b.nKind));
    if (!SameNumber(a.dNumber, b.dNumber)) {
        char x[64], y[64];
        std::snprintf(x, sizeof x, "%a", a.dNumber);
        std::snprintf(y, sizeof y, "%a", b.dNumber);
        Differ("result number", x, y);
    }
    if (a.text != b.text) Differ("result text", a.text, b.text);
    if (a.nCode != b.nCode) Differ("error code", std::to_string(a.nCode), std::to_string(b.nCode));
    // With code 0 the line and column carry no meaning: they are whatever the reset found.
    if (a.nCode != ERR_OK && a.nLine != b.nLine)
        Differ("error line", std::to_string(a.nLine), std::to_string(b.nLine));
    if (a.nCode != ERR_OK && a.nColumn != b.nColumn)
        Differ("error column", std::to_string(a.nColumn), std::to_string(b.nColumn));
    if (a.message != b.message) Differ("error message", a.message, b.message);
    if (a.log != b.log) Differ("host-call log", a.log, b.log);
    return 0;
}
