/* kro: the command-line tool for script authors. It runs a script from a file, from the
 * command line or from standard input with the host functions write, print and arg and
 * the host variable argc; it reports an error as FILE:LINE:COLUMN: MESSAGE and says by its
 * exit status how the run ended. --check compiles scripts without running them.
 * Built on include/kro.h alone, in plain C, so that it builds wherever the library does
 * (WebAssembly included). */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "kro.h"

/* Exit statuses. */
enum { EXIT_RUN_OK = 0, EXIT_RUN_ERROR = 1, EXIT_USAGE = 2 };

/* The names standard input and a text given with -e go by in messages. */
static const char kStdinName[] = "<stdin>";
static const char kTextName[] = "<command-line>";

/* --check puts this line before the script: the whole text compiles before anything
 * runs, and this first statement then ends the run at once with a division by zero on
 * line 1. No name is involved, so no definition of the script can take its place. */
static const char kCheckProbe[] = "1/0;\n";

static const char kUsage[] =
    "Usage: kro [--result] FILE [ARGS...]    run the script in FILE\n"
    "       kro [--result] -e TEXT [ARGS...] run the script TEXT\n"
    "       kro [--result] - [ARGS...]       run the script read from standard input\n"
    "       kro --check FILE...              compile the scripts without running them\n"
    "       kro --help | --version\n"
    "\n"
    "Options:\n"
    "  --result   print the run's value at the end\n"
    "  --check    only compile; FILE may also be - or -e TEXT\n"
    "  --         the next argument is a FILE, even if it begins with '-'\n"
    "\n"
    "The script can call write(...) (its arguments, numbers as %f) and print(...) (the\n"
    "same, then a line end); argc is the number of ARGS and arg(i) the i-th, from 0.\n"
    "An error is reported on standard error as FILE:LINE:COLUMN: MESSAGE.\n"
    "Exit status: 0 when the run succeeds, 1 when it ends with an error, 2 for a usage error.\n";

/* The ARGS after the script, for argc and arg(i). */
static int g_nArgs = 0;
static char** g_pArgs = NULL;

/* One script source: a file, standard input (-) or a text (-e TEXT). */
typedef struct Source {
    const char* szName; /* as messages show it */
    const char* szPath; /* the file to read; null for standard input and for a text */
    const char* szText; /* the text of -e; null otherwise */
    int bStdin;
} Source;

/* A number as the language turns it into text: "%f", and nan, inf and -inf (a NaN's
 * sign is noise that C libraries print differently). */
static void WriteNumber(double dNumber) {
    if (dNumber != dNumber)
        fputs("nan", stdout);
    else if (dNumber > 1.7976931348623157e308)
        fputs("inf", stdout);
    else if (dNumber < -1.7976931348623157e308)
        fputs("-inf", stdout);
    else
        printf("%f", dNumber);
}

/* Numbers as the language writes them, everything else as its text. */
static void WriteArguments(int nArgs, ArgList pArgs) {
    int i;
    for (i = 0; i < nArgs; i++) {
        const char* szText = NULL;
        double dNumber = 0;
        if (KRO_GetParam(i, &szText, &dNumber, pArgs) == VT_NUMBER)
            WriteNumber(dNumber);
        else
            fputs(szText ? szText : "", stdout);
    }
}

static int KRO_CALL HostWrite(int nArgs, ArgList pArgs) {
    WriteArguments(nArgs, pArgs);
    return 0;
}

static int KRO_CALL HostPrint(int nArgs, ArgList pArgs) {
    WriteArguments(nArgs, pArgs);
    putchar('\n');
    return 0;
}

/* arg(i): the i-th of the ARGS as a string. Anything but one whole number from 0 to
 * argc - 1 is an invalid argument. */
static int KRO_CALL HostArg(int nArgs, ArgList pArgs) {
    double dIndex = -1;
    if (nArgs != 1 || KRO_GetParam(0, NULL, &dIndex, pArgs) != VT_NUMBER || !(dIndex >= 0) ||
        dIndex >= (double)g_nArgs || dIndex != (double)(int)dIndex) {
        KRO_SetErrorNum(ERR_FUNCTION_ARG);
        return 0;
    }
    KRO_SetResult(g_pArgs[(int)dIndex], 0, VT_STRING);
    return 0;
}

static int GetArgc(void) {
    KRO_SetResult(NULL, (double)g_nArgs, VT_NUMBER);
    return 0;
}

/* Registrations hold for one run: made again before each. */
static void RegisterHost(void) {
    KRO_AddExtrFunction("write", HostWrite);
    KRO_AddExtrFunction("print", HostPrint);
    KRO_AddExtrFunction("arg", HostArg);
    KRO_AddExtrVar("argc", GetArgc, NULL);
}

/* Writes "NAME:LINE:COLUMN: MESSAGE" (without the parts that are unknown) for the error
 * the library holds. The message is the library's English one with its location suffix
 * taken off, since the location leads the line; without a line it is left whole. */
static void ReportError(const char* szName, unsigned nLineOffset) {
    char szMessage[KRO_ERROR_BUFFER_SIZE];
    unsigned nLine = 0, nColumn = 0;
    char* pSuffix;
    KRO_GetError(&nLine, &nColumn);
    KRO_GetErrorStringEnglish(szMessage);
    fflush(stdout);
    if (nLine == 0xFFFFFFFFu) {
        fprintf(stderr, "%s: %s\n", szName, szMessage);
        return;
    }
    pSuffix = strstr(szMessage, " on line: ");
    if (pSuffix) {
        /* What follows the location (" (runtime error)") stays. */
        const char* pRest = strstr(pSuffix, " (");
        memmove(pSuffix, pRest ? pRest : "", strlen(pRest ? pRest : "") + 1);
    }
    nLine = nLine > nLineOffset ? nLine - nLineOffset : 1;
    if (nColumn == 0xFFFFFFFFu)
        fprintf(stderr, "%s:%u: %s\n", szName, nLine, szMessage);
    else
        fprintf(stderr, "%s:%u:%u: %s\n", szName, nLine, nColumn, szMessage);
}

/* A failure of reading the script, reported with the library's words for it. */
static void ReportReadError(const char* szName, const char* szMessage) {
    fflush(stdout);
    fprintf(stderr, "%s: %s\n", szName, szMessage);
}

/* Frees the buffer and reports the failure; gives null for the caller to return. */
static char* FailRead(char* pBuffer, const char* szName, const char* szMessage) {
    free(pBuffer);
    ReportReadError(szName, szMessage);
    return NULL;
}

/* The library refuses a script of 2^31 characters or more: a buffer of this size holds
 * the longest text it takes plus one character and the terminator. */
#define KRO_BUFFER_LIMIT (((size_t)1 << 31) + 1)

/* Reads the whole stream into a buffer that starts with nRoom bytes left free for the
 * caller. Returns the buffer (NUL-terminated) or null after reporting why: a failed read,
 * a NUL byte (with its line and column, counted as the library counts them: carriage
 * returns are dropped before), a text of 2^31 characters or more, or no memory. */
static char* ReadStream(FILE* pFile, const char* szName, size_t nRoom) {
    size_t nLength = nRoom, nCapacity = 4096;
    char* pBuffer = (char*)malloc(nCapacity);
    if (!pBuffer) return FailRead(NULL, szName, "Not enough memory");
    for (;;) {
        size_t nRead, i;
        if (nLength + 1 == nCapacity) {
            char* pBigger;
            const size_t nBigger = nCapacity < KRO_BUFFER_LIMIT / 2 ? nCapacity * 2 : KRO_BUFFER_LIMIT;
            pBigger = nCapacity < KRO_BUFFER_LIMIT ? (char*)realloc(pBuffer, nBigger) : NULL;
            if (!pBigger) return FailRead(pBuffer, szName, "Not enough memory");
            pBuffer = pBigger;
            nCapacity = nBigger;
        }
        nRead = fread(pBuffer + nLength, 1, nCapacity - nLength - 1, pFile);
        for (i = nLength; i < nLength + nRead; i++) {
            if (pBuffer[i] == '\0') {
                unsigned nLine = 1, nColumn = 1;
                size_t k;
                for (k = nRoom; k < i; k++) {
                    if (pBuffer[k] == '\n') {
                        nLine++;
                        nColumn = 1;
                    } else if (pBuffer[k] != '\r')
                        nColumn++;
                }
                free(pBuffer);
                fflush(stdout);
                fprintf(stderr, "%s:%u:%u: Invalid input character\n", szName, nLine, nColumn);
                return NULL;
            }
        }
        nLength += nRead;
        if (nRead == 0 || feof(pFile) || ferror(pFile)) break;
    }
    if (ferror(pFile)) return FailRead(pBuffer, szName, "I/O error");
    if (nLength + 1 == KRO_BUFFER_LIMIT) return FailRead(pBuffer, szName, "Not enough memory");
    pBuffer[nLength] = '\0';
    return pBuffer;
}

/* The script's text, with nRoom free bytes before it; null after a reported failure. */
static char* ReadSource(const Source* pSource, size_t nRoom) {
    char* pBuffer;
    if (pSource->szText) {
        const size_t nLength = strlen(pSource->szText);
        pBuffer = (char*)malloc(nRoom + nLength + 1);
        if (!pBuffer) return FailRead(NULL, pSource->szName, "Not enough memory");
        memcpy(pBuffer + nRoom, pSource->szText, nLength + 1);
        return pBuffer;
    }
    if (pSource->bStdin) return ReadStream(stdin, pSource->szName, nRoom);
    {
        /* Read untranslated: carriage returns reach the library, which drops them. */
        FILE* pFile;
        errno = 0;
        pFile = fopen(pSource->szPath, "rb");
        if (!pFile) {
            /* A file that exists but cannot be read (no permission; a folder on Windows,
             * where a folder cannot be opened, while elsewhere its read fails) is an I/O
             * error, as a folder is everywhere. */
            ReportReadError(pSource->szName, errno == EACCES || errno == EISDIR ? "I/O error" : "File not found");
            return NULL;
        }
        pBuffer = ReadStream(pFile, pSource->szName, nRoom);
        fclose(pFile);
        return pBuffer;
    }
}

/* Runs one script; with bShowResult its value is printed at the end. Returns the exit
 * status. */
static int RunSource(const Source* pSource, int bShowResult) {
    Value result;
    char* pScript = ReadSource(pSource, 0);
    if (!pScript) return EXIT_RUN_ERROR;
    RegisterHost();
    KRO_InterpretMem(&result, pScript);
    free(pScript);
    if (KRO_GetError(NULL, NULL) != ERR_OK) {
        ReportError(pSource->szName, 0);
        return EXIT_RUN_ERROR;
    }
    if (bShowResult) {
        /* A script of function definitions alone has no value (the error value with code 0). */
        if (result.nKind == TK_NUMBER) {
            WriteNumber(result.dNumber);
            putchar('\n');
        } else if ((result.nKind == TK_STRING || result.nKind == TK_REF) && result.szText)
            puts(result.szText);
    }
    return EXIT_RUN_OK;
}

/* Compiles one script without running it: the probe line goes before it, and the run
 * must end on the probe's division on line 1. Any other error is the script's own, its
 * line counted without the probe. Returns the exit status. */
static int CheckSource(const Source* pSource) {
    Value result;
    unsigned nLine = 0;
    const size_t nProbe = sizeof kCheckProbe - 1;
    char* pScript = ReadSource(pSource, nProbe);
    int nCode;
    if (!pScript) return EXIT_RUN_ERROR;
    memcpy(pScript, kCheckProbe, nProbe);
    RegisterHost();
    KRO_InterpretMem(&result, pScript);
    free(pScript);
    nCode = KRO_GetError(&nLine, NULL);
    if (nCode == ERR_DIVIDE_BY_ZERO && nLine == 1) {
        char szMessage[KRO_ERROR_BUFFER_SIZE];
        KRO_GetErrorStringEnglish(szMessage);
        /* Only a run that started can have reached the probe. */
        if (strstr(szMessage, "(runtime error)")) return EXIT_RUN_OK;
    }
    ReportError(pSource->szName, 1);
    return EXIT_RUN_ERROR;
}

static int UsageError(const char* szWhat, const char* szArgument) {
    fprintf(stderr, "kro: %s%s%s\nTry 'kro --help'.\n", szWhat, szArgument ? ": " : "",
            szArgument ? szArgument : "");
    return EXIT_USAGE;
}

/* Reads the source that begins at argv[*pIndex] and moves *pIndex past it. Returns 0 for
 * a usage error (already reported). */
static int TakeSource(int argc, char** argv, int* pIndex, int bAfterDashes, Source* pSource) {
    const char* szArgument = argv[*pIndex];
    memset(pSource, 0, sizeof *pSource);
    if (!bAfterDashes && strcmp(szArgument, "-e") == 0) {
        if (*pIndex + 1 >= argc) {
            UsageError("-e needs a TEXT", NULL);
            return 0;
        }
        pSource->szName = kTextName;
        pSource->szText = argv[*pIndex + 1];
        *pIndex += 2;
        return 1;
    }
    if (!bAfterDashes && strcmp(szArgument, "-") == 0) {
        pSource->szName = kStdinName;
        pSource->bStdin = 1;
    } else if (!bAfterDashes && szArgument[0] == '-') {
        UsageError("unknown option", szArgument);
        return 0;
    } else {
        pSource->szName = szArgument;
        pSource->szPath = szArgument;
    }
    *pIndex += 1;
    return 1;
}

int main(int argc, char** argv) {
    int bCheck = 0, bShowResult = 0, bAfterDashes = 0;
    int i = 1;
    Source source;

#ifdef _WIN32
    /* Scripts arrive untranslated from standard input too, as from a file. */
    _setmode(_fileno(stdin), _O_BINARY);
#endif

    for (; i < argc && !bAfterDashes; i++) {
        const char* szArgument = argv[i];
        if (strcmp(szArgument, "--help") == 0) {
            fputs(kUsage, stdout);
            return EXIT_RUN_OK;
        } else if (strcmp(szArgument, "--version") == 0) {
            puts("kro " KRO_VERSION_STRING);
            return EXIT_RUN_OK;
        } else if (strcmp(szArgument, "--check") == 0)
            bCheck = 1;
        else if (strcmp(szArgument, "--result") == 0)
            bShowResult = 1;
        else if (strcmp(szArgument, "--") == 0)
            bAfterDashes = 1;
        else
            break;
    }
    if (i >= argc) return UsageError(bCheck ? "--check needs a FILE" : "no script given", NULL);
    if (bCheck && bShowResult) return UsageError("--check and --result cannot be combined", NULL);

    if (!bCheck) {
        int nStatus;
        if (!TakeSource(argc, argv, &i, bAfterDashes, &source)) return EXIT_USAGE;
        g_nArgs = argc - i;
        g_pArgs = argv + i;
        nStatus = RunSource(&source, bShowResult);
        /* Output that did not arrive (a full disk) fails the run. */
        if (fflush(stdout) != 0 || ferror(stdout)) {
            fprintf(stderr, "kro: cannot write standard output\n");
            return EXIT_RUN_ERROR;
        }
        return nStatus;
    }

    {
        /* Every script is checked, even after one has failed; the usage is checked first. */
        int nStatus = EXIT_RUN_OK, j;
        for (j = i; j < argc;)
            if (!TakeSource(argc, argv, &j, bAfterDashes, &source)) return EXIT_USAGE;
        while (i < argc) {
            TakeSource(argc, argv, &i, bAfterDashes, &source);
            if (CheckSource(&source) != EXIT_RUN_OK) nStatus = EXIT_RUN_ERROR;
        }
        return nStatus;
    }
}
