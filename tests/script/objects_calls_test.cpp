// Objects, member paths, for-in, script-function calls, this and new, run as whole
// scripts through the public interface.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "kro.h"
#include "run_script.h"

namespace objects_calls_test {

using kro_script::Outcome;

// The Outcome holds its own copy of the result text, so an outcome stays usable after later runs;
// the counter test below compares the text of its first run once a second run has ended.
Outcome RunScript(const std::string& script) { return kro_script::RunMem(script); }

// One table row: a script and the value (or error code) its run must end with.
struct Case {
    // Becomes the last part of the test's name through CaseName, so gtest needs it unique within
    // one instantiation and made of letters, digits and underscores.
    const char* name;
    const char* script;
    int kind;  // TK_NUMBER, TK_STRING or TK_ERROR
    double number;
    // An empty string, not null, in rows without a text, so it can be compared or printed without
    // a check.
    const char* text;
    int code;
};

// Only Outcome is taken from kro_script, so this Case and these row makers do not clash with those
// of the same name in run_script.h.
Case Num(const char* name, const char* script, double n) { return {name, script, TK_NUMBER, n, "", 0}; }
Case Str(const char* name, const char* script, const char* s) { return {name, script, TK_STRING, 0, s, 0}; }
// Takes no line or column: ExpectCase leaves the error position unchecked.
Case Err(const char* name, const char* script, int code) { return {name, script, TK_ERROR, 0, "", code}; }

// Compares the code first without stopping, so a run that failed unexpectedly reports both its
// error code and its wrong kind.
void ExpectCase(const Case& c) {
    const Outcome o = RunScript(c.script);
    SCOPED_TRACE(c.script);
    EXPECT_EQ(o.code, c.code);
    // Stops here on a wrong kind, because number and text mean nothing for a result of another
    // kind.
    ASSERT_EQ(o.kind, c.kind);
    // The comparison is exact, so a row's number must be one that double arithmetic hits
    // precisely; a NaN would never match.
    if (c.kind == TK_NUMBER) {
        EXPECT_EQ(o.number, c.number);
    }
    if (c.kind == TK_STRING) {
        EXPECT_EQ(o.text, c.text);
    }
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }
// gtest finds this by the type's namespace and prints a row by name in its reports; otherwise it
// would dump the bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The fixture has no state. The single TEST_P body serves each instantiation below, whose prefix
// keeps the groups apart, as in ForIn/Objects.Script/VisitsNewestFirst.
class Objects : public ::testing::TestWithParam<Case> {};
TEST_P(Objects, Script) { ExpectCase(GetParam()); }

// Every object script starts with an empty object o.
#define OBJ "function Obj() {}\no = new Obj()\n"

// Reading a missing member gives 0, while a store without an owner or a usable name is an error.
// Elements leave the variable's own number alone and length is no element count: a[1] * 100 + a *
// 10 + a.length is 600 + 0 + 0. A copy shares the members present when it was made: b.m = 2 shows
// through o, b.n does not, hence 2 * 10 + 0 = 20.
INSTANTIATE_TEST_SUITE_P(
    Paths, Objects,
    ::testing::Values(
        Num("DotBracketAndKeyNameTheSameMember", OBJ "o.b = 7; k = \"b\"; o[\"b\"] * 100 + o[k] * 10 + o.b", 777),
        Num("NumericIndexIsDecimalName", OBJ "o[1] = 5; o[\"1\"] + o[1.9] + o.1", 15),
        Num("NegativeIndexWrapsToUnsigned", OBJ "o[-1] = 3; o[4294967295]", 3),
        Num("IndexTwoToThe32IsZero", OBJ "o[4294967296] = 4; o[0]", 4),
        Num("FunctionIndexNamesItsName", OBJ "function f() {}\no[f] = 2; o.f", 2),
        Num("ElementsOnANumberVariable", "var a; a[0] = 5; a[1] = 6; a[1] * 100 + a * 10 + a.length", 600),
        Num("MembersOnANumberKeepItsNumber", "x = 4; x.y = 1; x * 10 + x.y", 41),
        Num("OverwriteDropsMembers", OBJ "o.m = 1; o = 5; o.m", 0),
        Num("CopySharesOnlyExistingMembers", OBJ "o.m = 1; b = o; b.m = 2; b.n = 3; o.m * 10 + o.n", 20),
        Num("LocalHidesGlobalWithItsMember", OBJ "o.b = 9\nfunction f() { var o; return o.b }\nf()", 0),
        Num("MissingMemberReadsZero", OBJ "o.a.b.c + 1", 1),
        Num("MalformedIndexReadsZero", OBJ "o[ ] + 1", 1),
        Err("ElementWithoutOwner", "q[0] = 5", ERR_VAR_NAME),
        Err("MemberWithoutOwner", "y.z = 1", ERR_VAR_NAME),
        // A store whose member name cannot be formed must not end the run with code 0.
        Err("BlankIndexStore", OBJ "o[ ] = 1", ERR_VAR_NAME),
        Err("BlankIndexStoreOnMember", OBJ "o.x = 1; o.x[ ] = 2", ERR_VAR_NAME),
        Err("BlankIndexCompoundStore", OBJ "o[ ] += 2", ERR_VAR_NAME),
        Err("BlankIndexIncrement", OBJ "o[ ]++", ERR_VAR_NAME)),
    CaseName);

// The order of the three stores matters, since the loops below visit members from the newest back;
// s starts empty to collect their names.
#define XYZ OBJ "o.x = 1; o.y = 2; o.z = 3; s = \"\"\n"

// The loop variable itself holds the position: each step moves from the member it names to the
// next older one. Starting at "y" leaves only "x", and after a full loop k is "x", the oldest, so
// a second loop adds nothing. A number in k names no member, so the walk starts at z. The four
// "in" tests on non-objects and on the empty o each give 0, so n is 0 and k is still "q".
INSTANTIATE_TEST_SUITE_P(
    ForIn, Objects,
    ::testing::Values(
        Str("VisitsNewestFirst", XYZ "for (k in o) s = s + k\ns", "zyx"),
        Str("ResumesAfterTheMemberItHolds", XYZ "k = \"y\"; for (k in o) s = s + k\ns", "x"),
        Str("RepeatedLoopMakesNoPass", XYZ "for (k in o) s = s + k\nfor (k in o) s = s + \"again\"\ns", "zyx"),
        Str("NumberStartsAtFirstMember", XYZ "k = 7; for (k in o) s = s + k\ns", "zyx"),
        Str("NonObjectsGiveZeroAndKeepTheName",
            OBJ "k = \"q\"; n = (k in 5) + (k in \"s\") + (k in nothere) + (k in o); k + n", "q0.000000"),
        Err("LeftOperandMustBeAName", XYZ "1 in o", ERR_OPERATION)),
    CaseName);

class Calls : public ::testing::TestWithParam<Case> {};
TEST_P(Calls, Script) { ExpectCase(GetParam()); }

// f declares no parameters, so the result counts the arguments the call really passed.
#define LEN "function f() { return f.arguments.length }\n"
// o and p are global objects; getx and id become their methods.
#define METHODS OBJ "p = new Obj()\no.x = 5; p.x = 9\nfunction getx() { return this.x }\nfunction id(v) { return v }\n"

// A parameter without an argument is not created as 0; its name falls through to the global: a = 1
// and the global b = 7 give 17. Arguments see the caller's locals, but the body does not: v = 4
// passes 4 and 5, then the body reads the global v, so 40 + 5 + 100 = 145. An error inside an
// argument is reported as ERR_FUNCTION_ARG, not as the division by zero that caused it.
INSTANTIATE_TEST_SUITE_P(
    Arguments, Calls,
    ::testing::Values(
        Num("NoArguments", LEN "f()", 0), Num("TrailingComma", LEN "f(1,)", 1),
        Num("LeadingCommaEndsTheList", LEN "f(,1)", 0), Num("EmptyMiddleEndsTheList", LEN "f(1,,2)", 1),
        Num("MissingParameterReadsTheGlobal", "function f(a, b) { return a * 10 + b }\nb = 7; f(1)", 17),
        Num("ExtraArgumentsThroughArgumentObject",
            "function f(a, b) { return f.arguments[2] * 10 + f.arguments.length }\nf(1, 2, 3)", 33),
        Num("EvaluatedInCallerScope",
            "function f(a, b) { return a * 10 + b + v }\nfunction g() { var v = 4; return f(v, v + 1) }\nv = 100; g()",
            145),
        Num("ObjectArgumentSharesExistingMembers", OBJ "function set(q) { q.x = 2; q.y = 3 }\no.x = 1; set(o); o.x * 10 + o.y",
            20),
        Err("FailingArgumentIs65", "function f(a) { return a }\nf(1/0)", ERR_FUNCTION_ARG),
        Err("UnknownFunction", "nope(1)", ERR_FUNCTION_CALL),
        Err("CallingANumber", "x = 1; x()", ERR_FUNCTION_CALL)),
    CaseName);

// fib holds a across its second recursive call, so locals shared between calls would spoil the
// sum. Inside a body the function's own name reads the call object, whose one member is
// "arguments"; parameters and locals are not listed there.
INSTANTIATE_TEST_SUITE_P(
    Scopes, Calls,
    ::testing::Values(
        Num("Recursion", "function fact(n) {\n  if (n < 2) return 1\n  return n * fact(n - 1)\n}\nfact(5)", 120),
        Num("RecursionKeepsLocalsPerCall",
            "function fib(n) {\n  var a; var b\n  if (n < 2) return n\n  a = fib(n - 1); b = fib(n - 2); return a + b\n}\nfib(10)",
            55),
        Num("OwnNameReadsTheCallObject", "function g(x) { return g.arguments[0] }\ng(42)", 42),
        Str("CallObjectHoldsOnlyArguments", "function g() {\n  s = \"\"; for (k in g) s = s + k\n  return s\n}\ng()", "arguments"),
        Num("UndeclaredAssignmentIsGlobal", "function f() { z = 5 }\nf(); z", 5),
        Num("VarMakesALocal", "x = 1\nfunction f() { var x = 5; x = 6 }\nf(); x", 1)),
    CaseName);

// A body that never names its function still reaches the call object through what a
// call hands back to it (resolved in its scope), and a callee replaced while its own
// arguments are evaluated runs its new body with the call object that body reaches.
#define GIVES_F "function g() { return f }\n"
// The expected numbers tell the right call object from the wrong one. With f(1, 2) the index
// f.arguments.length is 2 where the reference arrives, so o[2].v gives 20, where index 0 would
// give 10. Passing through m(7) must still yield f's own 5, not 7. For a replaced callee, 1 + 100
// = 101 proves the new body ran, since the old one returns 1.
INSTANTIATE_TEST_SUITE_P(
    CallObjectReached, Calls,
    ::testing::Values(
        Num("ThroughAReturnedReference", GIVES_F "function f(a) { w = g(); return w.arguments[0] }\nf(5)", 5),
        Num("ThroughTwoCalls",
            GIVES_F "function h() { return g() }\nfunction f(a) { w = h(); return w.arguments[1] * 10 + w.arguments.length }\n"
                    "f(5, 6)",
            62),
        Str("ForInOverAReturnedReference",
            GIVES_F "function f(a) {\n  s = ''\n  for (k in g()) s = s + k\n  return s\n}\nf(1)", "arguments"),
        Num("ThroughEval", "function f(a, b) { w = eval('f'); return w.arguments[0] + w.arguments.length }\nf(5, 6)", 7),
        Num("ThroughAnIndexResolvedInTheCaller",
            OBJ "o[0] = new Obj(); o[0].v = 10\no[2] = new Obj(); o[2].v = 20\n"
                "function g() { return o[f.arguments.length] }\nfunction f(a, b) { w = g(); return w.v }\nf(1, 2)",
            20),
        Num("OnlyWhereTheReferenceArrives",
            GIVES_F "function m(a) { return g() }\nfunction f(a) { w = m(7); return w.arguments[0] }\nf(5)", 5),
        Num("CalleeReplacedByItsArgument",
            "function g(a) { return a }\ng(eval(\"function g(a) { return g.arguments[0] + 100 }; 1\"))", 101),
        Num("CalleeReplacedByACallInItsArgument",
            "function r() { eval(\"function g(a) { return g.arguments[0] + 100 }\"); return 1 }\n"
            "function g(a) { return a }\ng(r())",
            101),
        Num("HostCalleeReplacedByAScriptFunction",
            "function q(a, b) { return parseInt.arguments[2] * 10 + parseInt.arguments.length }\n"
            "parseInt(1, parseInt = q, 3)",
            33)),
    CaseName);

// o.x = 5 and p.x = 9 show which object "this" was. After the nested o.getx() it is p again,
// giving 9. In o.id(this.x), called from a method of p, the argument already sees o, giving 5. An
// error in a constructor keeps its own code and the later q = 1 does not rescue the run.
INSTANTIATE_TEST_SUITE_P(
    Methods, Calls,
    ::testing::Values(
        Num("ThisIsTheOwner", METHODS "o.getx = getx\no.getx()", 5),
        Num("ThisMemberAssignment", METHODS "function setx() { this.x = 1 }\no.setx = setx\no.setx(); o.x", 1),
        Num("ThisRestoredAfterNestedMethodCall",
            METHODS "o.getx = getx\nfunction outer() { o.getx(); return this.x }\np.outer = outer\np.outer()", 9),
        Num("OwnerBoundBeforeArguments", METHODS "o.id = id\nfunction t() { return o.id(this.x) }\np.t = t\np.t()", 5),
        Err("MethodOfLocalObjectIsNotFound", "function getx() { return 1 }\nfunction f() { var l; l.m = getx; return l.m() }\nf()",
            ERR_FUNCTION_CALL),
        Err("ThisOutsideAMethod", METHODS "o.getx = getx\no.getx(); this", ERR_VAR_TYPE),
        Num("NewGivesMembersThroughThis", "function Point(x, y) { this.x = x; this.y = y }\np = new Point(1, 2); p.x * 10 + p.y",
            12),
        Err("NewNeedsACall", "function Point() {}\np = new Point", ERR_OPERATION),
        Err("FailingConstructorEndsTheRun", "function Bad() { this.x = 1 / 0 }\nq = new Bad()\nq = 1", ERR_DIVIDE_BY_ZERO)),
    CaseName);

// Objects made by new are named by a counter that runs on across runs.
TEST(CallsNew, CounterNamesObjectsAcrossRuns) {
    // The outcome is that of the last statement, the second object, so the next run's object must
    // be exactly one higher. No start value is assumed, because other tests in the process may
    // have used the counter.
    const Outcome first = RunScript("function P() {}\nnew P()\nnew P()");
    ASSERT_EQ(first.kind, TK_REF);
    const Outcome second = RunScript("function P() {}\nnew P()");
    ASSERT_EQ(second.kind, TK_REF);
    // strtoul reads the leading digits of the name and gives 0 without any, so two names without
    // digits would fail here too.
    EXPECT_EQ(std::strtoul(second.text.c_str(), nullptr, 10), std::strtoul(first.text.c_str(), nullptr, 10) + 1)
        << first.text << " then " << second.text;
}

// A parameter named like the function or "arguments" may hold the caller's object: the
// end of the call must leave that object's members alone (a sanitizer build sees a fault).
TEST(CallsRelease, ParameterNamedLikeTheCallKeepsCallerMembers) {
    // After the calls a new object gets a member before o is read, so storage wrongly released
    // could be reused and change the result. Intact members give 3 * 100 + 3 * 10 + 4 = 334, and
    // 434 where the function reads n.
    const Case cases[] = {
        Num("FunctionName", OBJ "o.m = 3; o.n = 4\nfunction f(f) { x = f.m }\nf(o); f(o)\nk = new Obj(); k.z = 1\nx * 100 + o.m * 10 + o.n",
            334),
        Num("Arguments",
            OBJ "o.m = 3; o.n = 4\nfunction g(arguments) { y = arguments.n }\ng(o); g(o)\nk = new Obj(); k.z = 1\ny * 100 + o.m * 10 + o.n",
            434),
        Str("ForInAfterTheCall", OBJ "o.m = 3; o.n = 4\nfunction f(f) { x = f.m }\nf(o)\ns = \"\"; for (k in o) s = s + k\ns", "nm"),
    };
    // A fatal failure in ExpectCase returns from that function only, so the remaining rows still
    // run.
    for (const Case& c : cases) ExpectCase(c);
}

TEST(CallsRelease, CallObjectKeptPastItsCallDoesNotCrash) {
    // What g.arguments reads after the call is left open; the read must be safe.
    RunScript(OBJ "function f() { g = f }\nf(1, 2)\nh = new Obj()\nx = g.arguments.length; y = g.arguments[0]; g.arguments.z = 1");
    // A second, ordinary run shows that the kept call object left the library working: f(7) must
    // count one argument.
    const Outcome after = RunScript("function f(a) { return f.arguments.length }\nf(7)");
    EXPECT_EQ(after.code, 0);
    EXPECT_EQ(after.number, 1);
}

// A host getter counts how often an index is evaluated.
int g_nIndexReads = 0;
// The getter receives no context pointer, hence the global counter.
int CountingIndex(void) {
    g_nIndexReads++;
    // The text "k" makes o[idx] and o.k the same member, so the script can read the value back
    // without calling the getter again.
    KRO_SetResult("k", 0, VT_STRING);
    return 0;
}

TEST(ObjectsIndex, EvaluatedAnewEachTimeThePathIsResolved) {
    // The counter outlives the test, so a repeated run in the same process needs it reset.
    g_nIndexReads = 0;
    ASSERT_EQ(KRO_AddExtrVar("idx", CountingIndex, nullptr), 1);
    Value v{};
    // Creating the element needs one lookup and one naming; changing it one lookup.
    KRO_InterpretMem(&v, OBJ "o[idx] = 1\no[idx] = 2\no.k");
    EXPECT_EQ(KRO_GetError(nullptr, nullptr), 0);
    EXPECT_EQ(v.nKind, TK_NUMBER);
    EXPECT_EQ(v.dNumber, 2);
    // Two evaluations for the store that creates the member and one for the store that changes it;
    // the final o.k adds none. A getter with side effects therefore runs more often than the
    // script text suggests.
    EXPECT_EQ(g_nIndexReads, 3);
}

}  // namespace objects_calls_test
