/*
 * kro.h - the whole public interface of the KRO scripting library (kro_dll).
 *
 * Plain C; compiles as C and as C++. A host includes this header, links against
 * kro_dll and uses nine functions:
 *
 *   KRO_InterpretMem, KRO_InterpretFile     run a script (from memory / from a file)
 *   KRO_AddExtrFunction, KRO_AddExtrVar     register host functions and host variables
 *   KRO_GetParam, KRO_SetResult             inside callbacks: read arguments, deliver a value
 *   KRO_SetErrorNum                         inside callbacks: raise an error
 *   KRO_GetError, KRO_GetErrorStringEnglish after a run: code, line, column, English message
 *
 * Rules a host must keep:
 *   - One run at a time per process. All state is process-wide. An entry point called
 *     from another thread while a run is in progress is refused: it returns the error
 *     value at once, records ERR_BUSY (71, "Interpreter is busy") in the calling
 *     thread's own error state, and leaves the running run and its error state alone;
 *     a registration then returns 0. Registrations of two threads are serialised.
 *   - The error state KRO_GetError and KRO_GetErrorStringEnglish report is the calling
 *     thread's own: what its last run or registration left (or its KRO_SetErrorNum).
 *   - Inside a callback (host function, getter, setter) only KRO_GetParam,
 *     KRO_SetResult and KRO_SetErrorNum may be called. A nested KRO_InterpretMem or
 *     KRO_InterpretFile is refused with the error value and ERR_BUSY, which ends the
 *     running run after its statement; registrations are refused (0).
 *   - A callback must not throw or longjmp (see "Callbacks and exceptions").
 *   - Registrations hold for the next run only: register again before every run.
 *
 * Callbacks and exceptions. Callbacks run on the thread that called the entry point,
 * nested inside the run. A callback must not throw and must not longjmp out: report a
 * failure with KRO_SetErrorNum and return. A C++ exception that escapes a host
 * function, getter or setter is caught where the library called it; the run then ends
 * as on any error, with the error value and ERR_HOST_CALLBACK (72, "Host callback
 * failed") on the line that was running, and the library is ready for the next run.
 * A longjmp out of a callback skips the library's bookkeeping: every later call of the
 * process is undefined. On 32-bit Windows the catch cannot help: the DLL and the host
 * unwind with the tables of their own runtimes, so an exception thrown in a callback
 * cannot pass the library's frames and the process ends in std::terminate.
 *
 * Threads that end inside a callback. A callback may end its thread (pthread_exit, or
 * pthread_cancel reaching it at a cancellation point; ExitThread on Windows). The run
 * it was called from is then abandoned: nothing is delivered, and its storage and the
 * registrations made for it are released (with glibc as the thread unwinds through
 * the library, on Windows when the next entry point or registration of another thread
 * finds the thread gone), so other threads run and register as before.
 *
 * Locale. Every conversion between numbers and texts (number literals, parseInt,
 * parseFloat, the number texts of concatenations and comparisons, texts read with
 * KRO_GetParam) uses '.' as the decimal point and the C locale's rules, whatever
 * setlocale the host (or its GUI toolkit) has made. The library never changes the
 * locale, not even for the length of a run. The host's own printf of a dNumber follows
 * the host's locale, as always.
 *
 * Stack. A run nests on the native stack of its thread: script calls, calls inside
 * arguments, eval, new and nested blocks. Nesting is counted in levels (a call, an
 * index expression inside another, an eval's program, a block inside another): a run
 * whose nesting would pass 900 levels ends with ERR_NESTING (70, "Nesting too deep"),
 * at the same place on every platform. A thread that runs scripts needs at least 1 MiB
 * of stack (the Windows default) for those levels and the host's own frames above the
 * run; builds with sanitizers need several times more. On a smaller stack a deeply
 * nested script can overflow it before that limit and crash the process.
 *
 * WebAssembly. Built with Emscripten, the frames of a run live on the JavaScript
 * engine's own stack (about 1 MB in V8), which a page cannot raise and which holds the
 * page's own frames too: there a run nests at most 640 levels, so a recursion of 640
 * calls fits and one of 641 ends with ERR_NESTING.
 * Callbacks are the module's JavaScript functions; what they throw ends the run with
 * ERR_HOST_CALLBACK as on any platform.
 *
 * How long texts live:
 *   - The text of a string or reference result (TK_STRING, TK_REF) is a copy the
 *     library keeps until the next call of KRO_InterpretMem or KRO_InterpretFile: it
 *     may be read after any other call, and must be copied to be kept longer. Every
 *     other result carries a null szText.
 *   - Texts a callback receives (KRO_GetParam texts, setter texts) stay valid until
 *     the run ends, even after the script has changed the variable they came from.
 *   - Texts the host passes in (script, path, names, KRO_SetResult texts) are read
 *     during the call only: a temporary buffer may be reused right after it.
 *
 * A registration (KRO_AddExtrFunction, KRO_AddExtrVar) returns 0 and registers
 * nothing when:
 *   - it is called during a run, from any thread or from a callback, or the name is
 *     null (in these cases the error state is left alone);
 *   - the name is empty (ERR_OPERATION) or ends in ')' (ERR_ASSIGN_FUNCTION);
 *   - the name is none a script can write (ERR_VAR_NAME): it must start with a letter
 *     or '_' (or be the decimal number of an object made by new), hold only letters,
 *     digits and '_' outside its index brackets, and each member is a '.' followed by
 *     such a name or a non-empty index in brackets ("1a", "a b", ".a", "a.", "a[",
 *     "a[]" and "a.b[" are refused); nothing is looked up, made or changed then;
 *   - the name is dotted and its owner does not exist, such as "app.log" without
 *     "app" (ERR_VAR_NAME);
 *   - the name is a host variable without setter (ERR_EXT_READ_ONLY);
 *   - memory runs out (ERR_NO_MEMORY).
 * KRO_GetError tells the code only right after such a 0: a registration that succeeds
 * does not clear it. A name that already is a host variable with a setter is not
 * replaced: its setter is called (with the Type VT_EXTFUNC or VT_EXTVAR and a null
 * text) and the registration returns 1.
 *
 * A one-level namespace: "app.log" needs an existing "app". A host function
 * registered two levels deep creates the objects it lacks, so register one of those
 * first:
 *
 *     KRO_AddExtrFunction("app.io.log", Log);    creates the objects app and app.io
 *     KRO_AddExtrFunction("app.log", Log);       now app exists: returns 1
 *
 * What the nine functions cannot do, and what to do instead:
 *   - No handle per interpreter: there is one interpreter per process. Run scripts from
 *     one thread at a time (a host-side lock); for isolated interpreters, use processes.
 *   - No user pointer in callbacks: keep the host's context in a static variable that
 *     is set before the run, or register a different callback per context.
 *   - No way to stop a runaway script from outside: let the script call a host function
 *     (or read a host variable) in its loops, whose callback raises an error with
 *     KRO_SetErrorNum once a deadline or a stop flag is reached; a script that never
 *     calls back can only be stopped by running it in a process of its own.
 *   - No way to call a script function from the host: a run's definitions end with the
 *     run. Run the definitions and the call as one script (the definitions' text
 *     followed by "f(3)"); the run's result is the call's value.
 */
#ifndef KRO_H
#define KRO_H

/* The library's version: written here and nowhere else; the build and the demo's banner
 * take it from these lines. The major number changes when a host must change its code. */
#define KRO_VERSION_MAJOR 1
#define KRO_VERSION_MINOR 0
#define KRO_VERSION_PATCH 0
#define KRO_VERSION_TEXT_(n) #n
#define KRO_VERSION_TEXT(n) KRO_VERSION_TEXT_(n)
#define KRO_VERSION_STRING \
    KRO_VERSION_TEXT(KRO_VERSION_MAJOR) "." KRO_VERSION_TEXT(KRO_VERSION_MINOR) "." KRO_VERSION_TEXT(KRO_VERSION_PATCH)

/* Calling convention of every export and of HostFunction / HostSetter:
 * the standard convention of 32-bit Windows, the platform default elsewhere. */
#if defined(_WIN32) && !defined(_WIN64)
#define KRO_CALL __stdcall
#else
#define KRO_CALL
#endif

/* A host linking the static library defines KRO_STATIC. */
#if defined(KRO_STATIC)
#define KRO_API
#elif defined(_WIN32)
#ifdef KRO_BUILDING_LIBRARY
#define KRO_API __declspec(dllexport)
#else
#define KRO_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define KRO_API __attribute__((visibility("default")))
#else
#define KRO_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The record in which every value travels: the result of a run, and what a
 * callback delivers. A Value never owns its text. */
typedef struct Value {
    char* szText;        /* text of a string, name of a reference; may be null */
    double dNumber;      /* number of a number value */
    int nKind;           /* kind code, TK_... below */
    struct Value* pNext; /* internal link; meaningless to a host */
} Value;

/* Kinds of a Value (nKind). */
enum {
    TK_END = 0,    /* no value: an empty script, a bare 'return' */
    TK_ERROR = 1,  /* failure: KRO_GetError tells why */
    TK_NUMBER = 4, /* dNumber holds the number */
    TK_STRING = 5, /* szText holds the string */
    TK_REF = 6     /* a function or object; szText holds its name */
};

/* Types of host-visible variables: what KRO_GetParam returns, what KRO_SetResult
 * and setters take. */
enum {
    VT_NUMBER = 1,
    VT_STRING = 2,
    VT_FUNCTION = 3,
    VT_OBJECT = 4,
    VT_EXTFUNC = 5,
    VT_EXTVAR = 6
};

/* Error codes (KRO_GetError). Codes of 5000 and up are free for hosts. */
enum {
    ERR_OK = 0,
    ERR_FILE_NOT_FOUND = 1,
    ERR_INPUT_CHAR = 2,
    ERR_IO = 3,
    ERR_NO_MEMORY = 4,
    ERR_PAREN_EXPECTED = 51,
    ERR_INDEX_MISSING = 52,
    ERR_UNEXPECTED_PAREN = 53,
    ERR_IDENTIFIER = 54,
    ERR_UNFINISHED_STRING = 55,
    ERR_STRING_CONSTANT = 56,
    ERR_IF_SYNTAX = 57,
    ERR_WHILE_SYNTAX = 58,
    ERR_FOR_SYNTAX = 59,
    ERR_FUNCTION_DEF = 60,
    ERR_CONTINUE_OUTSIDE = 61,
    ERR_BREAK_OUTSIDE = 62,
    ERR_OPERATION = 63,
    ERR_FUNCTION_CALL = 64,
    ERR_FUNCTION_ARG = 65,
    ERR_VAR_TYPE = 66,
    ERR_VAR_NAME = 67,
    ERR_ASSIGN_FUNCTION = 68,
    ERR_BLOCK_END = 69,
    ERR_NESTING = 70,      /* "Nesting too deep" */
    ERR_BUSY = 71,         /* "Interpreter is busy": an entry point called during a run */
    ERR_HOST_CALLBACK = 72, /* "Host callback failed": a callback threw an exception */
    ERR_RESULT_TYPE = 73,  /* "Invalid result type": KRO_SetResult with no valid Type */
    ERR_DIVIDE_BY_ZERO = 101,
    ERR_EXT_NO_RESULT = 151,
    ERR_EXT_READ_ONLY = 152,
    ERR_EXT_WRITE_ONLY = 153,
    ERR_EVAL_ARGS = 154,
    ERR_PARSEINT_ARGS = 155,
    ERR_PARSEFLOAT_ARGS = 156
};

/* Room a buffer for KRO_GetErrorStringEnglish must have (longest message,
 * location suffix and marker, plus the terminator). */
#define KRO_ERROR_BUFFER_SIZE 98

/* Opaque handle to the arguments of one host-function call; valid only while
 * that host function runs. A call without arguments hands over a null handle. */
typedef void* ArgList;

/* A host function: called with the number of arguments and their handle. It reads
 * them with KRO_GetParam and delivers its value with KRO_SetResult; delivering
 * nothing gives the empty value (TK_END). The return value is ignored. It must not
 * throw or longjmp (see the top of this file). */
typedef int(KRO_CALL* HostFunction)(int nArgs, ArgList pArgs);

/* The getter of a host variable: must deliver the value with KRO_SetResult, or
 * every read raises ERR_EXT_NO_RESULT. The return value is ignored. It must not
 * throw or longjmp. */
typedef int (*HostGetter)(void);

/* The setter of a host variable: receives the Type, text and number of every value
 * assigned (VT_NUMBER with the number, VT_STRING with the text, VT_FUNCTION,
 * VT_OBJECT or VT_EXTFUNC for references). The text is null except for VT_STRING,
 * and stays valid until the run ends. The return value is ignored. It must not
 * throw or longjmp. */
typedef int(KRO_CALL* HostSetter)(int nType, const char* szText, double dNumber);

/* Runs a script held in memory and writes its value into *pResult: the value of
 * the last expression or condition evaluated, or of a top-level return; the error
 * value (TK_ERROR) on any failure. The text of a string or reference result stays
 * readable until the next call of KRO_InterpretMem or KRO_InterpretFile. */
KRO_API void KRO_CALL KRO_InterpretMem(Value* pResult, const char* szScript);

/* Reads the whole file at szPath (untranslated) and runs it as KRO_InterpretMem.
 * A missing file: ERR_FILE_NOT_FOUND; anything but a regular file (a directory, a
 * device, a pipe) or a failed read: ERR_IO; a file holding a NUL byte: ERR_INPUT_CHAR;
 * a script of 2^31 - 1 characters or more (also from memory): ERR_NO_MEMORY. */
KRO_API void KRO_CALL KRO_InterpretFile(Value* pResult, const char* szPath);

/* Registers a host function for the next run. A dotted name (m.t.sin) makes the
 * function a member; missing intermediate objects of two or more member levels are
 * created, a single owner (m of m.sin) must exist. Returns 1, or 0 on failure (the
 * reasons and the one-level namespace are at the top of this file). */
KRO_API int KRO_CALL KRO_AddExtrFunction(const char* szName, HostFunction pFunction);

/* Registers a host variable for the next run. A null setter makes it read-only, a
 * null getter write-only. A dotted name needs all its owners to exist; none are
 * created. Returns 1, or 0 on failure (reasons at the top of this file). */
KRO_API int KRO_CALL KRO_AddExtrVar(const char* szName, HostGetter pGetter, HostSetter pSetter);

/* Inside a host function: reads argument nIndex (from 0) of pArgs. Returns its Type
 * (1 to 5), or 0 when there is no such argument (nothing is written then). Writes the
 * text (a string; null for a number; for a function or object argument its decimal
 * position) and the number through the pointers that are not null. The text stays
 * valid until the run ends. */
KRO_API int KRO_CALL KRO_GetParam(int nIndex, const char** pszText, double* pdNumber, ArgList pArgs);

/* Inside a host function or getter: delivers the value. nType VT_NUMBER gives a
 * number; 2 to 5 give a string (the text is copied; null counts as empty). Any other
 * Type is a host fault: the run ends with the error value and ERR_RESULT_TYPE (73,
 * "Invalid result type"). The last call wins. */
KRO_API void KRO_CALL KRO_SetResult(const char* szText, double dNumber, int nType);

/* Inside a callback: raises error nCode on the current line; the run ends after the
 * current statement. */
KRO_API void KRO_CALL KRO_SetErrorNum(int nCode);

/* After a run: returns the error code and writes line and column (0xFFFFFFFF for
 * none) through the pointers that are not null. */
KRO_API int KRO_CALL KRO_GetError(unsigned* pnLine, unsigned* pnColumn);

/* After a run: writes the English message, e.g. "Divide by zero on line: 3
 * (runtime error)", into szBuffer, which must hold KRO_ERROR_BUFFER_SIZE chars. */
KRO_API void KRO_CALL KRO_GetErrorStringEnglish(char* szBuffer);

#ifdef __cplusplus
}
#endif

#endif /* KRO_H */
