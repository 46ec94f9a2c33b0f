// The error state: recording codes with line and column, and the English messages.
#include "host/error.h"

#include <cstdio>
#include <cstring>

#include "host/extension.h"

namespace kro {

int g_nErrorCode = ERR_OK;
unsigned g_nErrorLine = 0xFFFFFFFFu;
unsigned g_nErrorColumn = 0xFFFFFFFFu;
int g_bRuntimeError = 0;
int g_nCurrentLine = 1;

// A column of -1 becomes 0xFFFFFFFF in the cast, the mark for no column. The runtime flag is left
// alone.
void SetError(int nCode, int nColumn) {
    g_nErrorCode = nCode;
    g_nErrorLine = static_cast<unsigned>(g_nCurrentLine);
    g_nErrorColumn = static_cast<unsigned>(nColumn);
}

void SetErrorIfNone(int nCode) {
    // An earlier error keeps its place as well as its code; only a fresh one gets the current
    // line, without a column.
    if (g_nErrorCode == ERR_OK) SetError(nCode, -1);
}

void SetErrorColumn(int nColumn) { g_nErrorColumn = static_cast<unsigned>(nColumn); }

namespace {

// A snapshot of the five globals. LiveState and the initial value of t_Published fill it by
// position, so a change in field order must be made there too.
struct ErrorState {
    int nCode;
    unsigned nLine;
    unsigned nColumn;
    int bRuntime;
    int nCurrentLine;
};

// Before a thread's first run: no error, no place, and line 1 for a file error.
thread_local ErrorState t_Published = {ERR_OK, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 1};

void ComposeMessage(const ErrorState& e, char* szBuffer) {
    // SetError stores a line with whatever code it is given, ERR_OK included, so the place is
    // ignored here.
    if (e.nCode == ERR_OK) {
        std::strcpy(szBuffer, "Ok");
        return;
    }
    // The longest suffix has two ten-digit numbers: 40 characters and the terminator, which fits.
    char szSuffix[64];
    const bool bLine = e.nLine != 0xFFFFFFFFu;
    const bool bColumn = e.nColumn != 0xFFFFFFFFu;
    if (bLine && bColumn)
        std::snprintf(szSuffix, sizeof szSuffix, " on line: %u  column: %u", e.nLine, e.nColumn);
    else if (bLine)
        std::snprintf(szSuffix, sizeof szSuffix, " on line: %u", e.nLine);
    else if (bColumn)
        std::snprintf(szSuffix, sizeof szSuffix, " on column: %u", e.nColumn);
    else
        szSuffix[0] = '\0';
    // Writes at most KRO_ERROR_BUFFER_SIZE bytes, terminator included, and cuts off a longer
    // message.
    std::snprintf(szBuffer, KRO_ERROR_BUFFER_SIZE, "%s%s%s", ErrorMessage(e.nCode), szSuffix,
                  e.bRuntime ? " (runtime error)" : "");
}

ErrorState LiveState() {
    return {g_nErrorCode, g_nErrorLine, g_nErrorColumn, g_bRuntimeError, g_nCurrentLine};
}

}  // namespace

// Overwrites the globals without a lock, so the calling thread must already own the library;
// EnterLibrary calls it after storing the owner.
void LoadThreadErrorState() {
    g_nErrorCode = t_Published.nCode;
    g_nErrorLine = t_Published.nLine;
    g_nErrorColumn = t_Published.nColumn;
    g_bRuntimeError = t_Published.bRuntime;
    g_nCurrentLine = t_Published.nCurrentLine;
}

// Must run before ownership is given up, as LeaveLibrary does: after that another thread may load
// its own state into the globals.
void PublishThreadErrorState() { t_Published = LiveState(); }

void SetThreadError(int nCode) {
    t_Published.nCode = nCode;
    t_Published.nLine = static_cast<unsigned>(t_Published.nCurrentLine);
    t_Published.nColumn = 0xFFFFFFFFu;
}

void SetThreadRunRefused() {
    // SetThreadError leaves the flag as it was, so a marker from an earlier run would otherwise
    // show up in the busy message.
    t_Published.bRuntime = 0;
    SetThreadError(ERR_BUSY);
}

namespace {

// What a caller reads: a callback of the export in progress that export's state, any
// other caller its own thread's copy.
ErrorState VisibleState() { return OwnsLibrary() ? LiveState() : t_Published; }

}  // namespace

namespace {

struct Message {
    int nCode;
    const char* szText;
};

// Searched by code, so the order of the entries carries no meaning. A code without an entry here
// reads as "Unknown error".
const Message kMessages[] = {
    {ERR_OK, "Ok"},
    {ERR_FILE_NOT_FOUND, "File not found"},
    {ERR_INPUT_CHAR, "Invalid input character"},
    {ERR_IO, "I/O error"},
    {ERR_NO_MEMORY, "Not enough memory"},
    {ERR_PAREN_EXPECTED, "'(' exprected"},
    {ERR_INDEX_MISSING, "Missing index identifer '[]'"},
    {ERR_UNEXPECTED_PAREN, "Unexpected '(' found"},
    {ERR_IDENTIFIER, "Invalid identifer"},
    {ERR_UNFINISHED_STRING, "Unfinished string constant"},
    {ERR_STRING_CONSTANT, "Invalid string constant"},
    {ERR_IF_SYNTAX, "Invalid if() syntax"},
    {ERR_WHILE_SYNTAX, "Invalid while() syntax"},
    {ERR_FOR_SYNTAX, "Invalid 'for' syntax"},
    {ERR_FUNCTION_DEF, "Invalid function definition"},
    {ERR_CONTINUE_OUTSIDE, "'continue' used outside of loop statement"},
    {ERR_BREAK_OUTSIDE, "'break' used outside of loop statement"},
    {ERR_OPERATION, "Invalid operation"},
    {ERR_FUNCTION_CALL, "Invalid function call"},
    {ERR_FUNCTION_ARG, "Invalid function argument"},
    {ERR_VAR_TYPE, "Invalid variable type"},
    {ERR_VAR_NAME, "Invalid variable name"},
    {ERR_ASSIGN_FUNCTION, "Cannot assign to function"},
    {ERR_BLOCK_END, "Missing block end '}'"},
    {ERR_NESTING, "Nesting too deep"},
    {ERR_BUSY, "Interpreter is busy"},
    {ERR_HOST_CALLBACK, "Host callback failed"},
    {ERR_RESULT_TYPE, "Invalid result type"},
    {ERR_DIVIDE_BY_ZERO, "Divide by zero"},
    {ERR_EXT_NO_RESULT, "External function must return a value"},
    {ERR_EXT_READ_ONLY, "External variable is read only"},
    {ERR_EXT_WRITE_ONLY, "External variable is write only"},
    {ERR_EVAL_ARGS, "eval() takes 1 argument"},
    {ERR_PARSEINT_ARGS, "parseInt() takes 1 argument"},
    {ERR_PARSEFLOAT_ARGS, "parseFloat() takes 1 argument"},
};

}  // namespace

// The result is never null and points to a string literal, so it stays valid and must not be
// freed.
const char* ErrorMessage(int nCode) {
    for (const Message& m : kMessages)
        if (m.nCode == nCode) return m.szText;
    return "Unknown error";
}

}  // namespace kro

using namespace kro;

extern "C" {

// A callback of the export in progress sees and changes that export's state; any other
// caller its own thread's copy.
KRO_API void KRO_CALL KRO_SetErrorNum(int nCode) {
    // The globals may be written only by the thread that owns the library; for any other they
    // could belong to a run in progress.
    if (OwnsLibrary())
        SetError(nCode, -1);
    else
        SetThreadError(nCode);
}

KRO_API int KRO_CALL KRO_GetError(unsigned* pnLine, unsigned* pnColumn) {
    // Copied once, so that code, line and column come from the same state. Either pointer may be
    // null, and a missing place is reported as 0xFFFFFFFF.
    const ErrorState e = VisibleState();
    if (pnLine) *pnLine = e.nLine;
    if (pnColumn) *pnColumn = e.nColumn;
    return e.nCode;
}

// The buffer's size is not passed in: the caller must provide KRO_ERROR_BUFFER_SIZE bytes. Reading
// the message does not clear the error.
KRO_API void KRO_CALL KRO_GetErrorStringEnglish(char* szBuffer) {
    if (!szBuffer) return;
    ComposeMessage(VisibleState(), szBuffer);
}

}  // extern "C"
