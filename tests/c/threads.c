/* Threads against the one-run-at-a-time rule: two threads running scripts, one thread
 * running while another calls every other export, and threads registering between and
 * around runs. Every run that is admitted gives its own right result and error state; a
 * refused run records "Interpreter is busy" in the caller's own error state only; a call
 * that is no run never makes a run refused. A thread that ends inside a callback
 * (pthread_exit, pthread_cancel, ExitThread) leaves the library free for the others.
 * Exits 0 when every check holds. */
#include <stdio.h>
#include <string.h>

#include "kro.h"
#include "thread_shim.h"

static int g_nFailures = 0;

/* Only the first few failures are printed: a broken guard fails thousands of runs. */
#define CHECK(cond)                                                                        \
    do {                                                                                   \
        if (!(cond) && ShimAdd(&g_nFailures, 1) <= 20)                                     \
            printf("FAIL %s:%d: %s\n", __FILE__, __LINE__, #cond);                         \
    } while (0)

static Value Run(const char* szScript) {
    Value v;
    memset(&v, 0, sizeof v);
    KRO_InterpretMem(&v, szScript);
    return v;
}

struct ErrorState {
    int nCode;
    unsigned nLine, nColumn;
    char szMessage[KRO_ERROR_BUFFER_SIZE];
};

static struct ErrorState ReadState(void) {
    struct ErrorState s;
    s.nCode = KRO_GetError(&s.nLine, &s.nColumn);
    KRO_GetErrorStringEnglish(s.szMessage);
    return s;
}

/* ---- two threads running scripts ---- */

struct Runner {
    int nId;      /* 1 or 2: the result and the failing line depend on it */
    int nAdmitted;
};

static void RunnerMain(void* p) {
    struct Runner* r = (struct Runner*)p;
    char szGood[64], szBad[64];
    int i;
    snprintf(szGood, sizeof szGood, "x = %d\nfor (i = 0; i < 20; i++) x = x + 1\nx", r->nId);
    snprintf(szBad, sizeof szBad, "%sy = 1 / 0", r->nId == 1 ? "\n" : "\n\n");
    /* Until 1000 runs were admitted: once the other thread is done, every run is. */
    for (i = 0; r->nAdmitted < 1000; i++) {
        const int bGood = i % 2 == 0;
        Value v = Run(bGood ? szGood : szBad);
        struct ErrorState after = ReadState();
        if (bGood && v.nKind == TK_NUMBER) {
            CHECK(v.dNumber == r->nId + 20);
            CHECK(after.nCode == 0 && strcmp(after.szMessage, "Ok") == 0);
            r->nAdmitted++;
        } else if (!bGood && after.nCode == ERR_DIVIDE_BY_ZERO) {
            CHECK(v.nKind == TK_ERROR);
            CHECK(after.nLine == (unsigned)r->nId + 1);
            r->nAdmitted++;
        } else {
            /* Refused: the error value, and this thread's own state says why, without the
             * marker of an earlier run's runtime error. */
            CHECK(v.nKind == TK_ERROR);
            CHECK(after.nCode == ERR_BUSY && after.nColumn == 0xFFFFFFFFu);
            CHECK(strncmp(after.szMessage, "Interpreter is busy on line: ", 29) == 0);
            CHECK(strstr(after.szMessage, "runtime") == NULL);
        }
    }
}

static void TwoThreadsRunning(void) {
    struct Runner a = {1, 0}, b = {2, 0};
    ShimThread ta, tb;
    CHECK(ShimStartThread(&ta, RunnerMain, &a));
    CHECK(ShimStartThread(&tb, RunnerMain, &b));
    ShimJoin(ta);
    ShimJoin(tb);
}

/* ---- one thread running while another calls every other export ---- */

static int g_bInRun = 0, g_bOtherDone = 0;
static ArgList g_hHoldArgs = NULL;

/* hold(s): delivers 5, then waits inside the run until the other thread is done. */
static int KRO_CALL Hold(int nArgs, ArgList pArgs) {
    (void)nArgs;
    KRO_SetResult(NULL, 5, VT_NUMBER);
    g_hHoldArgs = pArgs;
    ShimStore(&g_bInRun, 1);
    ShimAwait(&g_bOtherDone, 1);
    return 0;
}

static int KRO_CALL Mark(int nArgs, ArgList pArgs) {
    (void)nArgs;
    (void)pArgs;
    return 0;
}

static int GetOne(void) {
    KRO_SetResult(NULL, 1, VT_NUMBER);
    return 0;
}

static void CallEverything(void* p) {
    const char* szText = "untouched";
    double dNumber = -1;
    struct ErrorState s;
    Value v;
    (void)p;
    ShimAwait(&g_bInRun, 1);
    /* A thread that never ran has the state of a fresh process. */
    s = ReadState();
    CHECK(s.nCode == 0 && s.nLine == 0xFFFFFFFFu && s.nColumn == 0xFFFFFFFFu);
    CHECK(strcmp(s.szMessage, "Ok") == 0);
    /* Its own error goes to its own state, never into the run. */
    KRO_SetErrorNum(5001);
    s = ReadState();
    CHECK(s.nCode == 5001 && s.nLine == 1);
    CHECK(strcmp(s.szMessage, "Unknown error on line: 1") == 0);
    /* Runs and registrations are refused while the other thread runs. */
    v.nKind = TK_NUMBER;
    KRO_InterpretMem(&v, "x = 1");
    CHECK(v.nKind == TK_ERROR);
    s = ReadState();
    CHECK(s.nCode == ERR_BUSY && s.nLine == 1 && strcmp(s.szMessage, "Interpreter is busy on line: 1") == 0);
    KRO_SetErrorNum(5001);
    v.nKind = TK_NUMBER;
    KRO_InterpretFile(&v, "no such file");
    CHECK(v.nKind == TK_ERROR);
    CHECK(KRO_GetError(NULL, NULL) == ERR_BUSY);
    KRO_SetErrorNum(5001);
    CHECK(KRO_AddExtrFunction("late", Mark) == 0);
    CHECK(KRO_AddExtrVar("latev", GetOne, NULL) == 0);
    /* The running callback's arguments and result are not this thread's. */
    CHECK(KRO_GetParam(0, &szText, &dNumber, g_hHoldArgs) == 0);
    CHECK(strcmp(szText, "untouched") == 0 && dNumber == -1);
    KRO_SetResult(NULL, 99, VT_NUMBER);
    KRO_SetResult("zz", 0, VT_STRING);
    s = ReadState();
    CHECK(s.nCode == 5001);
    ShimStore(&g_bOtherDone, 1);
}

static int g_bStop = 0;

/* Calls that are no runs, as fast as they come. */
static void Hammer(void* p) {
    char szBuffer[KRO_ERROR_BUFFER_SIZE];
    unsigned nLine;
    (void)p;
    while (!ShimLoad(&g_bStop)) {
        KRO_SetErrorNum(5002);
        KRO_GetError(&nLine, NULL);
        KRO_GetErrorStringEnglish(szBuffer);
        KRO_SetResult(NULL, 1, VT_NUMBER);
        KRO_GetParam(0, NULL, NULL, g_hHoldArgs);
    }
}

static void RunWhileAnotherCallsEverything(void) {
    ShimThread t;
    Value v;
    int i;
    KRO_AddExtrFunction("hold", Hold);
    CHECK(ShimStartThread(&t, CallEverything, NULL));
    v = Run("x = 2\ny = hold(\"abc\")\nx * 3 + y");
    ShimJoin(t);
    CHECK(v.nKind == TK_NUMBER && v.dNumber == 11);
    CHECK(KRO_GetError(NULL, NULL) == 0);
    v = Run("late()");
    CHECK(KRO_GetError(NULL, NULL) == ERR_FUNCTION_CALL);

    /* Not one run is refused, nor hears of the other thread's errors. */
    CHECK(ShimStartThread(&t, Hammer, NULL));
    for (i = 0; i < 2000; i++) {
        v = Run("s = 'a'; for (i = 0; i < 5; i++) s = s + i\ns");
        CHECK(v.nKind == TK_STRING && strcmp(v.szText, "a0.0000001.0000002.0000003.0000004.000000") == 0);
        CHECK(KRO_GetError(NULL, NULL) == 0);
    }
    ShimStore(&g_bStop, 1);
    ShimJoin(t);
}

/* ---- threads registering ---- */

static int g_bGo = 0;

static int KRO_CALL One(int nArgs, ArgList pArgs) {
    (void)nArgs;
    (void)pArgs;
    KRO_SetResult(NULL, 1, VT_NUMBER);
    return 0;
}

enum { kNamesPerThread = 200 };

static void Registrar(void* p) {
    const char* szPrefix = (const char*)p;
    char szName[32];
    int i;
    ShimAwait(&g_bGo, 1);
    for (i = 0; i < kNamesPerThread; i++) {
        /* Both threads create and extend the same owners. */
        snprintf(szName, sizeof szName, "m.t.%s%d", szPrefix, i);
        CHECK(KRO_AddExtrFunction(szName, One) == 1);
        snprintf(szName, sizeof szName, "%s%d", szPrefix, i);
        CHECK(KRO_AddExtrVar(szName, GetOne, NULL) == 1);
    }
}

static void RunAlongside(void* p) {
    int i;
    (void)p;
    for (i = 0; i < 1000; i++) {
        Value v = Run("1 + 1");
        CHECK(v.nKind == TK_NUMBER && v.dNumber == 2);
    }
    ShimStore(&g_bStop, 1);
}

static void RegisterAlongside(void* p) {
    (void)p;
    while (!ShimLoad(&g_bStop)) {
        const int n = KRO_AddExtrFunction("m.t.x", One);
        CHECK(n == 0 || n == 1);
    }
}

/* A setter called by a registration waits for a thread that calls in meanwhile. */
static int g_nInnerKind = -1, g_nInnerRegistration = -1;

static void CallInDuringRegistration(void* p) {
    Value v;
    (void)p;
    v.nKind = TK_NUMBER;
    KRO_InterpretMem(&v, "1");
    g_nInnerKind = v.nKind;
    g_nInnerRegistration = KRO_AddExtrFunction("inner", One);
}

static int KRO_CALL SetterJoinsThread(int nType, const char* szText, double dNumber) {
    ShimThread t;
    (void)nType;
    (void)szText;
    (void)dNumber;
    if (ShimStartThread(&t, CallInDuringRegistration, NULL)) ShimJoin(t);
    return 0;
}

static void ThreadsRegistering(void) {
    static char szScript[2 * kNamesPerThread * 32];
    ShimThread ta, tb;
    Value v;
    int i;
    size_t nUsed = 0;
    CHECK(ShimStartThread(&ta, Registrar, "a"));
    CHECK(ShimStartThread(&tb, Registrar, "b"));
    ShimStore(&g_bGo, 1);
    ShimJoin(ta);
    ShimJoin(tb);
    nUsed += (size_t)snprintf(szScript + nUsed, sizeof szScript - nUsed, "s = 0");
    for (i = 0; i < kNamesPerThread; i++)
        nUsed += (size_t)snprintf(szScript + nUsed, sizeof szScript - nUsed,
                                  "\ns = s + m.t.a%d() + m.t.b%d() + a%d + b%d", i, i, i, i);
    snprintf(szScript + nUsed, sizeof szScript - nUsed, "\ns");
    v = Run(szScript);
    CHECK(KRO_GetError(NULL, NULL) == 0);
    CHECK(v.nKind == TK_NUMBER && v.dNumber == 4 * kNamesPerThread);

    /* Never a deadlock: while a registration calls back into the host, calls from
     * other threads are refused as during a run. */
    CHECK(KRO_AddExtrVar("hv", GetOne, SetterJoinsThread) == 1);
    CHECK(KRO_AddExtrVar("hv", GetOne, SetterJoinsThread) == 1);
    CHECK(g_nInnerKind == TK_ERROR && g_nInnerRegistration == 0);
    v = Run("hv + 1");
    CHECK(v.nKind == TK_NUMBER && v.dNumber == 2);

    /* A run is never refused because of a registration. */
    ShimStore(&g_bStop, 0);
    CHECK(ShimStartThread(&ta, RunAlongside, NULL));
    CHECK(ShimStartThread(&tb, RegisterAlongside, NULL));
    ShimJoin(ta);
    ShimJoin(tb);
}

/* ---- threads that end inside a callback ---- */

static int KRO_CALL Quit(int nArgs, ArgList pArgs) {
    (void)nArgs;
    (void)pArgs;
    ShimEndThisThread();
    return 0;
}

static int GetQuit(void) {
    ShimEndThisThread();
    return 0;
}

static int KRO_CALL SetQuit(int nType, const char* szText, double dNumber) {
    (void)nType;
    (void)szText;
    (void)dNumber;
    ShimEndThisThread();
    return 0;
}

static int g_nMarks = 0;

static int KRO_CALL Count(int nArgs, ArgList pArgs) {
    (void)nArgs;
    (void)pArgs;
    g_nMarks++;
    return 0;
}

static const char* const kEndingScripts[] = {
    "x = 1\nquit()\n2",
    "function f(n) {\nif (n) return f(n - 1) + 1\nreturn eval('1 + quit()')\n}\nf(5)",
    "o = 1\no.p = 2\ny = o.p + q",
    "s = 'abc'; q = s",
    "x = 1\nfunction q() { }\n2", /* the definition calls the setter as it compiles */
};
enum { kEndingScriptCount = sizeof kEndingScripts / sizeof kEndingScripts[0] };

/* The thread registers and runs a script (or registers a name) whose callback ends it. */
static void EndingRun(void* p) {
    const int nCase = *(const int*)p;
    Value v;
    KRO_AddExtrFunction("left", Count);
    KRO_AddExtrFunction("quit", Quit);
    KRO_AddExtrVar("q", GetQuit, SetQuit);
    if (nCase < kEndingScriptCount) {
        KRO_InterpretMem(&v, kEndingScripts[nCase]);
    } else if (nCase == kEndingScriptCount) {
        KRO_AddExtrVar("q", GetOne, NULL); /* calls the setter of q */
    } else {
        KRO_AddExtrFunction("m[quit()].f", Count); /* the index calls quit */
    }
    printf("case %d: the thread did not end\n", nCase);
    CHECK(0);
}

/* Afterwards the library is free: another thread registers and runs, and nothing of
 * the ended run is left, its registrations included. */
static void CheckLibraryFree(int nCase) {
    const int nFailuresBefore = ShimLoad(&g_nFailures);
    Value v;
    g_nMarks = 0;
    CHECK(KRO_AddExtrFunction("count", Count) == 1);
    v = Run("count()\nx + o + s + m + 3");
    CHECK(v.nKind == TK_NUMBER && v.dNumber == 3);
    CHECK(g_nMarks == 1);
    v = Run("left()");
    CHECK(v.nKind == TK_ERROR && KRO_GetError(NULL, NULL) == ERR_FUNCTION_CALL);
    if (ShimLoad(&g_nFailures) != nFailuresBefore) printf("... after the thread of case %d ended\n", nCase);
}

#ifndef _WIN32
static int g_bWaiting = 0;

/* Waits inside the run until the thread is cancelled. */
static int KRO_CALL AwaitCancel(int nArgs, ArgList pArgs) {
    (void)nArgs;
    (void)pArgs;
    ShimStore(&g_bWaiting, 1);
    for (;;) {
        pthread_testcancel();
        ShimYield();
    }
    return 0;
}

static void CancelledRun(void* p) {
    Value v;
    (void)p;
    KRO_AddExtrFunction("left", Count);
    KRO_AddExtrFunction("await_cancel", AwaitCancel);
    KRO_InterpretMem(&v, "x = 1\nfunction f() { return await_cancel() }\nf()");
    CHECK(0); /* never reached */
}
#endif

static void ThreadsEndingInCallbacks(void) {
    static int aCases[kEndingScriptCount + 2];
    int i;
    for (i = 0; i < kEndingScriptCount + 2; i++) {
        ShimThread t;
        aCases[i] = i;
        CHECK(ShimStartThread(&t, EndingRun, &aCases[i]));
        ShimJoin(t);
        CheckLibraryFree(i);
    }
#ifndef _WIN32
    {
        ShimThread t;
        ShimStore(&g_bWaiting, 0);
        CHECK(ShimStartThread(&t, CancelledRun, NULL));
        ShimAwait(&g_bWaiting, 1);
        CHECK(pthread_cancel(t) == 0);
        ShimJoin(t);
        CheckLibraryFree(-1);
    }
#endif
}

int main(void) {
    TwoThreadsRunning();
    RunWhileAnotherCallsEverything();
    ThreadsRegistering();
    ThreadsEndingInCallbacks();
    if (ShimLoad(&g_nFailures)) {
        printf("%d check(s) failed\n", g_nFailures);
        return 1;
    }
    printf("all thread checks passed\n");
    return 0;
}
