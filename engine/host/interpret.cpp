// The entry points that run a script (from memory or from a file), RunText, which eval
// shares, and the release of a run.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "arena/arena.h"
#include "builtins/builtins.h"
#include "eval/eval.h"
#include "frontend/frontend.h"
#include "host/error.h"
#include "host/extension.h"
#include "host/interpret.h"
#include "engine_limits.h"
#include "statements/statements.h"
#include "vars/vars.h"

namespace kro {

bool g_bNestingExhausted = false;

namespace {

int g_nNesting = 0;
size_t g_nNestedTextBytes = 0;  // the texts the levels entered have copied, summed
// The text of the last result, kept for the host until the next entry-point call.
char* g_pResultText = nullptr;

// Everything of a run goes; the registrations for it went with it.
void ReleaseRun() {
    ArenaReleaseAll();
    ResetVariables();
    ResetOperandStorage();
    ResetCompiler();
    g_CallbackResult = g_EmptyValue;
    g_pCurrentArgs = nullptr;
    g_hCurrentArgs = nullptr;
    g_nNesting = 0;
    g_nNestedTextBytes = 0;
    g_bNestingExhausted = false;
}

// Writes the run's value into the host's record, its text copied to storage that
// outlives the run's arena.
void DeliverResult(Value* pResult, Value v) {
    std::free(g_pResultText);
    g_pResultText = nullptr;
    if (v.nKind != TK_STRING && v.nKind != TK_REF) v.szText = nullptr;  // only these carry a text
    if (v.szText) {
        const size_t n = std::strlen(v.szText);
        g_pResultText = static_cast<char*>(std::malloc(n + 1));
        if (g_pResultText) {
            std::memcpy(g_pResultText, v.szText, n + 1);
        } else {
            SetError(ERR_NO_MEMORY, -1);
            v = g_ErrorValue;
        }
    }
    v.szText = g_pResultText;
    v.pNext = nullptr;
    *pResult = v;
}

// KRO_InterpretMem without the guard, for KRO_InterpretFile too.
void InterpretMem(Value* pResult, const char* szScript) {
    SetError(ERR_OK, -1);
    g_bRuntimeError = 0;
    g_bNestingExhausted = false;
    Value v = g_ErrorValue;
    // A run whose built-ins could not be had for want of memory would fail later with a
    // misleading code.
    const unsigned long nOutOfMemory = OutOfMemoryCount();
    g_nCurrentLine = -1;  // no line of this script has been read yet
    if (RegisterBuiltins() || OutOfMemoryCount() == nOutOfMemory) RunText(&v, szScript);
    DeliverResult(pResult, v);  // before the arena goes
    ReleaseRun();
}

bool IsDirectory(FILE* f) {
    struct stat st;
    return fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode);
}

void InterpretFile(Value* pResult, const char* szPath) {
    *pResult = g_ErrorValue;
    g_bRuntimeError = 0;
    FILE* f = szPath ? std::fopen(szPath, "rb") : nullptr;
    if (!f) {
        SetError(ERR_FILE_NOT_FOUND, -1);
        return;
    }
    long nLength = -1;
    if (IsDirectory(f) || std::fseek(f, 0, SEEK_END) != 0 || (nLength = std::ftell(f)) < 0) {
        std::fclose(f);
        SetError(ERR_IO, -1);
        return;
    }
    char* pBuffer = static_cast<char*>(ArenaAlloc(static_cast<size_t>(nLength) + 10));
    if (!pBuffer) {
        std::fclose(f);
        ReleaseRun();
        return;
    }
    std::rewind(f);
    const size_t nRead = std::fread(pBuffer, 1, static_cast<size_t>(nLength), f);
    std::fclose(f);
    if (nRead < static_cast<size_t>(nLength)) {
        SetError(ERR_IO, -1);
        ReleaseRun();
        return;
    }
    pBuffer[nRead] = '\0';
    if (std::strlen(pBuffer) < nRead) {
        // The buffer stays tracked until the next release, as do the registrations.
        SetError(ERR_INPUT_CHAR, -1);
        return;
    }
    InterpretMem(pResult, pBuffer);
}

}  // namespace

namespace {

uintptr_t CurrentStackAddress() {
#if defined(__GNUC__) || defined(__clang__)
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
#else
    volatile char cProbe = 0;
    return reinterpret_cast<uintptr_t>(&cProbe);
#endif
}

uintptr_t g_nStackBase = 0;  // where the outermost level started

}  // namespace

bool EnterNesting() {
    const uintptr_t nHere = CurrentStackAddress();
    if (g_nNesting == 0) g_nStackBase = nHere;
    const uintptr_t nUsed = g_nStackBase > nHere ? g_nStackBase - nHere : nHere - g_nStackBase;
    if (g_nNesting >= kMaxNestingDepth || nUsed > kMaxNestingStackBytes) {
        SetError(ERR_NESTING, -1);
        g_bNestingExhausted = true;
        return false;
    }
    g_nNesting++;
    return true;
}

void LeaveNesting() { g_nNesting--; }

bool EnterNestingWithCopy(size_t nTextBytes) {
    if (g_nNesting >= kNestedTextFreeLevels && g_nNestedTextBytes + nTextBytes > kMaxNestedTextBytes) {
        SetError(ERR_NESTING, -1);
        g_bNestingExhausted = true;
        return false;
    }
    if (!EnterNesting()) return false;
    g_nNestedTextBytes += nTextBytes;
    return true;
}

void LeaveNestingWithCopy(size_t nTextBytes) {
    g_nNestedTextBytes -= nTextBytes;
    LeaveNesting();
}

bool RunText(Value* pResult, const char* szText, bool bNested) {
    *pResult = g_ErrorValue;
    const size_t nLength = std::strlen(szText);
    const size_t nNestedBytes = bNested ? nLength : 0;  // the script itself is no nesting
    if (!EnterNestingWithCopy(nNestedBytes)) return true;
    bool bRan = true;
    char* pPrepared = static_cast<char*>(ArenaAlloc(nLength + 1));
    if (pPrepared && PrepareSource(szText, pPrepared) == 0) {
        const CompileMark before = MarkCompiler();
        FlowNode* pGraph = CompileProgram(pPrepared);
        const CompileMark after = MarkCompiler();
        // Nothing the graph holds points into the prepared text.
        ArenaFree(pPrepared);
        if (pGraph) {
            g_nCurrentLine = -1;
            RunGraph(pResult, pGraph, &g_pGlobalVars);
        } else {
            bRan = g_nErrorCode != ERR_OK;  // a failure, or no statement at all
        }
        // A nested program (eval) that defined no function can go at once, so that eval
        // in a loop runs in the memory of one; the run's own program goes with the run.
        if (bNested) ReleaseNodesBetween(before, after);
    } else {
        ArenaFree(pPrepared);
    }
    LeaveNestingWithCopy(nNestedBytes);
    return bRan;
}

}  // namespace kro

using namespace kro;

extern "C" {

KRO_API void KRO_CALL KRO_InterpretMem(Value* pResult, const char* szScript) {
    if (!pResult) return;
    if (!BeginRun()) {
        if (InCallback()) SetError(ERR_BUSY, -1);
        *pResult = g_ErrorValue;
        return;
    }
    if (!szScript) {
        SetError(ERR_INPUT_CHAR, -1);
        g_bRuntimeError = 0;
        *pResult = g_ErrorValue;
    } else {
        InterpretMem(pResult, szScript);
    }
    EndRun();
}

KRO_API void KRO_CALL KRO_InterpretFile(Value* pResult, const char* szPath) {
    if (!pResult) return;
    if (!BeginRun()) {
        if (InCallback()) SetError(ERR_BUSY, -1);
        *pResult = g_ErrorValue;
        return;
    }
    InterpretFile(pResult, szPath);
    EndRun();
}

}  // extern "C"
