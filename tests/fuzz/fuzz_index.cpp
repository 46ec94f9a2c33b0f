// fuzz_index.cpp - libFuzzer entry point: runs each input as a script twice, with the
// name indexes and with every lookup a search from the list's head, and fails on any
// difference in the result, the error code, line, column or message.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "arena/text.h"
#include "fuzz_checks.h"
#include "eval/eval.h"
#include "kro.h"
#include "statements/statements.h"
#include "vars/index.h"

namespace {

struct Outcome {
    int nKind;
    double dNumber;
    bool bText;
    std::string text;
    int nCode;
    unsigned nLine;
    unsigned nColumn;
    std::string message;
};

Outcome Run(const char* szScript, bool bLinear) {
    kro::g_bLinearLookups = bLinear;
    // Endless loops, runaway strings and loops copying long texts end as ordinary failures
    // instead of timeouts; the work budget is kept small because a linear search makes a
    // long loop over an array slow (the search is quadratic in the passes).
    fuzz::SetInputLimits(20000);
    Value v;
    memset(&v, 0, sizeof v);
    KRO_InterpretMem(&v, szScript);
    Outcome o{v.nKind, v.dNumber, v.szText != nullptr, v.szText ? v.szText : "", 0, 0, 0, ""};
    o.nCode = KRO_GetError(&o.nLine, &o.nColumn);
    char message[KRO_ERROR_BUFFER_SIZE];
    memset(message, 0, sizeof message);
    KRO_GetErrorStringEnglish(message);
    o.message = message;
    kro::g_bLinearLookups = false;
    return o;
}

bool Same(const Outcome& a, const Outcome& b) {
    const bool bNumbers = a.dNumber == b.dNumber || (a.dNumber != a.dNumber && b.dNumber != b.dNumber);
    // A run that ends well leaves no position of interest.
    const bool bPlaces = a.nCode == 0 || (a.nLine == b.nLine && a.nColumn == b.nColumn);
    return a.nKind == b.nKind && bNumbers && a.bText == b.bText && a.text == b.text && a.nCode == b.nCode &&
           bPlaces && a.message == b.message;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    // The script is a C string: it ends at the first NUL byte, if any.
    std::vector<char> script(pData, pData + nSize);
    script.push_back('\0');
    // Objects are numbered over the process: both runs number theirs alike.
    const uint32_t nObjects = kro::nNewObjectCounter;
    const Outcome indexed = Run(script.data(), false);
    kro::nNewObjectCounter = nObjects;
    const Outcome linear = Run(script.data(), true);
    if (!Same(indexed, linear)) {
        fprintf(stderr, "kro_fuzz_index: indexed kind %d number %g code %d (%s), linear kind %d number %g code %d (%s)\n",
                indexed.nKind, indexed.dNumber, indexed.nCode, indexed.message.c_str(), linear.nKind,
                linear.dNumber, linear.nCode, linear.message.c_str());
        abort();
    }
    return 0;
}
