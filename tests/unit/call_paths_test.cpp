// Calls by both ways of binding arguments: the argument stack and frame slots, and the
// records every call made before them (the reference switch). Each script must give the
// same result and error state both ways, and its host functions must see the same
// counts, Types, texts and numbers, including texts kept from earlier calls.
#include <cstdio>
#include <string>
#include <vector>

#include "host/extension.h"
#include "kro.h"
#include "unit_fixture.h"

namespace kro_test {
namespace {

std::string g_log;
ArgList g_hKept = nullptr;
std::vector<const char*> g_keptTexts;

void LogArgument(int nIndex, ArgList pArgs) {
    const char* szText = "unwritten";
    double d = -7;
    const int nType = KRO_GetParam(nIndex, &szText, &d, pArgs);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, " [%d] %d %.17g ", nIndex, nType, d);
    g_log += buffer;
    g_log += szText ? szText : "(null)";
    if (nType >= VT_STRING && nType <= VT_EXTFUNC) g_keptTexts.push_back(szText);
}

// probe(...): logs every argument, and the positions just outside them; gives the count.
int KRO_CALL Probe(int nArgs, ArgList pArgs) {
    g_log += "\nprobe " + std::to_string(nArgs);
    for (int i = -1; i <= nArgs; i++) LogArgument(i, pArgs);
    g_hKept = pArgs;
    KRO_SetResult(nullptr, nArgs, VT_NUMBER);
    return 0;
}

// stale(x): reads through the handle of the last probe, then through its own.
int KRO_CALL Stale(int, ArgList pArgs) {
    g_log += "\nstale";
    LogArgument(0, g_hKept);
    LogArgument(0, pArgs);
    return 0;
}

// kept(): every text a probe was given, read again now.
int KRO_CALL Kept(int, ArgList) {
    g_log += "\nkept";
    for (const char* sz : g_keptTexts) g_log += std::string(" ") + sz;
    return 0;
}

const char* const kScripts[] = {
    "probe()",
    "probe(1, 'a', -0.5, \"\")",
    "probe(1,, 2) + probe(,1)",
    "function P(a) { this.a = a }\np = new P(3)\nprobe(p, P, probe, p.a, p.none, none)",
    "probe(probe(1, 2), 'x' + 2, (y = 4), probe(probe()), y)",
    "probe(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, "
    "28, 29, 30, 31, 32, 33, 34, 35, 'last')",
    "function d(n) {\n  if (n == 0) return probe('end')\n  return probe(n, d(n - 1), 'n' + n)\n}\nd(20)",
    "lib.io.probe(1, 's') + lib.io.probe(lib, lib.io)",
    "s = ''\nfor (i = 0; i < 3; i++) s = s + probe(i, 't' + i)\nkept()\ns",
    "var o; o.k = 'v'\nprobe(o, o.k); stale(1); kept()",
    "eval('1 + 2') + parseInt('12') + parseFloat('2.5') + eval(7)",
    "function P(a) { this.a = a }\np = new P(3)\nx = eval(p) + parseInt(p) + parseFloat(p); x",
    "eval(1, 2)",
    "parseInt()",
    "probe(1 / 0)",
    "probe(1, 2",
    "probe(eval('probe(9, \"in\")'), 'out')",
    // The argument stack grows while a call below has its arguments on it.
    "probe('below', eval('probe(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, "
    "24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, probe(\"deep\"))'), 'above'); kept()",
    "function f(a, b) { return probe(a, b, f.arguments[0], f.arguments.length) }\nf(5, 'b', 7)",
    "function g(x) { var t = x + 1; return probe(t, x) + t }\ng(1) + g('s')",
    "V = 'host'\nprobe(V, V + 1)",
    // Parameters: values, texts, objects shared with the caller, names bound twice, more
    // parameters than frame records, long names, and what outlives the call.
    "function f(a, a) { return a }\nprobe(f(1, 2), f(3))",
    "function f(a, b, c, d, e, g) { return probe(a, b, c, d, e, g) }\nf(1, 'b', 3, 'd', 5, 'g')",
    "function f(averyveryverylongname, b) { return probe(averyveryverylongname, b) }\nf('long', 2)",
    "function f(s) { return s }\nx = f('a' + 1)\ny = f(x + 'b')\nprobe(x, y); kept()",
    "function O() { this.x = 1 }\no = new O()\nfunction f(p) { p.x = 2; p.y = 3; q = p; return p.y }\n"
    "probe(f(o), o.x, o.y, q.x, q.y)",
    "function O() { this.a = 1 }\no = new O()\nfunction f(p) {\n  for (i = 0; i < 40; i++) p['m' + i] = i\n  n = ''\n  for (k in p) n = n + k\n"
    "  return p['m' + 39] + p['m' + 3]\n}\nprobe(f(o), n, o['m' + 3])",
    "function f(a) { var a; var b; b = a + 1; a = a * 10; return a + b }\nprobe(f(2), a, b)",
    "a = 'global'\nfunction f(a) { return a }\nfunction g() { return a }\nprobe(f(1), g(), a)",
    "function f(a) { return f.arguments[0] + a + f.arguments.length }\nprobe(f(4, 5))",
    "function sum(n, acc) {\n  if (n == 0) return acc\n  return sum(n - 1, acc + n)\n}\nprobe(sum(300, 0))",
    "function fib(n) {\n  if (n < 2) return n\n  return fib(n - 1) + fib(n - 2)\n}\nprobe(fib(15))",
    "function g(p) { return p.x }\nfunction f(o) { return g(o) + h2(o, g(o)) }\nfunction h2(a, b) { return a.x * b }\n"
    "function O() { this.x = 3 }\no = new O()\nprobe(f(o))",
    "function f(a, b) { return a + b }\nprobe(f(f(1, 2), f(f(3, 4), 5)), f('x', f('y', 'z')))",
    "function P(a, b) { this.s = a + b }\np = new P(1, 2)\nq = new P('u', 'v')\nprobe(p.s, q.s)",
    "function f(a) { return a.b.c }\nfunction O() { this.b = 1 }\nfunction T() { this.c = 9 }\no = new O()\n"
    "t = new T()\no.b = t\nprobe(f(o), o.b.c)",
    "function f(a) { return a }\nprobe(f(1 / 0))",
    "function f(a) { return eval('a') }\na = 7\nprobe(f(1))",
    "function f(a) { return a + V }\nV = 2\nprobe(f(3))",
    // A callee replaced by its own arguments.
    "function f(a) { return probe(a) }\nf(1, f = probe, 2)",
    "function f(a) { return probe(a, f.arguments[1]) }\nf(1, f = probe, 2)",
    "function g(a) { return probe('g', a) }\nprobe(1, probe = g, 2)",
    "function g(a) { return probe.arguments[2] }\nprobe(1, probe = g, 'third')",
    // The call object reached through what a call hands back, by name or in an index.
    "function g() { return f }\nfunction f(a, b) { w = g(); return probe(w.arguments[1], w.arguments.length, a) }\n"
    "f(5, 'b')",
    "function g() { return f }\nfunction f(a) {\n  s = ''\n  for (k in g()) s = s + k\n  return probe(s, a)\n}\nf(1)",
    "function f(a) { w = eval('f'); v = eval('probe'); return probe(w.arguments[0], v) }\nf(5)",
    "function Obj() {}\no = new Obj()\no[0] = new Obj(); o[0].v = 10\no[2] = new Obj(); o[2].v = 20\n"
    "function g() { return o[f.arguments.length] }\nfunction f(a, b) { w = g(); return probe(w.v) }\nf(1, 2)",
    "function g(a) { return a }\nprobe(g(eval(\"function g(a) { return probe(g.arguments[0], a) }; 1\")), g(2))",
    // The same call text again and again, once its callee, decision and arguments are
    // known: replaced in the middle of its arguments, by a script function or by a host
    // function, names bound twice, records the body adds before or after the
    // parameters', a call object made late, and the nesting limit met inside such a call.
    "n = 0\nfunction swap() {\n  n++\n  if (n == 3) f = g\n  return n\n}\nfunction f(a, b) { return a }\n"
    "function g(x, y) { return probe(x, y, g.arguments.length) }\ns = 0\nfor (i = 0; i < 5; i++) s = s + f(i, swap())\ns",
    "n = 0\nfunction swap() {\n  n++\n  if (n == 3) f = probe\n  return n\n}\nfunction f(a, b) { return a }\n"
    "s = 0\nfor (i = 0; i < 5; i++) s = s + f(i, swap(), 'x' + i)\ns",
    "function f(a, a) { return a }\ns = ''\nfor (i = 0; i < 4; i++) s = s + f(i, 'v' + i) + f(i)\nprobe(s)",
    "function f(p, q, r, s, t, averyverylongone) { var u = p + t; q = q + 1; return u + q + r + s + averyverylongone }\n"
    "x = 0\nfor (i = 0; i < 4; i++) x = x + f(i, i, 'r', i, i, 'z' + i)\nprobe(x)",
    "function f(s, o) { o.n = o.n + s; return s + o.n }\nfunction O() { this.n = 1 }\no = new O()\n"
    "x = ''\nfor (i = 0; i < 4; i++) x = x + f('s' + i, o)\nprobe(x, o.n)",
    "function g() { return f }\nfunction f(a, b) { w = g(); return w.arguments[1] + a + w.arguments.length }\n"
    "for (i = 0; i < 3; i++) probe(f(i, 'b' + i))",
    "function f(a) { t = a; return a }\nfunction h(a) { return f(a) + f(a + 1) }\nfor (i = 0; i < 3; i++) probe(h(i), t)",
    "function r(n) {\n  if (n < 1) return 0\n  return r(n - 1)\n}\nprobe(r(5))\nprobe(r(2000))",
    "function r(n) {\n  return r(n + 1) + r(n + 1)\n}\nfor (i = 0; i < 3; i++) probe(r(0))",
};

struct Outcome {
    int nCode = 0;
    unsigned nLine = 0, nColumn = 0;
    int nKind = 0;
    double dNumber = 0;
    std::string text, log;
};

double g_dStored = 0;
int GetV() {
    KRO_SetResult(nullptr, g_dStored, VT_NUMBER);
    return 0;
}
int KRO_CALL SetV(int, const char*, double d) {
    g_dStored = d;
    return 0;
}

Outcome RunWay(const char* szScript, bool bReference) {
    const bool bBuilt = kro::g_bReferenceCalls;  // as the build sets it
    kro::g_bReferenceCalls = bReference;
    g_log.clear();
    g_keptTexts.clear();
    g_hKept = nullptr;
    g_dStored = 0;
    KRO_AddExtrFunction("probe", Probe);
    KRO_AddExtrFunction("lib.io.probe", Probe);
    KRO_AddExtrFunction("stale", Stale);
    KRO_AddExtrFunction("kept", Kept);
    KRO_AddExtrVar("V", GetV, SetV);
    Value v{};
    KRO_InterpretMem(&v, szScript);
    kro::g_bReferenceCalls = bBuilt;
    Outcome o;
    o.nCode = KRO_GetError(&o.nLine, &o.nColumn);
    if (!o.nCode) o.nLine = o.nColumn = 0;  // a run without error leaves the earlier place
    o.nKind = v.nKind;
    o.dNumber = v.dNumber;
    o.text = v.szText ? v.szText : "(none)";
    o.log = g_log;
    return o;
}

using CallPathsTest = EngineTest;

TEST_F(CallPathsTest, BothWaysOfBindingAgree) {
    for (const char* szScript : kScripts) {
        SCOPED_TRACE(szScript);
        const Outcome reference = RunWay(szScript, true);
        const Outcome fast = RunWay(szScript, false);
        EXPECT_EQ(fast.nCode, reference.nCode);
        EXPECT_EQ(fast.nLine, reference.nLine);
        EXPECT_EQ(fast.nColumn, reference.nColumn);
        EXPECT_EQ(fast.nKind, reference.nKind);
        EXPECT_EQ(fast.dNumber, reference.dNumber);
        EXPECT_EQ(fast.text, reference.text);
        EXPECT_EQ(fast.log, reference.log);
    }
}

// A script function that becomes a host function while its arguments are evaluated is
// called as the host function it now is, with every argument, whether the call made
// its call object for the body it had or not.
TEST_F(CallPathsTest, CalleeReplacedWhileItsArgumentsAreEvaluated) {
    for (const bool bReference : {true, false}) {
        SCOPED_TRACE(bReference ? "reference" : "argument stack");
        for (const char* szBody : {"a", "f.arguments[0]"}) {
            SCOPED_TRACE(szBody);
            const Outcome o = RunWay(("function f(a) {\n  return " + std::string(szBody) + "\n}\nf(1, f = probe, 2)").c_str(),
                                     bReference);
            EXPECT_EQ(o.nCode, 0);
            EXPECT_EQ(o.nKind, TK_NUMBER);
            EXPECT_EQ(o.dNumber, 3);
            EXPECT_EQ(o.log,
                      "\nprobe 3 [-1] 0 -7 unwritten [0] 1 1 (null) [1] 5 0 1 [2] 1 2 (null) [3] 0 -7 unwritten");
        }
    }
}

// The reference itself, on the points the host relies on most.
TEST_F(CallPathsTest, WhatAHostFunctionReads) {
    const Outcome o = RunWay("function P(a) { this.a = a }\np = new P(3)\nprobe(p, 'x', 2); stale(4); kept()", false);
    EXPECT_EQ(o.nCode, 0);
    EXPECT_EQ(o.log,
              "\nprobe 3 [-1] 0 -7 unwritten [0] 4 0 0 [1] 2 0 x [2] 1 2 (null) [3] 0 -7 unwritten"
              "\nstale [0] 0 -7 unwritten [0] 1 4 (null)"
              "\nkept 0 x");
}

}  // namespace
}  // namespace kro_test
