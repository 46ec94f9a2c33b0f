// fuzz_interpret.cpp - libFuzzer entry point: runs each input as a script with one host
// function and one host variable registered, then checks the result, the error state and
// a plain run after it (fuzz_checks.h).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_checks.h"
#include "kro.h"

namespace {

// What the script last assigned to "hv"; reset before every run so that an input
// behaves the same whatever ran before it.
double g_dHostVar = 0;

void Fail(const char* szWhy) {
    fprintf(stderr, "kro_fuzz: %s\n", szWhy);
    abort();
}

// h(x): hands its first argument back, or nothing when called without one.
int KRO_CALL HostEcho(int /*nArgs*/, ArgList pArgs) {
    const char* szText = nullptr;
    double dNumber = 0;
    int nType = KRO_GetParam(0, &szText, &dNumber, pArgs);
    if (nType == VT_NUMBER) {
        KRO_SetResult(nullptr, dNumber, VT_NUMBER);
    } else if (nType >= VT_STRING && nType <= VT_EXTFUNC) {
        if (szText == nullptr) Fail("KRO_GetParam gave no text for a string or reference argument");
        KRO_SetResult(szText, 0, VT_STRING);
    }
    return 1;
}

int HostVarGet() {
    KRO_SetResult(nullptr, g_dHostVar, VT_NUMBER);
    return 1;
}

// hv accepts numbers; a string is refused with a host error code, references are ignored.
int KRO_CALL HostVarSet(int nType, const char* szText, double dNumber) {
    if (nType == VT_NUMBER) {
        g_dHostVar = dNumber;
    } else if (nType == VT_STRING) {
        if (szText != nullptr) (void)strlen(szText);  // the text must be readable during the call
        KRO_SetErrorNum(5001);
    }
    return 1;
}

// Registrations hold for one run only.
void RegisterHost() {
    g_dHostVar = 0;
    if (!KRO_AddExtrFunction("h", HostEcho)) Fail("registering h failed");
    if (!KRO_AddExtrVar("hv", HostVarGet, HostVarSet)) Fail("registering hv failed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    const fuzz::Input in{pData, nSize};
    // The script is a C string: it ends at the first NUL byte, if any.
    std::vector<char> script(pData, pData + nSize);
    script.push_back('\0');

    fuzz::SetInputLimits();
    RegisterHost();
    // KRO_FUZZ_PACKED in the environment: every node of every program is packed.
    static const bool bPacked = std::getenv("KRO_FUZZ_PACKED") != nullptr;
    if (bPacked) kro::g_nReadyTokenLimit = 0;

    Value result;
    memset(&result, 0, sizeof result);
    KRO_InterpretMem(&result, script.data());
    fuzz::CheckOutcome(result, in);
    fuzz::CheckPlainRun(RegisterHost, in);
    return 0;
}
