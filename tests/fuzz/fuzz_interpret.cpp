// fuzz_interpret.cpp - libFuzzer entry point: runs each input as a script with one host
// function and one host variable registered, then checks the result and the error state.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "arena/text.h"
#include "kro.h"
#include "statements/statements.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    // The script is a C string: it ends at the first NUL byte, if any.
    std::vector<char> script(pData, pData + nSize);
    script.push_back('\0');

    // Endless loops and runaway strings end as ordinary failures instead of timeouts.
    kro::g_nNodeBudget = 200000;
    kro::g_nMaxTextLength = 1 << 20;
    // KRO_FUZZ_PACKED in the environment: every node of every program is packed.
    static const bool bPacked = std::getenv("KRO_FUZZ_PACKED") != nullptr;
    if (bPacked) kro::g_nReadyTokenLimit = 0;

    // Registrations hold for one run only.
    g_dHostVar = 0;
    if (!KRO_AddExtrFunction("h", HostEcho)) Fail("registering h failed");
    if (!KRO_AddExtrVar("hv", HostVarGet, HostVarSet)) Fail("registering hv failed");

    Value result;
    memset(&result, 0, sizeof result);
    KRO_InterpretMem(&result, script.data());

    switch (result.nKind) {
        case TK_END:
        case TK_ERROR:
        case TK_NUMBER:
            break;
        case TK_STRING:
        case TK_REF:
            // The text of a result stays readable until the next entry-point call.
            if (result.szText != nullptr) (void)strlen(result.szText);
            break;
        default:
            Fail("the result has a kind a host never receives");
    }

    unsigned nLine = 0, nColumn = 0;
    int nCode = KRO_GetError(&nLine, &nColumn);

    char message[128];
    memset(message, 0, sizeof message);
    KRO_GetErrorStringEnglish(message);
    if (memchr(message, '\0', sizeof message) == nullptr) Fail("the error message is not terminated");
    if (strlen(message) >= KRO_ERROR_BUFFER_SIZE) Fail("the error message does not fit KRO_ERROR_BUFFER_SIZE");
    if ((nCode == ERR_OK) != (strcmp(message, "Ok") == 0)) Fail("\"Ok\" does not match error code 0");
    return 0;
}
