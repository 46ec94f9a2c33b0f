// The entry points that run a script (from memory or from a file), RunText, which eval
// shares, and the release of a run.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

#include "arena/arena.h"
#include "builtins/builtins.h"
#include "eval/budget.h"
#include "eval/eval.h"
#include "frontend/frontend.h"
#include "host/error.h"
#include "host/extension.h"
#include "host/interpret.h"
#include "engine_limits.h"
#include "host/run_state.h"
#include "statements/statements.h"
#include "vars/vars.h"

namespace kro {

namespace {

// The text of the last result, kept for the host until the next entry-point call.
char* g_pResultText = nullptr;

}  // namespace

RunState g_Run;

void ResetRunState() {
    g_Run = RunState{};
    ResetVariables();
    g_CallbackResult = g_EmptyValue;
}

void ReleaseRun() {
    ArenaReleaseAll();
    ResetRunState();
}

namespace {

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

// A run's value, held to the rule every host relies on: the error value exactly when
// the error state says why. Each stage keeps the rule itself; this is the last line.
Value CheckedOutcome(Value v) {
    if (v.nKind == TK_ERROR) {
        SetErrorIfNone(ERR_OPERATION);
    } else if (g_nErrorCode != ERR_OK) {
        v = g_ErrorValue;
    }
    return v;
}

// KRO_InterpretMem without the guard, for KRO_InterpretFile too.
void InterpretMem(Value* pResult, const char* szScript, bool bReleaseScript = false) {
    SetError(ERR_OK, -1);
    g_bRuntimeError = 0;
    Value v = g_ErrorValue;
    // A run whose built-ins could not be had for want of memory would fail later with a
    // misleading code.
    const unsigned long nOutOfMemory = OutOfMemoryCount();
    // What registering records (a built-in's name held by a read-only host variable) is
    // on the line the error state holds before the run, as a file error is.
    const bool bRegistered = RegisterBuiltins() != 0;
    g_nCurrentLine = -1;  // no line of this script has been read yet
    if (bRegistered || OutOfMemoryCount() == nOutOfMemory) {
        // A script of function definitions only has made its definitions and yields nothing.
        if (!RunText(&v, szScript, false, bReleaseScript)) v = g_EmptyValue;
    } else {
        SetError(ERR_NO_MEMORY, -1);  // the run ends before its first line: on none
    }
    DeliverResult(pResult, CheckedOutcome(v));  // before the arena goes
    ReleaseRun();
}

// A failed run still releases everything, the registrations made for it included.
void FailRun(Value* pResult) {
    DeliverResult(pResult, g_ErrorValue);
    ReleaseRun();
}

// The platform's part of reading a script file: opening only a regular file (anything
// else, a directory, a device, a pipe, is refused at once and never waited on), its
// size, and reading exactly that many bytes.
#ifdef _WIN32
struct ScriptFile {
    FILE* f = nullptr;
};

int OpenScriptFile(const char* szPath, ScriptFile* pFile, long long* pnSize) {
    struct _stat64 st;
    if (_stat64(szPath, &st) != 0) return ERR_FILE_NOT_FOUND;
    if ((st.st_mode & _S_IFMT) != _S_IFREG) return ERR_IO;
    pFile->f = std::fopen(szPath, "rb");
    if (!pFile->f) return ERR_FILE_NOT_FOUND;
    if (_fstat64(_fileno(pFile->f), &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) return ERR_IO;
    *pnSize = st.st_size;
    return ERR_OK;
}

// Exactly nLength bytes, and nothing after them.
bool ReadExactly(ScriptFile* pFile, char* pBuffer, size_t nLength) {
    return std::fread(pBuffer, 1, nLength, pFile->f) == nLength && std::fgetc(pFile->f) == EOF;
}

void CloseScriptFile(ScriptFile* pFile) {
    if (pFile->f) std::fclose(pFile->f);
}
#else
struct ScriptFile {
    int fd = -1;
};

int OpenScriptFile(const char* szPath, ScriptFile* pFile, long long* pnSize) {
    // Without O_NONBLOCK, opening a pipe that nobody writes to would wait for ever.
    pFile->fd = open(szPath, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st;
    if (pFile->fd < 0) {
        // What exists but cannot be opened as a file (a socket) is no missing file.
        return stat(szPath, &st) == 0 && !S_ISREG(st.st_mode) ? ERR_IO : ERR_FILE_NOT_FOUND;
    }
    if (fstat(pFile->fd, &st) != 0 || !S_ISREG(st.st_mode)) return ERR_IO;
    *pnSize = static_cast<long long>(st.st_size);
    return ERR_OK;
}

bool ReadFully(int fd, char* pBuffer, size_t nLength) {
    while (nLength > 0) {
        const ssize_t n = read(fd, pBuffer, nLength);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        pBuffer += n;
        nLength -= static_cast<size_t>(n);
    }
    return true;
}

// Exactly nLength bytes, and nothing after them.
bool ReadExactly(ScriptFile* pFile, char* pBuffer, size_t nLength) {
    char cMore;
    return ReadFully(pFile->fd, pBuffer, nLength) && !ReadFully(pFile->fd, &cMore, 1);
}

void CloseScriptFile(ScriptFile* pFile) {
    if (pFile->fd >= 0) close(pFile->fd);
}
#endif

// Reads a whole script file into an arena buffer. Returns ERR_OK, or the code to record;
// ERR_NO_MEMORY is already recorded.
int ReadScriptFile(const char* szPath, char** ppBuffer, size_t* pnLength) {
    ScriptFile file;
    long long nSize = -1;
    int nCode = OpenScriptFile(szPath, &file, &nSize);
    if (nCode == ERR_OK && nSize < 0) {
        nCode = ERR_IO;
    } else if (nCode == ERR_OK && static_cast<unsigned long long>(nSize) > kMaxScriptLength) {
        SetError(ERR_NO_MEMORY, -1);
        nCode = ERR_NO_MEMORY;
    } else if (nCode == ERR_OK) {
        const size_t nLength = static_cast<size_t>(nSize);
        char* pBuffer = static_cast<char*>(ArenaAlloc(nLength + 10));
        if (!pBuffer) {
            nCode = ERR_NO_MEMORY;
        } else if (!ReadExactly(&file, pBuffer, nLength)) {
            // Short, or longer than it said (the files of /proc say 0): not to be trusted.
            nCode = ERR_IO;
        } else {
            pBuffer[nLength] = '\0';
            *ppBuffer = pBuffer;
            *pnLength = nLength;
        }
    }
    CloseScriptFile(&file);
    return nCode;
}

void InterpretFile(Value* pResult, const char* szPath) {
    g_bRuntimeError = 0;
    char* pBuffer = nullptr;
    size_t nLength = 0;
    const int nCode = szPath ? ReadScriptFile(szPath, &pBuffer, &nLength) : ERR_FILE_NOT_FOUND;
    if (nCode == ERR_OK && std::strlen(pBuffer) == nLength) {
        InterpretMem(pResult, pBuffer, true);  // the buffer goes once prepared
        return;
    }
    if (nCode != ERR_NO_MEMORY) SetError(nCode == ERR_OK ? ERR_INPUT_CHAR : nCode, -1);  // OK: a NUL byte
    FailRun(pResult);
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

// Whether the nesting has used the stack of the net at nHere (plus nMargin), whichever
// way the stack grows. WebAssembly keeps its frames where they cannot be measured:
// there the levels alone bound the nesting.
bool StackNetReached(uintptr_t nHere, uintptr_t nMargin) {
#if defined(__wasm__) || defined(__EMSCRIPTEN__)
    (void)nHere;
    (void)nMargin;
    return false;
#else
    const uintptr_t nUsed = g_Run.nStackBase > nHere ? g_Run.nStackBase - nHere : nHere - g_Run.nStackBase;
    return nUsed + nMargin > kNestingStackNetBytes;
#endif
}

void MarkStackBase() { g_Run.nStackBase = CurrentStackAddress(); }

}  // namespace

bool EnterNesting() {
    if (g_Run.nNesting >= kMaxNestingLevels || StackNetReached(CurrentStackAddress(), 0)) {
        // A base not yet marked (work started outside a script, as white-box tests start
        // it) reads as the whole stack used: it is marked now.
        if (!g_Run.nStackBase && g_Run.nNesting < kMaxNestingLevels) {
            MarkStackBase();
        } else {
            SetError(ERR_NESTING, -1);
            g_Run.bNestingExhausted = true;
            return false;
        }
    }
    g_Run.nNesting++;
    return true;
}

void LeaveNesting() { g_Run.nNesting--; }

bool NestingHasRoom() {
    // Far more than the frames between a compiled step and the machine's check, in
    // every build.
    constexpr uintptr_t kMargin = kNestingStackScale * 32 * 1024;
    return g_Run.nNesting < kMaxNestingLevels && !StackNetReached(CurrentStackAddress(), kMargin);
}

bool EnterNestingWithCopy(size_t nTextBytes) {
    if (g_Run.nNesting >= kNestedTextFreeLevels && g_Run.nNestedTextBytes + nTextBytes > kMaxNestedTextBytes) {
        SetError(ERR_NESTING, -1);
        g_Run.bNestingExhausted = true;
        return false;
    }
    if (!EnterNesting()) return false;
    g_Run.nNestedTextBytes += nTextBytes;
    return true;
}

void LeaveNestingWithCopy(size_t nTextBytes) {
    g_Run.nNestedTextBytes -= nTextBytes;
    LeaveNesting();
}

bool RunText(Value* pResult, const char* szText, bool bNested, bool bReleaseText) {
    *pResult = g_ErrorValue;
    const size_t nLength = std::strlen(szText);
    // The script itself is level 0; eval's program is a level of its own.
    if (!bNested) MarkStackBase();
    // A budget that cannot pay for compiling the text ends the run as a spent step would.
    if (g_nWorkBudget && !SpendCompile(nLength)) {
        SetError(kErrorBudget, -1);
        return true;
    }
    if (bNested && !EnterNestingWithCopy(nLength)) return true;
    bool bRan = true;
    char* pPrepared = nullptr;
    if (nLength > kMaxScriptLength)
        SetError(ERR_NO_MEMORY, -1);
    else
        pPrepared = static_cast<char*>(ArenaAlloc(nLength + 1));
    const bool bPrepared = pPrepared && PrepareSource(szText, pPrepared) == 0;
    if (bReleaseText) ArenaFree(const_cast<char*>(szText));
    if (bPrepared) {
        // Whether the text held no statement is the compiler's to say, whatever error
        // an enclosing statement has pending (eval): that error is set aside meanwhile.
        const int nPending = g_nErrorCode;
        const unsigned nPendingLine = g_nErrorLine, nPendingColumn = g_nErrorColumn;
        g_nErrorCode = ERR_OK;
        const CompileMark before = MarkCompiler();
        FlowNode* pGraph = CompileProgram(pPrepared);
        const CompileMark after = MarkCompiler();
        const bool bCompileFailed = g_nErrorCode != ERR_OK;
        if (!bCompileFailed) {
            g_nErrorCode = nPending;
            g_nErrorLine = nPendingLine;
            g_nErrorColumn = nPendingColumn;
        }
        // Nothing the graph holds points into the prepared text.
        ArenaFree(pPrepared);
        if (pGraph) {
            g_nCurrentLine = -1;
            RunGraph(pResult, pGraph, &g_pGlobalVars);
        } else {
            bRan = bCompileFailed;
        }
        // A nested program (eval) that defined no function can go at once, so that eval
        // in a loop runs in the memory of one; the run's own program goes with the run.
        if (bNested) ReleaseNodesBetween(before, after);
    } else {
        ArenaFree(pPrepared);
    }
    if (bNested) LeaveNestingWithCopy(nLength);
    return bRan;
}

}  // namespace kro

using namespace kro;

namespace {

// Every entry point owns the library for its run. A callback calling one is refused
// with ERR_BUSY, which ends the run that called it after its statement; a call from
// another thread during a run is refused with ERR_BUSY in that thread's own error state,
// leaving the running run alone.
bool BeginRun(Value* pResult) {
    switch (EnterLibrary(true)) {
        case Admission::Admitted: return true;
        case Admission::Nested: SetError(ERR_BUSY, -1); break;
        case Admission::Refused: SetThreadRunRefused(); break;
    }
    *pResult = g_ErrorValue;
    return false;
}

}  // namespace

extern "C" {

KRO_API void KRO_CALL KRO_InterpretMem(Value* pResult, const char* szScript) {
    if (!pResult || !BeginRun(pResult)) return;
    WorkAsOwner([&] {
        if (!szScript) {
            SetError(ERR_INPUT_CHAR, -1);
            g_bRuntimeError = 0;
            FailRun(pResult);
        } else {
            InterpretMem(pResult, szScript);
        }
    });
    LeaveLibrary();
}

KRO_API void KRO_CALL KRO_InterpretFile(Value* pResult, const char* szPath) {
    if (!pResult || !BeginRun(pResult)) return;
    WorkAsOwner([&] { InterpretFile(pResult, szPath); });
    LeaveLibrary();
}

}  // extern "C"
