/* A C99 host for errors that are pending while values still travel: a host function that
 * records its own code and still delivers a value, returned from a script function, and
 * a built-in the run cannot register, in the first run of a new process. Exits 0 when
 * every check holds and prints each failing check. */
#include <stdio.h>
#include <string.h>

#include "checks.h"
#include "kro.h"

/* h(): records 5001 and delivers 9. */
static int KRO_CALL RaiseAndDeliver(int nArgs, ArgList pArgs) {
    (void)nArgs;
    (void)pArgs;
    KRO_SetErrorNum(5001);
    KRO_SetResult(NULL, 9, VT_NUMBER);
    return 0;
}

/* write(x): keeps what it was given. */
static int g_nWrites = 0;
static double g_dWritten = 0;
static int KRO_CALL Write(int nArgs, ArgList pArgs) {
    double d = -1;
    g_nWrites++;
    if (nArgs == 1 && KRO_GetParam(0, NULL, &d, pArgs) == VT_NUMBER) g_dWritten = d;
    return 0;
}

/* hv: a host variable whose setter keeps what it was given. */
static int g_nSets = 0;
static double g_dSet = 0;
static int KRO_CALL SetHv(int nType, const char* szText, double dNumber) {
    (void)szText;
    g_nSets++;
    if (nType == VT_NUMBER) g_dSet = dNumber;
    return 0;
}
static int GetHv(void) {
    KRO_SetResult(NULL, g_dSet, VT_NUMBER);
    return 0;
}

static int g_nMarks = 0;
static int KRO_CALL Mark(int nArgs, ArgList pArgs) {
    (void)nArgs;
    (void)pArgs;
    g_nMarks++;
    return 0;
}

typedef struct {
    int nKind;
    double dNumber;
    int nCode;
    unsigned nLine;
} Outcome;

/* Runs a script with h, write, mark and hv registered, and with bReadOnlyParseInt a
 * read-only host variable named parseInt as well. */
static Outcome RunWith(const char* szScript, int bReadOnlyParseInt) {
    Value v;
    Outcome o;
    memset(&v, 0, sizeof v);
    g_nWrites = g_nSets = g_nMarks = 0;
    g_dWritten = g_dSet = -1;
    KRO_AddExtrFunction("h", RaiseAndDeliver);
    KRO_AddExtrFunction("write", Write);
    KRO_AddExtrFunction("mark", Mark);
    KRO_AddExtrVar("hv", GetHv, SetHv);
    if (bReadOnlyParseInt) KRO_AddExtrVar("parseInt", GetHv, NULL);
    KRO_InterpretMem(&v, szScript);
    o.nKind = v.nKind;
    o.dNumber = v.dNumber;
    o.nLine = 0;
    o.nCode = KRO_GetError(&o.nLine, NULL);
    return o;
}

static Outcome Run(const char* szScript) { return RunWith(szScript, 0); }

/* A built-in whose name is a read-only host variable: the run stops after its first
 * statement with 152, on the line the error state held before the run. First in the
 * process, where that is line 1, then after a run that ended on line 3. */
static void UnregistrableBuiltIn(void) {
    Outcome o = RunWith("mark()\nmark()", 1);
    CHECK_INT(o.nKind, TK_ERROR);
    CHECK_INT(o.nCode, ERR_EXT_READ_ONLY);
    CHECK_INT(o.nLine, 1);
    CHECK_INT(g_nMarks, 1);

    o = Run("a = 1\nb = 2\nc = 3");
    CHECK_INT(o.nCode, 0);
    o = RunWith("mark()\nmark()", 1);
    CHECK_INT(o.nCode, ERR_EXT_READ_ONLY);
    CHECK_INT(o.nLine, 3);
    CHECK_INT(g_nMarks, 1);
}

/* A return hands its value to the caller while the callee's error is pending; the
 * caller's statement finishes and the run ends with the host's code. */
static void ReturnsWhileAnErrorIsPending(void) {
    Outcome o = Run("function f() {\n  return h()\n}\nhv = f()\nmark()");
    CHECK_INT(g_nSets, 1);
    CHECK_INT(g_dSet, 9);
    CHECK_INT(g_nMarks, 0);
    CHECK_INT(o.nKind, TK_ERROR);
    CHECK_INT(o.nCode, 5001);
    CHECK_INT(o.nLine, 2);

    o = Run("function f() { return h() }\nwrite(f())\nmark()");
    CHECK_INT(g_nWrites, 1);
    CHECK_INT(g_dWritten, 9);
    CHECK_INT(g_nMarks, 0);
    CHECK_INT(o.nKind, TK_ERROR);
    CHECK_INT(o.nCode, 5001);

    /* Through two functions, and through eval's nested program. */
    o = Run("function f() { return h() }\nfunction g() { return f() + 1 }\nhv = g()");
    CHECK_INT(g_dSet, 10);
    CHECK_INT(o.nCode, 5001);
    o = Run("hv = eval('return h()')");
    CHECK_INT(g_dSet, 9);
    CHECK_INT(o.nCode, 5001);

    /* A value the walk cannot judge is still handed back; the caller judges it. */
    o = Run("function f() { return this }\nf()");
    CHECK_INT(o.nKind, TK_ERROR);
    CHECK_INT(o.nCode, ERR_VAR_TYPE);
    o = Run("function f() { return this }\nwrite(f())");
    CHECK_INT(o.nCode, ERR_VAR_TYPE);

    /* At the top the run's own result is the error value. */
    o = Run("return h()");
    CHECK_INT(o.nKind, TK_ERROR);
    CHECK_INT(o.dNumber, 0);
    CHECK_INT(o.nCode, 5001);
    o = Run("function f() { return h() }\nreturn f()");
    CHECK_INT(o.nKind, TK_ERROR);
    CHECK_INT(o.nCode, 5001);
}

int main(void) {
    UnregistrableBuiltIn(); /* first: it needs the line of a new process */
    ReturnsWhileAnErrorIsPending();
    if (g_nFailures) printf("%d check(s) failed\n", g_nFailures);
    return g_nFailures ? 1 : 0;
}
