/* A C99 host that exercises every export of kro_dll and the rules around host callbacks:
 * arguments, results, getters and setters, host errors, dotted registrations, and the
 * guards against nested runs and other threads. Exits 0 when every check holds and
 * prints each failing check. */
#include <stdio.h>
#include <string.h>

#include "checks.h"
#include "kro.h"
#include "thread_shim.h"

/* Zeroing first means that a field the call leaves alone reads as zero bytes. The Value holds just
   the outcome; callers fetch the error state afterwards through Code(), Line() or Message(),
   before another run replaces it. */
static Value Run(const char* szScript) {
    Value v;
    memset(&v, 0, sizeof v);
    KRO_InterpretMem(&v, szScript);
    return v;
}

/* Passing NULL for both positions asks for the code alone. */
static int Code(void) { return KRO_GetError(NULL, NULL); }

static unsigned Line(void) {
    unsigned nLine = 0;
    KRO_GetError(&nLine, NULL);
    return nLine;
}

/* The buffer is static and shared by every call, so a returned text lasts until the next
   Message(). OtherThread fills a buffer of its own instead of calling this. */
static const char* Message(void) {
    static char szBuffer[KRO_ERROR_BUFFER_SIZE];
    KRO_GetErrorStringEnglish(szBuffer);
    return szBuffer;
}

/* ---- host functions ---- */

static int g_nMarks = 0;
/* Scripts place mark() after a statement that should stop the run; the count then shows whether
   execution got past it. */
static int KRO_CALL Mark(int nArgs, ArgList pArgs) {
    (void)nArgs;
    (void)pArgs;
    g_nMarks++;
    return 0;
}

/* What probe() saw of its arguments. */
static struct {
    int nCalls, nArgs, nType0, nTypeMinus1, nTypeCount, nTypeNullOut, bUntouched, bNullHandle;
    char szText0[64];
    double dNumber0;
} g_probe;
static ArgList g_pSavedArgs = NULL;
/* Compared by address, not by text: a pointer still equal to kSentinel shows that a lookup did not
   write its text output. */
static const char kSentinel[] = "sentinel";

/* Records what it sees and checks nothing itself; Arguments() compares g_probe with its table
   after the run. The failing lookups come first, while both outputs still hold their marker
   values. */
static int KRO_CALL Probe(int nArgs, ArgList pArgs) {
    const char* szText = kSentinel;
    double dNumber = 12345;
    g_probe.nCalls++;
    g_probe.nArgs = nArgs;
    g_probe.bNullHandle = pArgs == NULL;
    /* With nArgs arguments the valid indexes are 0 to nArgs - 1, so -1 and nArgs are the nearest
       ones outside. For probe(1, 2, 3) they are -1 and 3. */
    g_probe.nTypeMinus1 = KRO_GetParam(-1, &szText, &dNumber, pArgs);
    g_probe.nTypeCount = KRO_GetParam(nArgs, &szText, &dNumber, pArgs);
    g_probe.bUntouched = szText == kSentinel && dNumber == 12345;
    /* Clears the marker so that an argument without text is recorded as (null) and not as the
       sentinel. */
    szText = NULL;
    g_probe.nType0 = KRO_GetParam(0, &szText, &dNumber, pArgs);
    /* The text is copied because an argument's text is good until the run ends, and the checks
       read it after that. */
    snprintf(g_probe.szText0, sizeof g_probe.szText0, "%s", szText ? szText : "(null)");
    g_probe.dNumber0 = dNumber;
    g_probe.nTypeNullOut = KRO_GetParam(0, NULL, NULL, pArgs);
    /* Kept beyond this call on purpose: Stale() and Arguments() present it later and expect it to
       be refused. */
    g_pSavedArgs = pArgs;
    return 0;
}

/* stale(x): its own handle works, the handle saved by an earlier probe() does not. */
static int g_nStaleOwn = -1, g_nStaleSaved = -1;
static int KRO_CALL Stale(int nArgs, ArgList pArgs) {
    const char* szText = NULL;
    double dNumber = 0;
    (void)nArgs;
    g_nStaleOwn = KRO_GetParam(0, &szText, &dNumber, pArgs);
    /* Needs a probe() call earlier in the same script, or g_pSavedArgs would not hold the handle
       of a previous call in this run. */
    g_nStaleSaved = KRO_GetParam(0, &szText, &dNumber, g_pSavedArgs);
    return 0;
}

/* keep(s) saves the text of its argument; check() reads it later in the same run. */
static const char* g_szKept = NULL;
static int g_bKeptIntact = 0;
/* Stores the library's pointer and not a copy, since the lifetime of that memory is what
   CheckKept() tests. */
static int KRO_CALL Keep(int nArgs, ArgList pArgs) {
    (void)nArgs;
    KRO_GetParam(0, &g_szKept, NULL, pArgs);
    return 0;
}
static int KRO_CALL CheckKept(int nArgs, ArgList pArgs) {
    (void)nArgs;
    (void)pArgs;
    g_bKeptIntact = g_szKept && strcmp(g_szKept, "hello") == 0;
    return 0;
}

/* The local buffer is overwritten with a text of equal length right after delivery. If the library
   kept the pointer, the script would see XXXXXX or dead stack memory and not "copied". */
static int KRO_CALL GiveCopy(int nArgs, ArgList pArgs) {
    char szBuffer[16];
    (void)nArgs;
    (void)pArgs;
    strcpy(szBuffer, "copied");
    KRO_SetResult(szBuffer, 0, VT_STRING);
    strcpy(szBuffer, "XXXXXX");
    return 0;
}

/* give(type) / give_null(type): deliver "typed" 7, or a null text, with that Type. */
static int ArgType(ArgList pArgs) {
    /* Starting from 0 gives a call without arguments the Type 0, because a lookup that finds
       nothing leaves its outputs alone. */
    double d = 0;
    KRO_GetParam(0, NULL, &d, pArgs);
    return (int)d;
}
static int KRO_CALL Give(int nArgs, ArgList pArgs) {
    (void)nArgs;
    /* Text and number are both supplied whatever the Type, so the Type alone decides which one the
       script gets: give(1) yields 7, give(2) yields "typed". */
    KRO_SetResult("typed", 7, ArgType(pArgs));
    return 0;
}
static int KRO_CALL GiveNull(int nArgs, ArgList pArgs) {
    (void)nArgs;
    KRO_SetResult(NULL, 0, ArgType(pArgs));
    return 0;
}
/* The two deliveries differ in type as well as value, so a leftover from the first would show. The
   second one must replace it completely. */
static int KRO_CALL GiveTwice(int nArgs, ArgList pArgs) {
    (void)nArgs;
    (void)pArgs;
    KRO_SetResult(NULL, 1, VT_NUMBER);
    KRO_SetResult("last", 0, VT_STRING);
    return 0;
}
/* A function that delivers nothing is no error: the run ends with kind TK_END. A getter that does
   the same, GetNothing(), fails the run. */
static int KRO_CALL GiveNothing(int nArgs, ArgList pArgs) {
    (void)nArgs;
    (void)pArgs;
    return 0;
}

/* The callback still returns 0; the error travels through KRO_SetErrorNum, and the run stops at
   the line of the call. */
static int KRO_CALL Raise(int nArgs, ArgList pArgs) {
    (void)nArgs;
    (void)pArgs;
    KRO_SetErrorNum(5001);
    return 0;
}

static int g_nFakeEvalCalls = 0;
/* Delivers -1, which can't be mistaken for the 3 that the built-in makes of "1+2". */
static int KRO_CALL FakeEval(int nArgs, ArgList pArgs) {
    (void)nArgs;
    (void)pArgs;
    g_nFakeEvalCalls++;
    KRO_SetResult(NULL, -1, VT_NUMBER);
    return 0;
}

/* One() and Two() give different digits, so a sum weighted by powers of ten shows which function
   each dotted name reached. */
static int KRO_CALL One(int nArgs, ArgList pArgs) {
    (void)nArgs;
    (void)pArgs;
    KRO_SetResult(NULL, 1, VT_NUMBER);
    return 0;
}
static int KRO_CALL Two(int nArgs, ArgList pArgs) {
    (void)nArgs;
    (void)pArgs;
    KRO_SetResult(NULL, 2, VT_NUMBER);
    return 0;
}

/* ---- host variables ---- */

static int GetFortyTwo(void) {
    /* A getter has no arguments or handle, but delivers its value through KRO_SetResult just as a
       host function does. */
    KRO_SetResult(NULL, 42, VT_NUMBER);
    return 0;
}
static int GetString(void) {
    KRO_SetResult("abc", 0, VT_STRING);
    return 0;
}
static int GetNothing(void) { return 0; }

static struct {
    int nCalls, nType, bNullText;
    char szText[64];
    double dNumber;
} g_set;
/* A null text is stored as an empty string, so bNullText keeps the two cases apart. */
static int KRO_CALL RecordSet(int nType, const char* szText, double dNumber) {
    g_set.nCalls++;
    g_set.nType = nType;
    g_set.bNullText = szText == NULL;
    snprintf(g_set.szText, sizeof g_set.szText, "%s", szText ? szText : "");
    g_set.dNumber = dNumber;
    return 0;
}

/* ---- nested runs and other threads ---- */

static struct {
    int nKind, nCodeAfter, nRegFunction, nRegVar, nParamType;
    char szParam[16];
} g_nest;

/* The code is read first, because a refused registration can record an error of its own and hide
   the one from the nested run. The argument is read last, to show that it survived all three
   refused calls. */
static void RecordNestedGuards(ArgList pArgs) {
    const char* szText = NULL;
    g_nest.nCodeAfter = Code();
    g_nest.nRegFunction = KRO_AddExtrFunction("late", Mark);
    g_nest.nRegVar = KRO_AddExtrVar("latev", GetFortyTwo, RecordSet);
    g_nest.nParamType = KRO_GetParam(0, &szText, NULL, pArgs);
    snprintf(g_nest.szParam, sizeof g_nest.szParam, "%s", szText ? szText : "(null)");
}

static int KRO_CALL NestMem(int nArgs, ArgList pArgs) {
    Value v;
    (void)nArgs;
    /* Preset to a kind other than the expected TK_ERROR, so the check passes only if the refused
       call writes the kind. The other fields of v stay unset and are not read. */
    v.nKind = TK_NUMBER;
    KRO_InterpretMem(&v, "x = 1");
    g_nest.nKind = v.nKind;
    RecordNestedGuards(pArgs);
    return 0;
}

static int KRO_CALL NestFile(int nArgs, ArgList pArgs) {
    Value v;
    (void)nArgs;
    v.nKind = TK_NUMBER;
    /* The file doesn't exist, yet the expected code is ERR_BUSY and not ERR_FILE_NOT_FOUND: the
       busy test has to come before the file is looked for. */
    KRO_InterpretFile(&v, "no such file for the nested call");
    g_nest.nKind = v.nKind;
    RecordNestedGuards(pArgs);
    return 0;
}

static struct {
    int nMemKind, nFileKind, nRegFunction, nRegVar, nCodeBefore, nCodeAfter;
    unsigned nLineBefore, nLineAfter;
    char szMessageAfter[KRO_ERROR_BUFFER_SIZE];
} g_thread;

/* Runs while the first thread is inside a script. It just stores what it sees in g_thread, leaving
   the checks and their plain int counter to the main thread. The first read comes before the
   refused calls, which change this thread's error state. */
static void OtherThread(void* p) {
    Value v;
    (void)p;
    g_thread.nCodeBefore = KRO_GetError(&g_thread.nLineBefore, NULL);
    v.nKind = TK_NUMBER;
    KRO_InterpretMem(&v, "x = 1");
    g_thread.nMemKind = v.nKind;
    v.nKind = TK_NUMBER;
    KRO_InterpretFile(&v, "no such file for the other thread");
    g_thread.nFileKind = v.nKind;
    g_thread.nRegFunction = KRO_AddExtrFunction("late", Mark);
    g_thread.nRegVar = KRO_AddExtrVar("latev", GetFortyTwo, RecordSet);
    g_thread.nCodeAfter = KRO_GetError(&g_thread.nLineAfter, NULL);
    KRO_GetErrorStringEnglish(g_thread.szMessageAfter);
}

static int KRO_CALL FromThread(int nArgs, ArgList pArgs) {
    ShimThread thread;
    (void)nArgs;
    (void)pArgs;
    if (ShimStartThread(&thread, OtherThread, NULL)) ShimJoin(thread);
    return 0;
}

/* ---- the checks ---- */

static void BetweenRunsBeforeTheFirstRun(void) {
    /* Has to be the first group in main(): it checks the error state of a process that has not run
       a script, which any earlier run would change. */
    unsigned nLine = 0, nColumn = 0;
    const char* szText = kSentinel;
    double dNumber = 5;
    int nDummy = 0;
    CHECK_INT(KRO_GetError(&nLine, &nColumn), 0);
    CHECK_INT(nLine, 0xFFFFFFFFu);
    CHECK_INT(nColumn, 0xFFFFFFFFu);
    CHECK_STR(Message(), "Ok");
    /* Callback exports outside a callback: harmless, and GetParam finds nothing. */
    CHECK_INT(KRO_GetParam(0, &szText, &dNumber, NULL), 0);
    /* A handle that is not null but was not issued by the library, here the address of a local
       int, must be refused like NULL. */
    CHECK_INT(KRO_GetParam(0, &szText, &dNumber, (ArgList)&nDummy), 0);
    CHECK(szText == kSentinel && dNumber == 5);
    KRO_SetResult("x", 1, VT_STRING);
    KRO_SetResult(NULL, 1, VT_NUMBER);
    CHECK_INT(Code(), 0);
    /* A missing file as the first run of the process is reported on line 1. */
    {
        Value v;
        /* Preset to another kind, so TK_ERROR must come from the call. */
        v.nKind = TK_NUMBER;
        KRO_InterpretFile(&v, "no such script file.kro");
        CHECK_INT(v.nKind, TK_ERROR);
        CHECK_INT(KRO_GetError(&nLine, &nColumn), ERR_FILE_NOT_FOUND);
        CHECK_INT(nLine, 1);
        CHECK_INT(nColumn, 0xFFFFFFFFu);
        CHECK_STR(Message(), "File not found on line: 1");
    }
    /* Between runs KRO_SetErrorNum records its code as usual. */
    KRO_SetErrorNum(5005);
    /* The line in the message is still the 1 left by the missing file: setting a code between runs
       supplies no new line. */
    CHECK_INT(KRO_GetError(&nLine, &nColumn), 5005);
    CHECK_INT(nColumn, 0xFFFFFFFFu);
    CHECK_STR(Message(), "Unknown error on line: 1");
}

struct ProbeCase {
    const char* szScript;
    int nArgs, nType0;
    const char* szText0; /* checked for Types 2 to 5 */
    double dNumber0;     /* checked for Type 1 */
};

static void Arguments(void) {
    /* A comma inside a string does not split arguments, so "a,b" arrives whole. An empty argument
       ends the list: probe(1,,2) passes one argument, not three. Objects and functions arrive with
       the text "0" and are told apart by their Type. */
    static const struct ProbeCase cases[] = {
        {"probe(12.5)", 1, VT_NUMBER, NULL, 12.5},
        {"probe(\"hi\")", 1, VT_STRING, "hi", 0},
        {"probe(\"a,b\", 2)", 2, VT_STRING, "a,b", 0},
        {"function Obj() {}\no = new Obj()\nprobe(o)", 1, VT_OBJECT, "0", 0},
        {"function f() {}\nprobe(f)", 1, VT_FUNCTION, "0", 0},
        {"probe(probe)", 1, VT_EXTFUNC, "0", 0},
        {"probe(1, 2, 3)", 3, VT_NUMBER, NULL, 1},
        {"probe(1,,2)", 1, VT_NUMBER, NULL, 1},
        {"probe()", 0, 0, NULL, 0},
    };
    size_t i;
    for (i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        const struct ProbeCase* c = &cases[i];
        Value v;
        /* Cleared for every row so that nCalls == 1 speaks of this script alone. The registration
           is repeated too, because it lasts for one run. */
        memset(&g_probe, 0, sizeof g_probe);
        KRO_AddExtrFunction("probe", Probe);
        v = Run(c->szScript);
        /* Every row fails at the same source lines, so the script text is what identifies the row. */
        if (Code() != 0 || g_probe.nCalls != 1) printf("  in script: %s\n", c->szScript);
        CHECK_INT(Code(), 0);
        CHECK_INT(v.nKind, TK_END); /* nothing delivered */
        CHECK_INT(g_probe.nCalls, 1);
        CHECK_INT(g_probe.nArgs, c->nArgs);
        CHECK_INT(g_probe.nType0, c->nType0);
        CHECK_INT(g_probe.nTypeNullOut, c->nType0);
        CHECK_INT(g_probe.nTypeMinus1, 0);
        CHECK_INT(g_probe.nTypeCount, 0);
        CHECK(g_probe.bUntouched);
        /* A call without arguments gets a null handle, not a handle to an empty list. */
        if (c->nArgs == 0) CHECK(g_probe.bNullHandle);
        if (c->szText0) CHECK_STR(g_probe.szText0, c->szText0);
        if (c->nType0 == VT_NUMBER) CHECK(g_probe.dNumber0 == c->dNumber0);
    }

    /* A handle from an earlier call is not the current call's, during the run or after it. */
    KRO_AddExtrFunction("probe", Probe);
    KRO_AddExtrFunction("stale", Stale);
    /* The order matters: probe() saves its handle, then stale() tries it while its own is current.
       The lookup after the run repeats the test with no callback active. */
    Run("probe(\"a\")\nstale(5)");
    CHECK_INT(Code(), 0);
    CHECK_INT(g_nStaleOwn, VT_NUMBER);
    CHECK_INT(g_nStaleSaved, 0);
    CHECK_INT(KRO_GetParam(0, NULL, NULL, g_pSavedArgs), 0);

    /* An argument's text stays valid until the run ends. */
    KRO_AddExtrFunction("keep", Keep);
    KRO_AddExtrFunction("check", CheckKept);
    /* The kept text is joined at run time, so it is not a literal of the script. The fifty
       concatenations then allocate between keep() and check(), which would be likely to overwrite
       the text if its memory were reused during the run. */
    Run("keep(\"hel\" + \"lo\")\ns = \"\"; for (i = 0; i < 50; i++) s = s + i\ncheck()");
    CHECK_INT(Code(), 0);
    CHECK(g_bKeptIntact);

    /* The library copies the name it registers. */
    {
        char szName[8];
        /* The name is overwritten after registering; if the library had kept the pointer, the
           script's probe(1) would find no function. */
        strcpy(szName, "probe");
        CHECK_INT(KRO_AddExtrFunction(szName, Probe), 1);
        strcpy(szName, "xxxxx");
        g_probe.nCalls = 0;
        Run("probe(1)");
        CHECK_INT(Code(), 0);
        CHECK_INT(g_probe.nCalls, 1);
    }
}

/* Called before every row of Results(), since a run uses up the registrations made for it. */
static void RegisterGivers(void) {
    KRO_AddExtrFunction("give_copy", GiveCopy);
    KRO_AddExtrFunction("give", Give);
    KRO_AddExtrFunction("give_null", GiveNull);
    KRO_AddExtrFunction("give_twice", GiveTwice);
    KRO_AddExtrFunction("nothing", GiveNothing);
    KRO_AddExtrVar("silent", GetNothing, NULL);
    KRO_AddExtrVar("sget", GetString, NULL);
}

struct ResultCase {
    const char* szScript;
    int nKind;
    const char* szText; /* for TK_STRING */
    double dNumber;     /* for TK_NUMBER */
    int nCode;
};

static void Results(void) {
    /* The give rows step through Types 0 to 6: 1 delivers the number, 2 to 5 the text, and the
       values on either side fail with ERR_RESULT_TYPE. A null text counts as empty, so
       give_null(3) + "|" gives "|". */
    static const struct ResultCase cases[] = {
        {"give_copy()", TK_STRING, "copied", 0, 0},
        {"give(2)", TK_STRING, "typed", 0, 0},
        {"give(3)", TK_STRING, "typed", 0, 0},
        {"give(4)", TK_STRING, "typed", 0, 0},
        {"give(5)", TK_STRING, "typed", 0, 0},
        {"give(1)", TK_NUMBER, NULL, 7, 0},
        {"give(0)", TK_ERROR, NULL, 0, ERR_RESULT_TYPE},
        {"give(6)", TK_ERROR, NULL, 0, ERR_RESULT_TYPE},
        {"give_null(2)", TK_STRING, "", 0, 0},
        {"give_null(3) + \"|\"", TK_STRING, "|", 0, 0},
        {"give_null(4) + \"|\"", TK_STRING, "|", 0, 0},
        {"give_null(5) + \"|\"", TK_STRING, "|", 0, 0},
        {"give_twice()", TK_STRING, "last", 0, 0},
        {"nothing()", TK_END, NULL, 0, 0},
        /* The callback result is cleared before every host function... */
        {"x = give(1) + give_copy()\nnothing()", TK_END, NULL, 0, 0},
        /* ...and its kind reset before every getter. */
        {"x = give(1)\nsilent", TK_ERROR, NULL, 0, ERR_EXT_NO_RESULT},
        {"sget + \"d\"", TK_STRING, "abcd", 0, 0},
        /* Result texts stay readable after the run, references included. */
        {"\"ab\" + \"cd\"", TK_STRING, "abcd", 0, 0},
    };
    size_t i;
    for (i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        const struct ResultCase* c = &cases[i];
        Value v;
        /* Comparing the counter before and after lets the script be printed once for a row,
           however many of its checks fail. */
        int nFailuresBefore = g_nFailures;
        RegisterGivers();
        v = Run(c->szScript);
        CHECK_INT(v.nKind, c->nKind);
        CHECK_INT(Code(), c->nCode);
        if (c->nKind == TK_STRING) CHECK_STR(v.szText, c->szText);
        if (c->nKind == TK_NUMBER) CHECK(v.dNumber == c->dNumber);
        if (g_nFailures != nFailuresBefore) printf("  in script: %s\n", c->szScript);
    }
    {
        /* A bare function name as the last expression yields a reference, whose text is the
           function's name. */
        Value v = Run("function f() {}\nf");
        CHECK_INT(v.nKind, TK_REF);
        CHECK_STR(v.szText, "f");
    }
}

static void HostVariables(void) {
    struct SetCase {
        const char* szScript;
        int nType;
        const char* szText; /* for VT_STRING */
        double dNumber;     /* for VT_NUMBER */
    };
    /* Each script makes one assignment to a host variable, and the setter must see it once with
       the Type of the assigned value. Both hv and wo are registered for every row, so a row may
       use either. */
    static const struct SetCase cases[] = {
        {"hv = 5", VT_NUMBER, NULL, 5},
        {"hv = \"str\"", VT_STRING, "str", 0},
        {"function f() {}\nhv = f", VT_FUNCTION, NULL, 0},
        {"function Obj() {}\no = new Obj()\nhv = o", VT_OBJECT, NULL, 0},
        {"hv = nothing", VT_EXTFUNC, NULL, 0},
        {"wo = 3", VT_NUMBER, NULL, 3}, /* the target of = is never read */
    };
    size_t i;
    Value v;
    for (i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        const struct SetCase* c = &cases[i];
        int nFailuresBefore = g_nFailures;
        memset(&g_set, 0, sizeof g_set);
        KRO_AddExtrFunction("nothing", GiveNothing);
        CHECK_INT(KRO_AddExtrVar("hv", GetFortyTwo, RecordSet), 1);
        CHECK_INT(KRO_AddExtrVar("wo", NULL, RecordSet), 1);
        Run(c->szScript);
        CHECK_INT(Code(), 0);
        CHECK_INT(g_set.nCalls, 1);
        CHECK_INT(g_set.nType, c->nType);
        if (c->nType == VT_NUMBER) {
            CHECK(g_set.dNumber == c->dNumber);
            /* A number comes with a null text pointer, not an empty string. */
            CHECK(g_set.bNullText);
        }
        if (c->nType == VT_STRING) CHECK_STR(g_set.szText, c->szText);
        if (g_nFailures != nFailuresBefore) printf("  in script: %s\n", c->szScript);
    }

    /* After an assignment the variable still reads through its getter. */
    KRO_AddExtrVar("hv", GetFortyTwo, RecordSet);
    /* The setter receives 5 but stores it just in g_set; reading hv calls the getter again and
       gives 42, so the library must not cache the assigned value. */
    v = Run("hv = 5\nhv");
    CHECK_INT(v.nKind, TK_NUMBER);
    CHECK(v.dNumber == 42);

    /* Read-only and write-only variables. */
    memset(&g_set, 0, sizeof g_set);
    KRO_AddExtrVar("ro", GetFortyTwo, NULL);
    v = Run("x = ro\nro = 1");
    CHECK_INT(v.nKind, TK_ERROR);
    CHECK_INT(Code(), ERR_EXT_READ_ONLY);
    CHECK_INT(Line(), 2);
    KRO_AddExtrVar("wo", NULL, RecordSet);
    v = Run("wo = 1\nx = wo");
    CHECK_INT(v.nKind, TK_ERROR);
    CHECK_INT(Code(), ERR_EXT_WRITE_ONLY);
    CHECK_INT(Line(), 2);
    /* The one call is from wo = 1. The refused write to ro must not have reached RecordSet. */
    CHECK_INT(g_set.nCalls, 1);

    /* A function registered under a host variable's name goes to its setter. */
    memset(&g_set, 0, sizeof g_set);
    KRO_AddExtrVar("hv", GetFortyTwo, RecordSet);
    /* The setter is called during the registration itself, before any run, so g_set can be checked
       right away. The name stays a variable, as the next run shows by reading 42. */
    CHECK_INT(KRO_AddExtrFunction("hv", Mark), 1);
    CHECK_INT(g_set.nCalls, 1);
    CHECK_INT(g_set.nType, VT_EXTFUNC);
    CHECK(g_set.bNullText);
    CHECK(g_set.dNumber == 0);
    v = Run("hv");
    CHECK_INT(Code(), 0);
    CHECK(v.nKind == TK_NUMBER && v.dNumber == 42);
    KRO_AddExtrVar("ro", GetFortyTwo, NULL);
    /* Without a setter there is nowhere to deliver the function, so the registration returns 0 and
       records the read-only error. */
    CHECK_INT(KRO_AddExtrFunction("ro", Mark), 0);
    CHECK_INT(Code(), ERR_EXT_READ_ONLY);
    /* Uses up the pending registration of ro, so it does not carry over into the eval checks. */
    Run("1");

    /* A host variable named eval stays one; the other built-ins still arrive. */
    memset(&g_set, 0, sizeof g_set);
    KRO_AddExtrVar("eval", GetFortyTwo, RecordSet);
    /* parseInt gives 5 and the getter of eval gives 42, hence 47. The setter's single call is the
       built-in eval being offered to the variable. */
    v = Run("parseInt(\"5\") + eval");
    CHECK_INT(Code(), 0);
    CHECK(v.nKind == TK_NUMBER && v.dNumber == 47);
    CHECK_INT(g_set.nCalls, 1);
    CHECK_INT(g_set.nType, VT_EXTFUNC);
    CHECK(g_set.bNullText);
    /* Without a setter the run stops after its first statement. */
    g_nMarks = 0;
    KRO_AddExtrFunction("mark", Mark);
    KRO_AddExtrVar("eval", GetFortyTwo, NULL);
    v = Run("mark()\nmark()");
    CHECK_INT(v.nKind, TK_ERROR);
    CHECK_INT(Code(), ERR_EXT_READ_ONLY);
    CHECK_INT(g_nMarks, 1);
}

static void HostErrorsAndRegistrations(void) {
    unsigned nLine = 0, nColumn = 0;
    Value v;

    g_nMarks = 0;
    KRO_AddExtrFunction("raise", Raise);
    KRO_AddExtrFunction("mark", Mark);
    v = Run("a = 1\nb = 2\nc = 3\nd = 4\ne = 5\nf = 6\nraise()\nmark()");
    CHECK_INT(v.nKind, TK_ERROR);
    CHECK_INT(KRO_GetError(&nLine, &nColumn), 5001);
    CHECK_INT(nLine, 7);
    CHECK_INT(nColumn, 0xFFFFFFFFu);
    CHECK_STR(Message(), "Unknown error on line: 7 (runtime error)");
    /* A second read returns the same code: reading the error does not clear it. */
    CHECK_INT(KRO_GetError(NULL, NULL), 5001);
    CHECK_INT(g_nMarks, 0);
    /* Between runs, after a run: recorded as usual. */
    KRO_SetErrorNum(5006);
    CHECK_INT(KRO_GetError(NULL, &nColumn), 5006);
    CHECK_INT(nColumn, 0xFFFFFFFFu);
    /* Compares the 13 characters of "Unknown error" and leaves the rest of the message, with its
       line, open. */
    CHECK(strncmp(Message(), "Unknown error", 13) == 0);

    /* Registrations and variables hold for one run only. */
    KRO_AddExtrFunction("mark", Mark);
    v = Run("mark()\nzz = 5");
    CHECK_INT(Code(), 0);
    /* The 5 stored by the previous run is gone, and a variable without a value reads as the number
       0, not as an error. */
    v = Run("zz");
    CHECK(v.nKind == TK_NUMBER && v.dNumber == 0);
    v = Run("mark()");
    CHECK_INT(v.nKind, TK_ERROR);
    CHECK_INT(Code(), ERR_FUNCTION_CALL);

    /* The built-in eval replaces a host function of that name. */
    g_nFakeEvalCalls = 0;
    KRO_AddExtrFunction("eval", FakeEval);
    v = Run("eval(\"1+2\")");
    CHECK(v.nKind == TK_NUMBER && v.dNumber == 3);
    CHECK_INT(g_nFakeEvalCalls, 0);

    /* Dotted names: missing objects of two member levels are created, existing ones
     * keep their members, a single missing owner fails. */
    CHECK_INT(KRO_AddExtrFunction("k.sin", One), 0);
    CHECK_INT(Code(), ERR_VAR_NAME);
    CHECK_INT(KRO_AddExtrFunction("m.t.sin", One), 1);
    CHECK_INT(KRO_AddExtrFunction("m.t.cos", Two), 1);
    CHECK_INT(KRO_AddExtrFunction("m.sin", One), 1);
    CHECK_INT(KRO_AddExtrFunction("m.t.deep.tan", Two), 1);
    /* Works out as 1 * 1000 + 2 * 100 + 1 * 10 + 2 = 1212. A wrong digit names the registration
       that was lost or replaced, for instance if adding m.sin had dropped the members of m.t. */
    v = Run("m.t.sin(0) * 1000 + m.t.cos(0) * 100 + m.sin(0) * 10 + m.t.deep.tan(0)");
    CHECK_INT(Code(), 0);
    CHECK(v.nKind == TK_NUMBER && v.dNumber == 1212);
    CHECK_INT(KRO_AddExtrFunction("f()", One), 0);
    CHECK_INT(Code(), ERR_ASSIGN_FUNCTION);
}

static void NestedRunsAndThreads(void) {
    Value v;
    static const char* const scripts[] = {"s = \"abc\"\nnest(s)\nmark()", "s = \"abc\"\nnest_file(s)\nmark()"};
    size_t i;
    for (i = 0; i < 2; i++) {
        memset(&g_nest, 0, sizeof g_nest);
        g_nMarks = 0;
        KRO_AddExtrFunction("nest", NestMem);
        KRO_AddExtrFunction("nest_file", NestFile);
        KRO_AddExtrFunction("mark", Mark);
        /* The nested call shares the thread's error state with the outer run, so its ERR_BUSY also
           ends the outer script, and mark() is not reached. */
        v = Run(scripts[i]);
        CHECK_INT(g_nest.nKind, TK_ERROR);
        CHECK_INT(g_nest.nCodeAfter, ERR_BUSY);
        CHECK_INT(g_nest.nRegFunction, 0);
        CHECK_INT(g_nest.nRegVar, 0);
        /* The running run's memory is untouched by the refused call. */
        CHECK_INT(g_nest.nParamType, VT_STRING);
        CHECK_STR(g_nest.szParam, "abc");
        CHECK_INT(v.nKind, TK_ERROR);
        CHECK_INT(Code(), ERR_BUSY);
        CHECK_INT(Line(), 2);
        CHECK_STR(Message(), "Interpreter is busy on line: 2 (runtime error)");
        CHECK_INT(g_nMarks, 0);
    }

    memset(&g_thread, 0, sizeof g_thread);
    g_nMarks = 0;
    KRO_AddExtrFunction("from_thread", FromThread);
    KRO_AddExtrFunction("mark", Mark);
    /* The product 6 needs x to be still 2 after the other thread's attempts, which included x = 1.
       It also shows that this run continued, unlike one with a nested call on its own thread. */
    v = Run("x = 2\nfrom_thread()\nmark(); x * 3");
    CHECK_INT(g_thread.nMemKind, TK_ERROR);
    CHECK_INT(g_thread.nFileKind, TK_ERROR);
    CHECK_INT(g_thread.nRegFunction, 0);
    CHECK_INT(g_thread.nRegVar, 0);
    /* The other thread starts with code 0 of its own. */
    CHECK_INT(g_thread.nCodeBefore, 0);
    /* The refused runs say why in the other thread's own state (on the line its state
     * held: 1 in a thread that never ran); the running run hears nothing of them. */
    CHECK_INT(g_thread.nCodeAfter, ERR_BUSY);
    CHECK_INT(g_thread.nLineAfter, 1);
    CHECK_STR(g_thread.szMessageAfter, "Interpreter is busy on line: 1");
    CHECK_INT(Code(), 0);
    CHECK(v.nKind == TK_NUMBER && v.dNumber == 6);
    CHECK_INT(g_nMarks, 1);
    /* The refused calls registered nothing for the next run. */
    v = Run("late()");
    CHECK_INT(Code(), ERR_FUNCTION_CALL);
}

/* The groups after the first register what they need before their runs. A failed check doesn't
   stop the sequence, so one execution reports failures from every group before the exit status is
   chosen. */
int main(void) {
    BetweenRunsBeforeTheFirstRun();
    Arguments();
    Results();
    HostVariables();
    HostErrorsAndRegistrations();
    NestedRunsAndThreads();
    if (g_nFailures) {
        printf("%d check(s) failed\n", g_nFailures);
        return 1;
    }
    printf("all host interface checks passed\n");
    return 0;
}
