// kro_web.cpp - the WebAssembly module's side of its JavaScript interface: the host
// functions write and print, a run with its outcome kept for JavaScript to read, plain
// accessors for what a JavaScript host function receives and delivers, and the throw that
// carries a JavaScript host function's exception into the library. Everything goes
// through the public header only.
#include <emscripten.h>

#include <cstdio>

#include "kro.h"

namespace {
struct JavaScriptException {};
}  // namespace

extern "C" {

// Text written by write and print goes to JavaScript at once, so that it interleaves
// with what JavaScript host functions write.
EM_JS(void, KroWebEmit, (const char* szText), { Module["kroEmit"](UTF8ToString(szText)); });

// Each argument as KRO_exe's write prints it: numbers with "%f" ("nan" for any NaN),
// everything else as its text.
static void WriteArguments(int nArgs, ArgList pArgs) {
    char szNumber[320];  // the longest "%f" of a double, with sign and point
    for (int i = 0; i < nArgs; i++) {
        const char* szText = nullptr;
        double dNumber = 0;
        if (KRO_GetParam(i, &szText, &dNumber, pArgs) == VT_NUMBER) {
            if (dNumber != dNumber)
                KroWebEmit("nan");
            else {
                std::snprintf(szNumber, sizeof szNumber, "%f", dNumber);
                KroWebEmit(szNumber);
            }
        } else
            KroWebEmit(szText ? szText : "");
    }
}

static int KRO_CALL HostWrite(int nArgs, ArgList pArgs) {
    WriteArguments(nArgs, pArgs);
    return 0;
}

static int KRO_CALL HostPrint(int nArgs, ArgList pArgs) {
    WriteArguments(nArgs, pArgs);
    KroWebEmit("\n");
    return 0;
}

// Registers write and print for the next run; 0 when a registration failed.
EMSCRIPTEN_KEEPALIVE int KroWebAddOutput() {
    return KRO_AddExtrFunction("write", HostWrite) && KRO_AddExtrFunction("print", HostPrint);
}

// The last run's value, read field by field.
static Value g_Result;

EMSCRIPTEN_KEEPALIVE void KroWebRun(const char* szScript) { KRO_InterpretMem(&g_Result, szScript); }
EMSCRIPTEN_KEEPALIVE int KroWebResultKind() { return g_Result.nKind; }
EMSCRIPTEN_KEEPALIVE double KroWebResultNumber() { return g_Result.dNumber; }
EMSCRIPTEN_KEEPALIVE const char* KroWebResultText() { return g_Result.szText; }

static unsigned g_nLine, g_nColumn;
static char g_szMessage[KRO_ERROR_BUFFER_SIZE];

// Reads the error state once; the accessors below give its parts.
EMSCRIPTEN_KEEPALIVE int KroWebError() {
    KRO_GetErrorStringEnglish(g_szMessage);
    return KRO_GetError(&g_nLine, &g_nColumn);
}
EMSCRIPTEN_KEEPALIVE unsigned KroWebErrorLine() { return g_nLine; }
EMSCRIPTEN_KEEPALIVE unsigned KroWebErrorColumn() { return g_nColumn; }
EMSCRIPTEN_KEEPALIVE const char* KroWebErrorMessage() { return g_szMessage; }

// Argument nIndex of a host function's call: its Type, then its text and number.
const char* g_szParamText;
static double g_dParamNumber;

EMSCRIPTEN_KEEPALIVE int KroWebParam(int nIndex, ArgList pArgs) {
    g_szParamText = nullptr;
    g_dParamNumber = 0;
    return KRO_GetParam(nIndex, &g_szParamText, &g_dParamNumber, pArgs);
}
EMSCRIPTEN_KEEPALIVE const char* KroWebParamText() { return g_szParamText; }
EMSCRIPTEN_KEEPALIVE double KroWebParamNumber() { return g_dParamNumber; }

// What a JavaScript host function throws: the interface catches it and throws this C++
// exception in its place, which the library catches where it called the host function
// (ending the run with ERR_HOST_CALLBACK), as it would a C++ host function's. The
// JavaScript exception itself would pass every C++ catch of this compiler's WebAssembly.
EMSCRIPTEN_KEEPALIVE void KroWebThrow() { throw JavaScriptException(); }

// The library's version, for the page and the interface.
EMSCRIPTEN_KEEPALIVE const char* KroWebVersion() { return KRO_VERSION_STRING; }

}  // extern "C"
