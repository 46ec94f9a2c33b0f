// Compiled expressions against the postfix machine: which lists get a compiled form, and
// that scripts give the same result, error and host calls either way, in the cases where
// the compiled form must step aside or must keep the machine's moment of an error.
#include <cmath>
#include <string>

// The expectation rows of the script tests; no test here reads a data file.
#define KRO_TEST_DATA_DIR ""
#include "../script/run_script.h"
#include "unit_fixture.h"

#include "eval/compiled.h"
#include "eval/eval.h"
#include "frontend/frontend.h"

namespace kro_test {
namespace {

using kro_script::Err;
using kro_script::Expect;
using kro_script::Num;
using kro_script::Ref;
using kro_script::Str;

// The switch is put back as the build set it (a reference build starts with it set).
class CompiledTest : public EngineTest {
protected:
    // Lines that run once meet the compiled forms too.
    void SetUp() override {
        EngineTest::SetUp();
        m_bReference = kro::g_bReferenceEval;
        kro::g_bCompileAtFirstRun = true;
    }
    void TearDown() override {
        kro::g_bReferenceEval = m_bReference;
        kro::g_bCompileAtFirstRun = false;
        EngineTest::TearDown();
    }
    bool m_bReference = false;
};

TEST_F(CompiledTest, OnlyShapesWithoutEffectsAreCompiled) {
    struct Row {
        const char* szExpression;
        bool bCompiled;
    };
    const Row rows[] = {
        {"x = (x * 7 + i) % 1000003", true},
        {"y = y + (x >> 2) - (i & 255)", true},
        {"a < b && !c || -d > e", true},
        {"x += a * b", true},
        {"x + (x = 5)", false},     // an assignment inside: names are read after it
        {"y = x++ + 1", false},     // a deferred step
        {"y = f(x) * 2", false},    // a call
        {"y = a.b * 2", true},      // members by name: a '.' path reads without effect
        {"t += p.x + this.y.z", true},
        {"p.x = p.x + 1", true},
        {"y = a.f(1) * 2", false},  // a call at the end of a path
        {"y = a.b[i] * 2", false},  // an index inside a member path
        {"y = this * 2", false},
        {"y = 'a' + x * 2", false}, // a string
        {"y = x * 2 in o", false},
        {"x * 2", true},
        {"x++", true},
        {"n", true},
        {"5", true},                // a block runs on through literals and single stores
        {"x = 2", true},
        {"x += y", true},
        {"x = y", false},           // a copy of y's record shares its members
        {"5 = 3 * 2", false},       // no name to store into: the machine's error
        {"a[i] = i", true},         // elements of a plain name by a number or a plain name
        {"t += a[i]", true},
        {"x = a[7] * 2 + a[i]", true},
        {"a[i]", true},
        {"a[i] += 2", true},
        {"a[i] += 2 * x", true},
        {"a[i]++", true},
        {"a[i][j] += 1", false},
        {"a.b[i] = 2 * x", false},  // stores that evaluate an index or make a call
        {"f() += 2 * x", false},
        {"y = a.b[i]", false},
        {"y = this[i]", false},
        {"y = a[i][j]", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.szExpression);
        kro::Token* pList = kro::ConvertToPostfix(r.szExpression);
        ASSERT_NE(pList, nullptr);
        kro::CompiledExpr* pCode = kro::CompileExpression(pList);
        EXPECT_EQ(!kro::IsNotCompiled(pCode), r.bCompiled);
        kro::ReleaseCompiled(pCode);
        kro::FreeTokenList(pList);
    }
}

// Runs a script on both paths and checks each against the expectation.
void CheckBothPaths(const std::string& script, const Expect& e) {
    for (const bool bReference : {false, true}) {
        SCOPED_TRACE(bReference ? "reference" : "compiled");
        kro::g_bReferenceEval = bReference;
        kro_script::CheckScript(script, e);
    }
}

TEST_F(CompiledTest, ScriptsAgreeWithTheMachine) {
    const kro_script::Case cases[] = {
        {"x = 3; x + (x = 5)", Num(10)},
        {"a = 6; b = 4; c = a * b + a - b / 8 % 3", Num(30)},
        {"i = 9; x = 2; x = (x * 7 + i) % 1000003", Num(23)},
        {"x = 5; y = -x * 3 + !x - !(x - 5)", Num(-16)},
        {"n = 0 - 1; (n >> 1) + (n >>> 28) + (n << 31)", Num(-1 + 15 + 2147483648.0)},
        {"q = 1e400; r = q - q; r == r || r != r && 1", Num(1)},
        {"s = 'ab'; t = s + 2 * 3", Str("ab6.000000")},         // a string name: the machine's
        {"u1 = u2 * 2 + 1", Num(1)},                             // undefined names read as 0
        {"x = 's'; x += 1 + 2", Str("s3.000000")},               // compound into a string
        {"x = 4; x *= 2 + 3", Num(20)},
        {"x = 4\ny = 2\nz = y * x / (x - 4) + 1", Err(101, 3)},  // the line of the divisor
        {"x = 4; x %= 2 - 2 + 0.5", Err(101, 1)},
        {"function f() { return 1 }\nf = 1 + 2 * 3", Err(68, 2)},
        {"s = 'a'; y = 1 / 0 + s", Err(101, 1)},                 // the operator fails before s counts
        {"s = 'a'; y = s - 2 * 3", Err(63, 1)},
        {"function g(a) { var b = 2; return a * b + a - 1 }\ng(3) + g(4)", Num(8 + 11)},
        // A name that stops holding a number sends the list back to the machine.
        {"s = 0; for (i = 0; i < 60; i++) { if (i == 20) s = 'x'\n t = s + i * 2 }\nt", Str("x118.000000")},
        {"s = 'x'; for (i = 0; i < 60; i++) { if (i == 30) s = 1\n t = s + i * 2 }\nt", Num(119)},
        // Blocks of steps: a node whose form misses in the middle of a loop is the machine's
        // alone, the nodes around it run on; a condition that stops giving a number; a
        // store that runs the general operator; a return from within a block; a zero
        // divisor in the middle of a block keeps its line.
        {"s = 0; t = 0\nfor (i = 0; i < 40; i++) { if (i == 10) s = 'a'\n if (i == 20) s = 0\n s += 1\n t = t + i }\ns + t",
         Num(20 + 780)},
        {"c = 1; n = 0\nwhile (c) {\n n++\n if (n == 30) c = 'x'\n if (n == 40) c = 0\n}\nn", Num(40)},
        {"function f(n) {\n var k = 0\n while (k < n) {\n  k++\n  if (k == 7) return k * 2\n }\n return 0 - 1\n}\n"
         "t = 0\nfor (i = 0; i < 20; i++) t += f(i)\nt",
         Num(13 * 14 - 7)},
        {"x = 0\nfor (i = 0; i < 30; i++) {\n x = x + 1\n y = x % (20 - i)\n}", Err(101, 4)},
        {"o = 1; o.m = 5; for (i = 0; i < 30; i++) { p = o\n p = 2 }\np + o.m", Num(7)},
        {"i = 0\nwhile (i < 50) i++", Num(0)},  // the value of the last node, the condition's
    };
    for (const auto& c : cases) CheckBothPaths(c.script, c.expect);
}

// Elements read and stored by the steps: every case runs in a loop, since an element's
// first evaluation is always the machine's (it converts the index).
TEST_F(CompiledTest, ElementsAgreeWithTheMachine) {
    const kro_script::Case cases[] = {
        // Short lists and lists long enough to be indexed, written, rewritten and read.
        {"var a\nfor (i = 0; i < 40; i++) a[i] = i * 2\nfor (i = 0; i < 40; i += 2) a[i] = 1\n"
         "t = 0\nfor (i = 0; i < 40; i++) t += a[i]\nt",
         Num(20 + 2 * (1 + 3 + 5 + 7 + 9 + 11 + 13 + 15 + 17 + 19 + 21 + 23 + 25 + 27 + 29 + 31 + 33 + 35 + 37 + 39))},
        // Indexes of every kind a number may be: negative, fractional, -0, NaN, 2^32 and more
        // (named 0).
        {"var a\nv = 0 - 1\nfor (k = 0; k < 3; k++) { a[v] = k\n a[2.7] = k + 10\n a[0 - 0] = 5 }\n"
         "n = 1e400 - 1e400\nb = 0\nfor (k = 0; k < 3; k++) { b[n] = k\n m = 4294967298\n b[m] = 7 }\n"
         "a['4294967295'] + a['2'] * 10 + a['0'] * 1000 + b['0'] * 10000 + b['2'] * 100000",
         Num(2 + 120 + 5000 + 70000)},
        // A missing element or owner reads 0; a store into a missing owner fails.
        {"var a\nfor (i = 0; i < 3; i++) t = a[i + 0] + q[i] + a[i] + 1\nt", Num(1)},
        {"for (i = 0; i < 3; i++) q[i] = 1", Err(ERR_VAR_NAME, 1)},
        // Elements holding other values, and indexes holding other values: the machine's.
        {"var a\na[0] = 'x'\nfor (i = 0; i < 3; i++) t = a[0] + i\nt", Str("x2.000000")},
        {"var a\na[1] = 5\nk = '1'\nfor (i = 0; i < 3; i++) t = a[k] * 2 + i\nt", Num(12)},
        {"var a\nfor (i = 0; i < 30; i++) { if (i == 20) a[3] = 's'\n a[i] = i\n t = a[3] + 1 }\nt", Str("s1.000000")},
        {"function f() { return 1 }\nvar a\na[0] = f\nfor (i = 0; i < 3; i++) a[0] = i", Err(ERR_ASSIGN_FUNCTION, 4)},
        {"var a\nfor (i = 0; i < 3; i++) a[i++] = i + 5\na[0] + a[1] * 10 + a[2] * 100", Num(500)},
        // Compound stores and steps: a missing element counts from 0; a string element
        // concatenates (the machine's); a zero divisor fails on its line.
        {"var a\nfor (i = 0; i < 60; i++) { a[i % 7] += i\n a[i % 5]++\n a[9]-- }\n"
         "a[0] * 1000000 + a[6] * 1000 + a[4] + a[9]",
         Num(((0 + 7 + 14 + 21 + 28 + 35 + 42 + 49 + 56) + 12) * 1000000.0 + (6 + 13 + 20 + 27 + 34 + 41 + 48 + 55) * 1000 +
             (4 + 11 + 18 + 25 + 32 + 39 + 46 + 53 + 12) - 60)},
        {"var a\na[2] = 's'\nfor (i = 0; i < 3; i++) a[2] += i * 2\na[2]", Str("s0.0000002.0000004.000000")},
        {"var a\nfor (i = 0; i < 3; i++) { a[i] = 1\n a[i] %= i - 1 }", Err(ERR_DIVIDE_BY_ZERO, 3)},
        {"var a\nfor (i = 0; i < 3; i++) a[i]++\nfor (i = 0; i < 3; i++) q[i] += 1", Err(ERR_VAR_NAME, 3)},
        // Owners and indexes in a function's own scope.
        {"function f(n) {\n var o\n var j\n for (j = 0; j < 20; j++) o[j] = j + n\n return o[19] + o[3]\n}\n"
         "t = 0\nfor (m = 0; m < 30; m++) t += f(m)\nt",
         Num(30 * 22 + 2 * 435)},
    };
    for (const auto& c : cases) CheckBothPaths(c.script, c.expect);
}

// Member paths read by the steps: found as the machine finds them (a local hiding a
// global, "this", long member lists with their index, missing members read as 0), and
// left to the machine where reading them is more than a number (a string, a function,
// "this" without an object).
TEST_F(CompiledTest, MembersAgreeWithTheMachine) {
    const kro_script::Case cases[] = {
        {"function P(x, y) { this.x = x\n this.y = y }\nt = 0\n"
         "for (i = 0; i < 20; i++) { p = new P(i, 1)\n t += p.x + p.y * 2 }\nt",
         Num(190 + 40)},
        {"function P(x) { this.x = x\n this.s = this.x * 2 + this.q }\nt = 0\n"
         "for (i = 0; i < 5; i++) { p = new P(i)\n t = t + p.s + p.none + none.x }\nt",
         Num(20)},
        // A local without the member hides the global that has it.
        {"a = 0\na.b = 7\nfunction f() { var a\n var t = 0\n var i\n for (i = 0; i < 3; i++) t = t + a.b + 1\n"
         " return t }\nf() * 100 + a.b",
         Num(307)},
        // Deep paths, names of every length around the word, and a list long enough to be indexed.
        {"o = 0\no.abcdefg = 1\no.abcdefgh = 2\no.abcdefghi = 3\no.k = 0\no.k.l = 0\no.k.l.m = 4\n"
         "for (j = 0; j < 30; j++) o['m' + j] = j\no.m7 = 70\nt = 0\n"
         "for (i = 0; i < 3; i++) t = t + o.abcdefg + o.abcdefgh * 10 + o.abcdefghi * 100 + o.k.l.m * 1000 + o.m7 * 1e4 + o.m29 * 1e6\nt",
         Num(3 * (1 + 20 + 300 + 4000 + 700000))},  // the names made in the loop are "m0.000000", ...
        // A member that stops holding a number sends the list back to the machine.
        {"o = 0\nfor (i = 0; i < 30; i++) { o.v = i\n if (i == 20) o.v = 's'\n t = o.v + i * 2 }\nt", Num(29 + 58)},
        {"o = 0\no.v = 's'\nfor (i = 0; i < 3; i++) t = o.v + i\nt", Str("s2.000000")},
        {"function f() { return 1 }\no = 0\no.f = f\nfor (i = 0; i < 3; i++) t = o.f * 2 + i", Err(63, 4)},
        // "this" outside a method: the machine's error, on its line.
        {"x = 1\nfor (i = 0; i < 3; i++) t = this.x * 2 + i", Err(ERR_VAR_TYPE, 2)},
        {"function P() {\n this.i = 0\n while (this.i < 4) { this.t = this.i * 2 + this.i\n this.i = this.i + 1 }\n}\n"
         "p = new P()\np.t + p.i * 10",
         Num(49)},
    };
    for (const auto& c : cases) CheckBothPaths(c.script, c.expect);
}

// The object new makes is assigned as the assignment of its name would assign it, on
// either path: a record of that name in the caller's own list takes the object, the
// global one is made otherwise, and the name that new gives finds it again from
// anywhere. Each run starts from the same object number.
TEST_F(CompiledTest, NewAssignsItsObjectAsTheAssignmentWould) {
    const kro_script::Case cases[] = {
        // Object "5" goes into the local "5"; "6" is a global.
        {"function P(v) { this.v = v }\nfunction f() {\n var '5'\n q = new P(3)\n r = new P(4)\n"
         " return q.v * 10 + r.v\n}\nf()",
         Num(34)},
        {"function P(v) { this.v = v }\nfunction g() { return new P(7) }\nr = g()\ns = new P(8)\nr.v * 10 + s.v", Num(78)},
        {"function P(v) { this.v = v }\nnew P(1)\nx = new P(2)", Ref("6")},
        {"function P() { this.v = 1 }\nfunction f() { return new P() }\nf()", Ref("5")},
    };
    for (const auto& c : cases) {
        for (const bool bReference : {false, true}) {
            SCOPED_TRACE(bReference ? "reference" : "compiled");
            kro::g_bReferenceEval = bReference;
            kro::nNewObjectCounter = 5;
            kro_script::CheckScript(c.script, c.expect);
        }
    }
}

// Call arguments run through compiled forms of their own: in loops and recursions, with
// names that stop holding numbers, objects passed as elements, a zero divisor, and an
// argument that replaces the function being called (the parameters then come from the
// new function's list, from the position reached).
TEST_F(CompiledTest, CallArgumentsAgreeWithTheMachine) {
    const kro_script::Case cases[] = {
        {"function fib(n) {\n if (n < 2) return n\n return fib(n - 1) + fib(n - 2)\n}\nfib(15)", Num(610)},
        {"function f(a, b) { return a * 10 + b }\nt = 0\nfor (i = 0; i < 40; i++) t += f(i - 1, i * 2 % 7)\nt",
         Num(7518)},  // the sum of (i - 1) * 10 + i * 2 % 7
        {"function f(a) { return a }\ns = 0\nfor (i = 0; i < 60; i++) { if (i == 20) s = 'x'\n if (i == 40) s = 3\n"
         " t = f(s + i) }\nt",
         Num(62)},
        {"function f(a) { return a }\nfor (i = 0; i < 5; i++) t = f(4 / (i - 3))", Err(ERR_FUNCTION_ARG, 2)},
        {"function f(a, a) { return a }\nfunction P(v) { this.v = v }\nfunction h(o) { return o.v }\nvar q\n"
         "for (i = 0; i < 20; i++) q[i] = new P(i)\nt = 0\nfor (i = 0; i < 20; i++) t += h(q[i]) + f(i, i * 2)\nt",
         Num(190 + 380)},
        {"function f(a, b) { return a * 10 + b }\nfunction g(c, d, e) { return c * 100 + d * 10 + e + a * 1000 }\n"
         "t = f(1, 2, f = g, 3) + f(4, 5, 6)",
         Str("0.000000e1000.00000045.000000")},
    };
    for (const auto& c : cases) CheckBothPaths(c.script, c.expect);
}

// The steps convert to 32 bits without the conversions' truncation call: every edge of
// their ranges, under every operator that converts, gives what the machine gives.
TEST_F(CompiledTest, ThirtyTwoBitConversionsAgreeAtEveryEdge) {
    const char* values[] = {"0",           "0 - 0",        "0.5",           "0 - 0.5",     "0 - 1",
                            "0 - 7.9",     "3.9",          "2147483647.5",  "2147483648",  "0 - 2147483648",
                            "0 - 2147483648.5", "0 - 2147483649", "0 - 2147483649.5", "4294967295.5",
                            "4294967296",  "4294967297",   "1e400",         "0 - 1e400",   "1e400 - 1e400"};
    const char* operators[] = {"|", "&", "^", "<<", ">>", ">>>", "%"};
    for (const char* v : values) {
        for (const char* op : operators) {
            // Each side in turn holds the value; the other is a small number.
            for (const bool bLeft : {true, false}) {
                const std::string script = std::string("v = ") + v + "\nr = " + (bLeft ? "v " : "37 + 0 ") + op +
                                           (bLeft ? " 3 + 0" : " v");
                SCOPED_TRACE(script);
                kro::g_bReferenceEval = false;
                const kro_script::Outcome a = kro_script::RunMem(script);
                kro::g_bReferenceEval = true;
                const kro_script::Outcome b = kro_script::RunMem(script);
                EXPECT_EQ(a.code, b.code);
                EXPECT_EQ(a.kind, b.kind);
                if (!std::isnan(a.number) || !std::isnan(b.number)) {
                    EXPECT_EQ(a.number, b.number);
                }
            }
        }
    }
}

// Every number operator on the values easiest to get wrong (NaN, the infinities, -0, a
// zero divisor) in every shape that reaches it: the steps, a pair alone, a compound
// assignment, the machine's direct paths and its operand stack. Each outcome is the one
// the machine's stack gives.
TEST_F(CompiledTest, EveryNumberOperatorAgreesInEveryShape) {
    const char* values[] = {"1e400 - 1e400", "1e400", "0 - 1e400", "0", "0 - 0", "2.5", "0 - 3"};
    const char* binary[] = {"+",  "-",  "*",  "/",  "%",  "&", "|", "^",  "<<", ">>",
                            ">>>", "&&", "||", "==", "!=", "<", ">", "<=", ">="};
    auto Same = [](const kro_script::Outcome& a, const kro_script::Outcome& b) {
        EXPECT_EQ(a.code, b.code);
        if (a.code) {
            EXPECT_EQ(a.line, b.line);
        }
        EXPECT_EQ(a.kind, b.kind);
        if (!std::isnan(a.number) || !std::isnan(b.number)) {
            EXPECT_EQ(a.number, b.number);
            EXPECT_EQ(std::signbit(a.number), std::signbit(b.number));
        }
    };
    auto Check = [&](const std::string& prefix, const std::string& reference, std::initializer_list<std::string> shapes) {
        kro::g_bReferenceEval = true;
        const kro_script::Outcome expected = kro_script::RunMem(prefix + reference);
        for (const std::string& shape : shapes) {
            for (const bool bReference : {false, true}) {
                SCOPED_TRACE(prefix + shape + (bReference ? " (reference)" : " (compiled)"));
                kro::g_bReferenceEval = bReference;
                Same(kro_script::RunMem(prefix + shape), expected);
            }
        }
    };
    for (const char* a : values) {
        const std::string one = std::string("a = ") + a + "\n";
        Check(one, "r = -a", {"-a", "r = -(a * 1)"});
        Check(one, "r = !a", {"!a", "r = !(a * 1) + 0"});
        Check(one, "r = ~a", {"~a", "r = ~(a * 1) + 0"});
        Check(one, "r = a; r++; r", {"a++", "r = a; r++"});
        Check(one, "r = a; r--; r", {"a--", "r = a; r--"});
        for (const char* b : values) {
            const std::string two = one + "b = " + b + "\n";
            for (const std::string op : binary) {
                // The logical and comparison operators have no compound form.
                const bool bCompound = op.find_first_of("&|=<>") == std::string::npos || op == "&" ||
                                       op == "|" || op == "<<" || op == ">>" || op == ">>>";
                // Times 1 keeps every value as it is, -0 included.
                Check(two, "r = a " + op + " b",
                      {"a " + op + " b", "r = (a * 1) " + op + " (b * 1)",
                       bCompound ? "r = a; r " + op + "= b" : "a " + op + " b"});
            }
        }
    }
}

std::string g_Log;
double g_dVar = 0;

int HostGet() {
    g_Log += "get ";
    KRO_SetResult(nullptr, g_dVar, VT_NUMBER);
    return 1;
}

int KRO_CALL HostSet(int nType, const char*, double d) {
    g_Log += "set" + std::to_string(static_cast<int>(d)) + " ";
    if (nType == VT_NUMBER) g_dVar = d;
    return 1;
}

TEST_F(CompiledTest, HostVariablesSeeTheSameCalls) {
    struct Row {
        const char* szScript;
        const char* szLog;  // the calls, the error code and the result
    };
    const Row rows[] = {
        {"y = hv * 2 + hv * 3", "get get 0 20"},  // read twice, by the machine
        {"hv = 2 * 3 + 1", "set7 0 7"},           // stored through the setter, never read
        {"hv += 2 * 3 + 1", "get set11 0 11"},    // read once, then stored
        {"a = 1; y = a * 2 + hv", "get 0 6"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.szScript);
        for (const bool bReference : {false, true}) {
            kro::g_bReferenceEval = bReference;
            g_Log.clear();
            g_dVar = 4;
            ASSERT_TRUE(KRO_AddExtrVar("hv", HostGet, HostSet));
            Value v;
            KRO_InterpretMem(&v, r.szScript);
            EXPECT_EQ(g_Log + std::to_string(KRO_GetError(nullptr, nullptr)) + " " +
                          std::to_string(static_cast<long long>(v.dNumber)),
                      r.szLog)
                << (bReference ? "reference" : "compiled");
        }
    }
}

int g_nCalls = 0;

int KRO_CALL HostCount(int, ArgList) {
    g_nCalls++;
    return 1;
}

// Runs a script that recurses without end on one path, with h() counting host calls:
// the calls made before the run ended, and the line it ended on (with the nesting error).
struct LimitRun {
    int nCalls;
    unsigned nLine;
};
LimitRun RunToTheLimit(const std::string& script, bool bReference) {
    kro::g_bReferenceEval = bReference;
    g_nCalls = 0;
    EXPECT_TRUE(KRO_AddExtrFunction("h", HostCount));
    Value v;
    KRO_InterpretMem(&v, script.c_str());
    LimitRun r{0, 0};
    EXPECT_EQ(KRO_GetError(&r.nLine, nullptr), 70);
    r.nCalls = g_nCalls;
    return r;
}

// The nesting limit is measured in stack: both paths must nest the same frames, or an
// endless recursion would make a different number of host calls before it ends.
TEST_F(CompiledTest, BothPathsMeetTheNestingLimitAtTheSameDepth) {
    const std::string script = "function f(n) {\n  x = n * 2 + 1\n  return h() + f(n + 1)\n}\nf(0)";
    const LimitRun a = RunToTheLimit(script, false);
    const LimitRun b = RunToTheLimit(script, true);
    EXPECT_EQ(a.nCalls, b.nCalls);
    EXPECT_GT(a.nCalls, 100);
}

// Element steps near the limit leave the element to the machine, which meets the limit
// at the index where it always does: the same calls, and the same error on the same
// line. Where the limit falls among a level's frames depends on the build, so each body
// also runs with its recursion wrapped in 0 to 7 host calls, which moves it.
TEST_F(CompiledTest, ElementsMeetTheNestingLimitAsTheMachineDoes) {
    const char* bodies[] = {
        "  a[n] = n\n  x = a[n] * 2 + a[0]\n  return h() + @\n",
        "  h()\n  x = a[0] + n\n  return @\n",
        // The store comes first, then a read: an element the steps leave near the limit is
        // stored by the machine at the machine's depth.
        "  h()\n  a[n] = n\n  x = a[n] * 2 + a[0]\n  @\n",
        "  h()\n  b.c[n] = n * 2\n  a[n] += n * 2\n  a[n]++\n  @\n",
    };
    for (const char* szBody : bodies) {
        for (int nWraps = 0; nWraps < 8; nWraps++) {
            std::string call = "f(g + n)";
            for (int i = 0; i < nWraps; i++) call = "h(" + call + ")";
            std::string body = szBody;
            body.replace(body.find('@'), 1, call);
            const std::string script = "var a\nvar b\nb.c = 0\nfunction f(n) {\n" + body + "}\nf(1)";
            SCOPED_TRACE(script);
            const LimitRun a = RunToTheLimit(script, false);
            const LimitRun b = RunToTheLimit(script, true);
            EXPECT_EQ(a.nCalls, b.nCalls);
            EXPECT_EQ(a.nLine, b.nLine);
            EXPECT_GT(a.nCalls, 20);  // sanitizer builds reach less than half the depth
        }
    }
}

}  // namespace
}  // namespace kro_test
