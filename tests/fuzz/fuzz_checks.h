// fuzz_checks.h - what both fuzz targets check after every input: the result a host receives
// is well formed, the error value comes exactly with a non-zero error code, the message
// agrees with the code, and a plain run afterwards still works.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sanitizer/allocator_interface.h>

#include "arena/arena.h"
#include "arena/text.h"
#include "eval/budget.h"
#include "kro.h"
#include "statements/statements.h"

namespace fuzz {

// KRO_FUZZ_LENIENT=1 turns a broken check into a note instead of an abort, so that a long
// exploration on a tree with known faults goes on; KRO_FUZZ_FINDINGS names a directory
// where each such input is saved. KRO_FUZZ_ONLY=tag is lenient about every check but the
// one of that tag (as the names of saved findings begin), to minimise one kind of finding
// with -minimize_crash. Crashes and sanitizer reports stop the run regardless.
inline const char* OnlyTag() {
    static const char* const sz = std::getenv("KRO_FUZZ_ONLY");
    return sz && *sz ? sz : nullptr;
}

inline bool Lenient() {
    static const bool bLenient = [] {
        const char* sz = std::getenv("KRO_FUZZ_LENIENT");
        return (sz && *sz && std::strcmp(sz, "0") != 0) || OnlyTag();
    }();
    return bLenient;
}

struct Input {
    const uint8_t* pData;
    size_t nSize;
};

// A target may add what it did during the input to the name of a saved finding, for sorting.
inline std::string& FindingDetail() {
    static std::string s;
    return s;
}

inline void SaveFinding(const char* szTag, const Input& in) {
    const char* szDir = std::getenv("KRO_FUZZ_FINDINGS");
    if (!szDir) return;
    // FNV-1a of the input names the file, so one input is saved once.
    uint64_t nHash = 1469598103934665603ull;
    for (size_t i = 0; i < in.nSize; i++) nHash = (nHash ^ in.pData[i]) * 1099511628211ull;
    char szPath[512];
    std::snprintf(szPath, sizeof szPath, "%s/%s%s-%016llx", szDir, szTag, FindingDetail().c_str(),
                  static_cast<unsigned long long>(nHash));
    if (FILE* f = std::fopen(szPath, "wb")) {
        std::fwrite(in.pData, 1, in.nSize, f);
        std::fclose(f);
    }
}

// szTag is a short name for file names; szWhy the explanation.
inline void Fail(const char* szTag, const char* szWhy, const Input& in) {
    if (Lenient() && !(OnlyTag() && std::strcmp(OnlyTag(), szTag) == 0)) {
        SaveFinding(szTag, in);
        return;
    }
    std::fprintf(stderr, "kro_fuzz: %s\n", szWhy);
    std::abort();
}

// The result of a run and the error state it left, checked as a host would read them.
inline void CheckOutcome(const Value& result, const Input& in) {
    switch (result.nKind) {
        case TK_END:
        case TK_ERROR:
        case TK_NUMBER: break;
        case TK_STRING:
        case TK_REF:
            // The text of a result stays readable until the next entry-point call.
            if (result.szText != nullptr) (void)std::strlen(result.szText);
            break;
        default: Fail("kind", "the result has a kind a host never receives", in);
    }

    // Everything a run allocated goes with it, registrations included; the sanitizer cannot
    // see a block the arena still tracks.
    if (kro::ArenaBlockCount() != 0) Fail("arena", "the run left blocks in the arena", in);

    unsigned nLine = 0, nColumn = 0;
    const int nCode = KRO_GetError(&nLine, &nColumn);

    char message[128];
    std::memset(message, 0x55, sizeof message);
    KRO_GetErrorStringEnglish(message);
    if (std::memchr(message, '\0', sizeof message) == nullptr)
        Fail("message", "the error message is not terminated", in);
    if (std::strlen(message) >= KRO_ERROR_BUFFER_SIZE)
        Fail("message", "the error message does not fit KRO_ERROR_BUFFER_SIZE", in);
    if ((nCode == ERR_OK) != (std::strcmp(message, "Ok") == 0))
        Fail("message", "\"Ok\" does not match error code 0", in);

    // A failure is never reported as success, and a value never comes with an error.
    if ((result.nKind == TK_ERROR) != (nCode != ERR_OK)) {
        Fail(nCode == ERR_OK ? "error-value-with-ok" : "value-with-error",
             nCode == ERR_OK ? "the result is the error value but the error code is 0"
                             : "the error code is not 0 but the result is not the error value",
             in);
    }
}

// The bytes an input may allocate in all, behind the work budget: what the budget does not
// pay for (a store copying a long string, the records a loop makes) still ends, so that a
// script that is legal and merely slow never runs for minutes and passes for a hang.
constexpr size_t kInputByteLimit = size_t(512) << 20;
inline size_t g_nInputBytes = 0;

inline void CountAllocation(const volatile void*, size_t nBytes) {
    g_nInputBytes += nBytes;
    // A budget of 1 ends the walk at its next step and every walk after it.
    if (g_nInputBytes > kInputByteLimit && kro::g_nWorkBudget) kro::g_nWorkBudget = 1;
}
inline void IgnoreRelease(const volatile void*) {}

// The work an input may do (eval/budget.h: a unit per step and per token, more for calls,
// texts by their bytes): enough for any loop a short script means to finish, some 20 000
// passes of a short one, while an endless one ends within about 0.2 s here, where the
// heaviest units found (a new, an eval, an element stepped in place) take under a
// microsecond each.
constexpr unsigned long long kInputWork = 200000;

// Limits that turn endless loops, runaway strings and endless copying into ordinary
// failures for one input; set again before every run.
inline void SetInputLimits(unsigned long long nWork = kInputWork) {
    static const bool bHooked = __sanitizer_install_malloc_and_free_hooks(CountAllocation, IgnoreRelease) != 0;
    if (!bHooked) {
        std::fprintf(stderr, "kro_fuzz: cannot watch allocations\n");
        std::abort();
    }
    g_nInputBytes = 0;
    kro::g_nWorkBudget = nWork;
    kro::g_nMaxTextLength = 1 << 20;
}

// After any input, with the host's registrations made again by pRegister, a plain script
// must give its right value: nothing an input did may outlive its run.
inline void CheckPlainRun(void (*pRegister)(), const Input& in) {
    SetInputLimits();
    pRegister();
    Value result;
    std::memset(&result, 0, sizeof result);
    KRO_InterpretMem(&result, "x = 2\nx * 21");
    const int nCode = KRO_GetError(nullptr, nullptr);
    if (result.nKind != TK_NUMBER || result.dNumber != 42 || nCode != ERR_OK)
        Fail("plain-run", "a plain run after the input did not give 42 with code 0", in);
    if (kro::ArenaBlockCount() != 0) Fail("arena", "the plain run left blocks in the arena", in);
}

}  // namespace fuzz
