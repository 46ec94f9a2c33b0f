// fuzz_host.cpp - libFuzzer entry point for a hostile host. The first bytes of an input
// choose how the host misbehaves, the rest is the script:
//
//   byte 0   setup flags (kSetup... below)
//   byte 1-2 allocation failure point, little endian (with kSetupFailAlloc)
//   byte 3   low 4 bits: number of action bytes; high 4 bits: actions per callback - 1
//   then     the action bytes, then the script
//
// Every callback (host functions, getters, setters, also those the library calls while a
// registration is made) carries out the next actions of the list, cycling through it. An
// action byte's low 4 bits choose what to do (Action below), its high 4 bits a parameter.
// After each input the checks of fuzz_checks.h apply.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#ifdef KRO_FUZZ_HOST_EXCEPTIONS
#include <stdexcept>
#endif

#include "arena/arena.h"
#include "fuzz_checks.h"
#include "kro.h"

namespace {

enum : uint8_t {
    kSetupIndexedNames = 1,        // dotted registrations whose index calls back (o[h()].x.y)
    kSetupRegisterTwice = 2,       // hv registered a second time: its setter is called
    kSetupFailAlloc = 4,           // the arena fails at the point of bytes 1-2
    kSetupFailPersistent = 8,      // ... and at every later allocation too
    kSetupActInRegistration = 16,  // callbacks during registrations misbehave as well
    kSetupFromFile = 32,           // the script runs through KRO_InterpretFile
    kSetupCallsOutside = 64,       // the callback exports are called between runs too
};

enum Action : uint8_t {
    kNothing,          // deliver nothing
    kNumber,           // deliver a number
    kEcho,             // deliver the first argument back, read as a host reads it
    kTwice,            // deliver two values, the last one wins
    kUnknownType,      // deliver with a Type outside 1 to 5
    kRaise,            // KRO_SetErrorNum with a code from kCodes
    kRaiseAndDeliver,  // raise, then deliver a number anyway
    kRunMem,           // nested KRO_InterpretMem
    kRunFile,          // nested KRO_InterpretFile
    kAddFunction,      // KRO_AddExtrFunction during the run (also with a null name or function)
    kAddVar,           // KRO_AddExtrVar during the run
    kBadParam,         // KRO_GetParam with stale, foreign or odd arguments
    kReadError,        // KRO_GetError and KRO_GetErrorStringEnglish in the middle of a run
    kOddString,        // deliver a null, long or odd string
    kThrow,            // throw a C++ exception (only with KRO_FUZZ_HOST_EXCEPTIONS)
    kReference,        // deliver with a reference Type (3 to 5)
};

const int kCodes[16] = {0, 1, 3, 4, 63, 64, 65, 66, 70, 71, 101, 151, 5001, -1, INT_MAX, INT_MIN};
const int kOddTypes[16] = {0, 6, 7, -1, 100, INT_MIN, INT_MAX, 0, 6, -2, 255, 256, 1 << 16, 8, -6, 9};
const char* const kNames[16] = {"late", "o.late", "o.a.late", "o[h()].x.y", "",   "h",     "hv", "f()",
                                "eval", "q.r",    "late.x.y", "o[hv].z",    "ro", "o.a.f", "1x", "o[1/0].w"};
const char* const kNestedScripts[8] = {"x = 1",       "h(1)",         "",         "1/0",
                                       "hv = hv + 1", "while (1) {}", "return 5", "o.a.f(2)"};

// The behaviour chosen by the input, and where the callbacks are in it.
struct Plan {
    const uint8_t* pActions = nullptr;
    size_t nActions = 0;
    size_t nPerCallback = 1;
    size_t nNext = 0;
    bool bActive = false;  // false: callbacks behave (the plain run, benign registrations)
    bool bRegistering = false;
};
Plan g_plan;

const fuzz::Input* g_pInput = nullptr;  // the input being run, for the checks inside callbacks
unsigned g_nActionsDone = 0;  // one bit per Action carried out, for sorting findings
ArgList g_hStale = nullptr;   // the handle of an earlier call, long gone
// The last text the library handed over (an argument, a setter's value). It must stay
// readable until the run ends, so every later callback of the run reads it again.
const char* g_szKept = nullptr;

void Keep(const char* szText) {
    if (szText) g_szKept = szText;
}
std::string g_sScriptFile;  // where the script goes for KRO_InterpretFile

int KRO_CALL HostFunction(int nArgs, ArgList pArgs);
int HostGetter();
int KRO_CALL HostSetter(int nType, const char* szText, double dNumber);

void ReadAllArguments(int nArgs, ArgList pArgs) {
    for (int i = 0; i < nArgs; i++) {
        const char* szText = nullptr;
        double dNumber = 0;
        const int nType = KRO_GetParam(i, &szText, &dNumber, pArgs);
        if (nType >= VT_STRING && nType <= VT_EXTFUNC && szText) Keep(szText);
    }
}

void DoBadParam(unsigned p, int nArgs, ArgList pArgs) {
    const char* szText = nullptr;
    double dNumber = 0;
    int nLocal = 0;
    switch (p & 7) {
        case 0: KRO_GetParam(0, &szText, &dNumber, g_hStale); break;
        case 1: KRO_GetParam(0, &szText, &dNumber, reinterpret_cast<ArgList>(&nLocal)); break;
        case 2: KRO_GetParam(0, &szText, &dNumber, reinterpret_cast<ArgList>(~uintptr_t(0))); break;
        case 3: KRO_GetParam(-1, &szText, &dNumber, pArgs); break;
        case 4: KRO_GetParam(nArgs, &szText, &dNumber, pArgs); break;
        case 5: KRO_GetParam(INT_MAX, nullptr, nullptr, pArgs); break;
        case 6: KRO_GetParam(INT_MIN, &szText, nullptr, pArgs); break;
        default: KRO_GetParam(0, nullptr, nullptr, pArgs); break;
    }
    // A text handed out must be readable, whatever the handle was.
    Keep(szText);
}

// Inside a callback every run is refused with the error value and ERR_BUSY, and every
// registration with 0.
void CheckRunRefused(const Value& nested) {
    if (nested.nKind != TK_ERROR || KRO_GetError(nullptr, nullptr) != ERR_BUSY)
        fuzz::Fail("reentry", "a run started from a callback was not refused with ERR_BUSY", *g_pInput);
}

void CheckRegistrationRefused(int nDone) {
    if (nDone != 0) fuzz::Fail("reentry", "a registration from a callback was accepted", *g_pInput);
}

void DoAction(uint8_t nByte, int nArgs, ArgList pArgs) {
    const unsigned p = nByte >> 4;
    Value nested;
    std::memset(&nested, 0x5A, sizeof nested);  // a kind no run gives
    g_nActionsDone |= 1u << (nByte & 15);
    switch (static_cast<Action>(nByte & 15)) {
        case kNothing: break;
        case kNumber: {
            double d = p;
            if (KRO_GetParam(0, nullptr, &d, pArgs) != VT_NUMBER) d = p;
            KRO_SetResult(nullptr, d, VT_NUMBER);
            break;
        }
        case kEcho: {
            ReadAllArguments(nArgs, pArgs);
            const char* szText = nullptr;
            double d = 0;
            const int nType = KRO_GetParam(0, &szText, &d, pArgs);
            Keep(szText);
            if (nType) KRO_SetResult(szText, d, nType);
            break;
        }
        case kTwice:
            if (p & 1) {
                KRO_SetResult("first", 0, VT_STRING);
                KRO_SetResult(nullptr, p, VT_NUMBER);
            } else {
                KRO_SetResult(nullptr, p, VT_NUMBER);
                KRO_SetResult("second", 0, VT_STRING);
            }
            break;
        case kUnknownType: KRO_SetResult("odd", p, kOddTypes[p]); break;
        case kRaise: KRO_SetErrorNum(kCodes[p]); break;
        case kRaiseAndDeliver:
            KRO_SetErrorNum(kCodes[p]);
            KRO_SetResult(nullptr, 7, VT_NUMBER);
            break;
        case kRunMem:
            KRO_InterpretMem(p & 8 ? nullptr : &nested, p & 1 ? nullptr : kNestedScripts[p >> 1 & 7]);
            if (!(p & 8)) CheckRunRefused(nested);
            break;
        case kRunFile: {
            const char* const aPaths[4] = {g_sScriptFile.c_str(), "/nonexistent/kro", "/", nullptr};
            KRO_InterpretFile(p & 8 ? nullptr : &nested, aPaths[p & 3]);
            if (!(p & 8)) CheckRunRefused(nested);
            break;
        }
        case kAddFunction: {
            int nDone;
            if (p == 14)
                nDone = KRO_AddExtrFunction(nullptr, HostFunction);
            else if (p == 15)
                nDone = KRO_AddExtrFunction("nf", nullptr);
            else
                nDone = KRO_AddExtrFunction(kNames[p], HostFunction);
            CheckRegistrationRefused(nDone);
            break;
        }
        case kAddVar:
            CheckRegistrationRefused(
                KRO_AddExtrVar(kNames[p], p & 1 ? nullptr : HostGetter, p & 2 ? nullptr : HostSetter));
            break;
        case kBadParam: DoBadParam(p, nArgs, pArgs); break;
        case kReadError: {
            unsigned nLine = 0, nColumn = 0;
            KRO_GetError(p & 1 ? nullptr : &nLine, p & 2 ? nullptr : &nColumn);
            char szMessage[KRO_ERROR_BUFFER_SIZE];
            KRO_GetErrorStringEnglish(p & 4 ? nullptr : szMessage);
            if (p & 4) KRO_GetErrorStringEnglish(szMessage);
            if (!std::memchr(szMessage, '\0', sizeof szMessage)) std::abort();
            break;
        }
        case kOddString: {
            if (p == 0) {
                KRO_SetResult(nullptr, 0, VT_STRING);
            } else {
                std::string s(p * 997, static_cast<char>('a' + p));
                s[p] = static_cast<char>(0x80 + p);  // bytes outside ASCII travel unchanged
                KRO_SetResult(s.c_str(), 0, VT_STRING);
            }
            break;
        }
        case kThrow:
#ifdef KRO_FUZZ_HOST_EXCEPTIONS
            if (p & 1) throw std::runtime_error("host failure");
            throw static_cast<int>(p);
#else
            break;
#endif
        case kReference: {
            const char* const aTexts[4] = {"h", "", "o", "0"};
            KRO_SetResult(aTexts[p & 3], 0, VT_FUNCTION + static_cast<int>(p >> 2) % 3);
            break;
        }
    }
}

void Act(int nArgs, ArgList pArgs) {
    if (g_szKept) (void)std::strlen(g_szKept);
    if (!g_plan.bActive || g_plan.nActions == 0) return;
    for (size_t i = 0; i < g_plan.nPerCallback; i++) {
        const uint8_t nByte = g_plan.pActions[g_plan.nNext++ % g_plan.nActions];
        DoAction(nByte, nArgs, pArgs);
        // KRO_FUZZ_TRACE=1 shows each action and the error code it left, to read a finding.
        static const bool bTrace = std::getenv("KRO_FUZZ_TRACE") != nullptr;
        if (bTrace)
            std::fprintf(stderr, "action %u,%u (args %d)%s: code %d\n", nByte & 15u, nByte >> 4u, nArgs,
                         g_plan.bRegistering ? " registering" : "", KRO_GetError(nullptr, nullptr));
    }
}

int KRO_CALL HostFunction(int nArgs, ArgList pArgs) {
    Act(nArgs, pArgs);
    g_hStale = pArgs;
    return 0;
}

int HostGetter() {
    KRO_SetResult(nullptr, 3, VT_NUMBER);  // a well-behaved getter delivers; Act may undo it
    Act(0, nullptr);
    return 0;
}

int KRO_CALL HostSetter(int nType, const char* szText, double /*dNumber*/) {
    if (nType == VT_STRING && szText) Keep(szText);
    Act(0, nullptr);
    return 0;
}

// The registrations before every run; their results are not checked, since an input may make
// them fail (allocation failure, a callback that raises).
void RegisterHost(uint8_t nSetup) {
    KRO_AddExtrFunction("h", HostFunction);
    KRO_AddExtrFunction("g", HostFunction);
    KRO_AddExtrVar("hv", HostGetter, HostSetter);
    KRO_AddExtrVar("ro", HostGetter, nullptr);
    KRO_AddExtrVar("wo", nullptr, HostSetter);
    KRO_AddExtrFunction("o.a.f", HostFunction);
    KRO_AddExtrFunction("nf", nullptr);  // a function without code, a variable without both
    KRO_AddExtrVar("nv", nullptr, nullptr);
    if (nSetup & kSetupIndexedNames) {
        KRO_AddExtrFunction("o[h()].x.y", HostFunction);
        KRO_AddExtrVar("o[hv].z", HostGetter, HostSetter);
        KRO_AddExtrFunction("o.a[g(1)].k", HostFunction);
    }
    if (nSetup & kSetupRegisterTwice) KRO_AddExtrVar("hv", HostGetter, HostSetter);
}

// What a host may do between runs with the exports meant for callbacks: nothing of it may
// reach the next run.
void CallOutsideCallbacks() {
    KRO_SetResult("outside", 1, VT_STRING);
    KRO_SetErrorNum(ERR_NO_MEMORY);
    const char* szText = nullptr;
    double dNumber = 0;
    if (KRO_GetParam(0, &szText, &dNumber, g_hStale) != 0 || szText)
        fuzz::Fail("outside", "KRO_GetParam outside a host function gave an argument", *g_pInput);
}

void RegisterPlainHost() {
    g_plan.bActive = false;
    RegisterHost(kSetupIndexedNames | kSetupRegisterTwice);
}

// The file holds the input's bytes as they are, NUL bytes included: a file is no C string.
bool WriteScriptFile(const uint8_t* pBytes, size_t nBytes) {
    if (g_sScriptFile.empty()) {
        const char* szDir = std::getenv("TMPDIR");
        g_sScriptFile =
            std::string(szDir && *szDir ? szDir : "/tmp") + "/kro_fuzz_host_" + std::to_string(getpid()) + ".kro";
    }
    FILE* f = std::fopen(g_sScriptFile.c_str(), "wb");
    if (!f) return false;
    const bool bOk = std::fwrite(pBytes, 1, nBytes, f) == nBytes;
    return std::fclose(f) == 0 && bOk;
}

// KRO_FUZZ_LENIENT also keeps nested runs out of registration callbacks, a fault known on
// trees that admit them, so that exploring such a tree does not stop there.
bool MayRunInRegistration() { return !fuzz::Lenient(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    const fuzz::Input in{pData, nSize};
    g_pInput = &in;
    if (nSize < 4) return -1;  // not an input of this target: not added to the corpus
    const uint8_t nSetup = pData[0];
    const unsigned long nFailAt = pData[1] | static_cast<unsigned long>(pData[2]) << 8;
    const size_t nActions = std::min<size_t>(pData[3] & 15, nSize - 4);
    g_plan = Plan();
    g_plan.pActions = pData + 4;
    g_plan.nActions = nActions;
    g_plan.nPerCallback = 1 + (pData[3] >> 4);
    g_hStale = nullptr;
    g_szKept = nullptr;
    g_nActionsDone = 0;

    // The script is a C string: it ends at the first NUL byte, if any.
    std::vector<char> script(pData + 4 + nActions, pData + nSize);
    script.push_back('\0');
    const bool bFromFile = (nSetup & kSetupFromFile) && WriteScriptFile(pData + 4 + nActions, nSize - 4 - nActions);

    // Less work than kro_fuzz: a host call, with the actions its callback carries out, costs
    // more than its units, and endless loops calling the host are what this target runs
    // into most.
    fuzz::SetInputLimits(60000);
    if (nSetup & kSetupFailAlloc) kro::ArenaFailAfter(nFailAt == 0 ? 1 : nFailAt, (nSetup & kSetupFailPersistent) != 0);

    if (nSetup & kSetupCallsOutside) CallOutsideCallbacks();
    g_plan.bActive = (nSetup & kSetupActInRegistration) != 0;
    g_plan.bRegistering = true;
    if (!MayRunInRegistration()) {
        // Without nested runs: drop those actions while registering.
        static std::vector<uint8_t> filtered;
        filtered.assign(g_plan.pActions, g_plan.pActions + nActions);
        for (uint8_t& b : filtered)
            if ((b & 15) == kRunMem || (b & 15) == kRunFile) b = kNothing;
        g_plan.pActions = filtered.data();
        RegisterHost(nSetup);
        g_plan.pActions = pData + 4;
    } else {
        RegisterHost(nSetup);
    }
    g_plan.bRegistering = false;
    if (nSetup & kSetupCallsOutside) CallOutsideCallbacks();
    g_plan.bActive = true;

    Value result;
    std::memset(&result, 0xA5, sizeof result);
    if (bFromFile)
        KRO_InterpretFile(&result, g_sScriptFile.c_str());
    else
        KRO_InterpretMem(&result, script.data());
    kro::ArenaFailAfter(0, false);
    g_szKept = nullptr;  // its run is over

    if (fuzz::Lenient()) {
        char szDetail[32];
        std::snprintf(szDetail, sizeof szDetail, "-s%02x-a%04x", nSetup, g_nActionsDone);
        fuzz::FindingDetail() = szDetail;
    }
    fuzz::CheckOutcome(result, in);
    fuzz::CheckPlainRun(RegisterPlainHost, in);
    return 0;
}
