// Array parts: numbered members kept as a vector until something needs them as records.
// Scripts that grow, read, share and walk arrays in every way that turns a part into
// records give what the reference gives (linear lookups, which never make a part, and the
// postfix machine), and a part becomes exactly the records the stores would have made:
// names, values, order and creation serials.
#include <cmath>
#include <cstdint>
#include <string>

#include "eval/compiled.h"
#include "host/run_state.h"
#include "kro.h"
#include "unit_fixture.h"
#include "vars/array_part.h"
#include "vars/index.h"
#include "vars/vars.h"

namespace kro_test {
namespace {

// What one run of a script leaves behind: the kind, number and text of its result, and the error
// code with its place. The text is an owned copy, so an outcome can be kept while further scripts
// run and then be compared with theirs.
struct Outcome {
    int nKind;
    double dNumber;
    std::string text;
    int nCode;
    // Line and column mean something only when nCode is not 0, which is why the comparison looks
    // at them only then.
    unsigned nLine;
    unsigned nColumn;
    // Kind, number, text and error code must all match. Two runs without an error are equal
    // whatever their line and column say; two runs with the same error must also have met it at
    // the same place.
    bool operator==(const Outcome& o) const {
        // NaN is unequal to itself, so two runs that both end in NaN need the isnan test to count
        // as the same. The == does not tell -0 from 0.
        return nKind == o.nKind && (dNumber == o.dNumber || (std::isnan(dNumber) && std::isnan(o.dNumber))) &&
               text == o.text && nCode == o.nCode && (!nCode || (nLine == o.nLine && nColumn == o.nColumn));
    }
};

// Lets a failed EXPECT_EQ print both outcomes as readable fields.
std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    return os << "kind " << o.nKind << ", number " << o.dNumber << ", text '" << o.text << "', code " << o.nCode
              << " at " << o.nLine << ":" << o.nColumn;
}

// Every script has A, whose objects can be walked (a variable made by var is a number).
Outcome Interpret(const char* szBody, bool bLinear, bool bMachine) {
    const std::string script = std::string("function A() { }\n") + szBody;
    const char* szScript = script.c_str();
    // The two switches are independent: bLinear chooses how members are looked up, and with it
    // whether parts can exist; bMachine chooses who evaluates expressions. Together they give the
    // four combinations the test compares.
    kro::g_bLinearLookups = bLinear;
    kro::g_bReferenceEval = bMachine;
    // Some rows call h, with elements, a missing element or the whole array as its argument, so it
    // must be known before the script starts.
    KRO_AddExtrFunction("h", EchoHost);
    Value v{};
    KRO_InterpretMem(&v, szScript);
    // A null text becomes an empty one, because a std::string cannot be built from null; a result
    // without text and one with an empty text therefore compare equal here.
    Outcome r{v.nKind, v.dNumber, v.szText ? v.szText : "", 0, 0, 0};
    // A script that fails is not a failed test in itself: the error goes into the outcome, and
    // some rows exist to compare it.
    r.nCode = KRO_GetError(&r.nLine, &r.nColumn);
    // Cleared only after the result and the error are read, so that no run leaves its path chosen
    // for the code that follows.
    kro::g_bLinearLookups = false;
    kro::g_bReferenceEval = false;
    return r;
}

// The keys of a for-in walk and the values it reads, as one text.
#define WALK(o) "k = 0\nr = ''\nfor (k in " o ") r = r + k + '=' + " o "[k] + ' '\n"

// A row: a title used only in failure traces, and the script body that Interpret puts after the
// definition of A.
struct Case {
    const char* szWhat;
    const char* szScript;
};

// Rows 0, 1 and 2 are also read by position in SomeOutcomesAsTheyAre, so new rows belong after
// them. No row states its expected result, since that comes from the reference run. WALK sets k
// before it loops because the value the loop variable already holds can matter to a walk; some
// rows set k to other values for that reason.
const Case kCases[] = {
    {"in order, read back", "var a\nfor (i = 0; i < 300; i++) a[i] = i * 2\nt = 0\nfor (i = 0; i < 301; i++) t += a[i]\nt"},
    {"walked in order", "a = new A()\nfor (i = 0; i < 20; i++) a[i] = i\n" WALK("a") "r"},
    {"a hole", "a = new A()\na[0] = 1\na[1] = 2\na[3] = 4\na[2] = 3\n" WALK("a") "r + a[3]"},
    {"out of order first", "a = new A()\na[1] = 1\na[0] = 0\na[2] = 2\n" WALK("a") "r"},
    {"a named member first", "a = new A()\na.n = 5\nfor (i = 0; i < 20; i++) a[i] = i\n" WALK("a") "r"},
    {"a named member after", "a = new A()\nfor (i = 0; i < 20; i++) a[i] = i\na.n = 5\n" WALK("a") "r + a.n + a[19]"},
    {"names that look like numbers",
     "a = new A()\nfor (i = 0; i < 20; i++) a[i] = i\na['01'] = 7\na['3'] = 9\nx = a['1 ']\n" WALK("a") "r + x"},
    {"a string index that is a number", "a = new A()\na['0'] = 4\na['1'] = 5\na[2] = 6\nt = a['1'] + a[0]\n" WALK("a") "r + t"},
    {"far indexes", "a = new A()\na[0] = 1\na[4294967295] = 2\na[-1] += 3\na[1.5] = 4\n" WALK("a") "r"},
    {"a text stored", "a = new A()\nfor (i = 0; i < 20; i++) a[i] = i\na[5] = 'five'\na[20] = 'end'\n" WALK("a") "r"},
    {"a text appended", "a = new A()\na[0] = 1\na[1] = 'b'\na[2] = 3\n" WALK("a") "r"},
    {"compound stores and steps",
     "a = new A()\nfor (i = 0; i < 30; i++) a[i] += i\nfor (i = 0; i < 30; i++) a[i] *= 2\na[30]++\na[31] -= 1\n"
     "t = 0\nfor (i = 0; i < 33; i++) t = t * 3 + a[i]\nt"},
    {"an element as an owner", "a = new A()\nfor (i = 0; i < 20; i++) a[i] = i\na[3].x = 5\n" WALK("a") "r + a[3].x + a[3]"},
    {"an element read through a path",
     "a = new A()\nfor (i = 0; i < 20; i++) a[i] = i\nvar o\no.a = 1\nt = a[a[2]] + a[o.a] + a['' + 4]\nt"},
    {"shared by a copy",
     "a = new A()\nfor (i = 0; i < 20; i++) a[i] = i\nb = a\nb[0] = 100\na[20] = 20\nb[21] = 21\n" WALK("a")
     "s = r\n" WALK("b") "s + '| ' + r"},
    {"passed to a function",
     "function f(o) {\n  o[1] = 50\n  o[30] = 3\n  return o[2]\n}\na = new A()\nfor (i = 0; i < 20; i++) a[i] = i\n"
     "x = f(a)\n" WALK("a") "r + x"},
    {"an argument of a host function", "a = new A()\nfor (i = 0; i < 20; i++) a[i] = i\nh(a[3]) + h(a[25]) + h(a)"},
    {"an object stored in it",
     "function P() {\n  this.v = 9\n}\na = new A()\nfor (i = 0; i < 5; i++) a[i] = i\na[5] = new P()\na[6] = 6\n"
     "t = a[5].v + a[6]\n" WALK("a") "r + t"},
    {"nested arrays",
     "var m\nr0 = new A()\nr1 = new A()\nfor (i = 0; i < 4; i++) {\n  r0[i] = i\n  r1[i] = 10 * i\n}\nm[0] = r0\nm[1] = r1\n"
     "m[1][2] = 77\nt = 0\nfor (i = 0; i < 4; i++) t = t + m[0][i] + m[1][i]\nt + r1[2]"},
    {"rows made by new",
     "function Row() { }\nvar m\nfor (i = 0; i < 3; i++) {\n  m[i] = new Row()\n  for (j = 0; j < 5; j++) m[i][j] = i * j\n}\n"
     "t = 0\nfor (i = 0; i < 3; i++)\n  for (j = 0; j < 6; j++) t = t * 2 + m[i][j]\nt"},
    {"grown during for-in",
     "a = new A()\nfor (i = 0; i < 10; i++) a[i] = i\nn = 0\nr = ''\nfor (k in a) {\n  n++\n  if (n < 4) a[10 + n] = n\n"
     "  r = r + k + ' '\n}\nr + n"},
    {"walks from where the variable stands",
     "a = new A()\nfor (i = 0; i < 8; i++) a[i] = i\nr = ''\nk = '3'\nfor (k in a) r = r + k\nk = '03'\n"
     "for (k in a) r = r + k\nk = '8'\nfor (k in a) r = r + k\nk = 'x'\nfor (k in a) r = r + k\nk = '0'\n"
     "for (k in a) r = r + k\nfor (k in a) r = r + k\nr + k"},
    {"walked while it changes",
     "a = new A()\nfor (i = 0; i < 12; i++) a[i] = i\nr = ''\nk = 0\nfor (k in a) {\n  r = r + k + ' '\n"
     "  if (k == 9) a[12] = 12\n  if (k == 6) a[3] = 'three'\n  if (k == 2) a[0] = 5\n}\n" WALK("a") "r"},
    {"walked while the owner is replaced",
     "a = new A()\nfor (i = 0; i < 12; i++) a[i] = i\nb = new A()\nfor (i = 0; i < 4; i++) b[i] = 10 * i\n"
     "r = ''\nk = 0\nfor (k in a) {\n  r = r + k + ' '\n  if (k == 7) a = b\n}\nr"},
    {"the loop variable an element of the array",
     "a = new A()\nfor (i = 0; i < 5; i++) a[i] = i\nn = 0\nfor (a[1] in a) n++\n" WALK("a") "r + n"},
    {"owner replaced and grown again",
     "a = new A()\nfor (i = 0; i < 20; i++) a[i] = i\nx = a[3]\na = 5\ny = a[3]\na[0] = 7\na[1] = 8\n" WALK("a")
     "r + x + y + a"},
    {"owner replaced during its own index",
     "a = new A()\nfor (i = 0; i < 5; i++) a[i] = i\nfunction f() {\n  a = 1\n  return 5\n}\na[f()] = 9\n" WALK("a") "r"},
    {"index that grows the array",
     "a = new A()\nfor (i = 0; i < 5; i++) a[i] = i\nfunction g() {\n  a[5] = 50\n  return 5\n}\na[g()] = 9\n" WALK("a") "r"},
    {"index with an effect", "a = new A()\ni = 0\nwhile (i < 6) a[i++] = i\n" WALK("a") "r + i"},
    {"a local array per call",
     "function f(n) {\n  var t\n  for (i = 0; i < n; i++) t[i] = i\n  return t[n - 1]\n}\ns = 0\n"
     "for (j = 1; j < 40; j++) s += f(j)\ns"},
    {"a parameter grown",
     "function f(p) {\n  p[0] = 1\n  p[1] = 2\n  return p[0] + p[1]\n}\nt = 0\nfor (j = 0; j < 5; j++) t += f(j)\nt"},
    {"this grown", "function P() {\n  for (i = 0; i < 5; i++) this[i] = i\n}\np = new P()\n" WALK("p") "r"},
    {"members of a function", "function f() { return 1 }\nf[0] = 3\nf[1] = 4\nf() + f[0] + f[1]"},
    {"eval stores", "a = new A()\na[0] = 1\neval('a[1] = 2; a[2] = a[1] + 1')\n" WALK("a") "r"},
    {"the loop variable's names kept elsewhere",
     "a = new A()\nfor (i = 0; i < 12; i++) a[i] = i\nvar b\nr = ''\nf = ''\nk = 0\nfor (k in a) {\n"
     "  if (f == '') f = k\n  if (k == 7) b.x = k\n  if (k == 4) h(k)\n  r = r + k + ' '\n}\nr + f + b.x + k"},
    {"walked across fewer digits",
     "a = new A()\nfor (i = 0; i < 1002; i++) a[i] = i\nr = ''\nk = 0\nfor (k in a)\n"
     "  if (k < 12 || (k > 97 && k < 102) || k > 998) r = r + k + '=' + a[k] + ' '\nr + k"},
    {"named members of other lengths",
     "o = new A()\no.alpha = 1\no.b = 2\no.gamma = 3\no.dd = 4\no[0] = 5\no.epsilon = 6\nr = ''\nk = 'x'\n"
     "for (k in o) r = r + k + '=' + o[k] + ' '\nfor (k in o) {\n  q = k\n  r = r + q\n}\nr + k + q"},
    {"a local loop variable",
     "function f(o) {\n  var k\n  r = ''\n  for (k in o) r = r + k + o[k]\n  return r + k\n}\na = new A()\n"
     "for (i = 0; i < 6; i++) a[i] = i\na.n = 1\nf(a) + f(a) + k"},
    {"the loop variable a text in the body",
     "a = new A()\nfor (i = 0; i < 15; i++) a[i] = i\nr = ''\nk = 0\nfor (k in a) {\n  k = k + ''\n"
     "  r = r + k + ' '\n}\nfor (k in a) {\n  if (k == 5) k = 'z'\n  r = r + k\n}\nr + k"},
    {"a missing owner", "b[0] = 1"},
    {"an element of a string", "s = 'abc'\ns[0] = 1\ns[1] = 2\ns[0] + s[1] + s"},
    {"a zero divisor in a compound store", "a = new A()\na[0] = 1\na[0] %= 0\na[0]"},
};

class ArrayPartTest : public EngineTest {};

TEST_F(ArrayPartTest, ScriptsGiveWhatTheReferenceGives) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.szWhat) + ":\n" + c.szScript);
        // Linear lookups with the machine: neither parts nor compiled forms take part in this run,
        // so it is the measure for the other three.
        const Outcome reference = Interpret(c.szScript, true, true);
        // Parts and compiled forms together. The two runs after it change one switch each, so the
        // pattern of failures tells whether the parts, the compiled forms or only their
        // combination differ.
        EXPECT_EQ(Interpret(c.szScript, false, false), reference);
        EXPECT_EQ(Interpret(c.szScript, false, true), reference);
        EXPECT_EQ(Interpret(c.szScript, true, false), reference);
    }
}

// The comparison above would pass if all four ways were wrong alike; these fixed values pin three
// rows to known results.
TEST_F(ArrayPartTest, SomeOutcomesAsTheyAre) {
    // For-in starts at the newest member: the highest number, or the hole filled last.
    std::string walk;
    // Numbers turn into text with six decimals, as std::to_string writes them, while the keys stay
    // plain: the first entry is "19=19.000000 ".
    for (int i = 19; i >= 0; i--) walk += std::to_string(i) + "=" + std::to_string(i) + ".000000 ";
    EXPECT_EQ(Interpret(kCases[1].szScript, false, false).text, walk);
    // The stores run 0, 1, 3, 2, so the walk gives 2, 3, 1, 0: the reverse of creation, not of the
    // numbers. The last "4.000000" is a[3], appended after the walk.
    EXPECT_EQ(Interpret(kCases[2].szScript, false, false).text, "2=3.000000 3=4.000000 1=2.000000 0=1.000000 4.000000");
    // Twice the sum of 0 to 299, which is 299 * 300 = 89700. The reading loop goes one further, to
    // a[300], and that missing element adds 0.
    EXPECT_EQ(Interpret(kCases[0].szScript, false, false).dNumber, 299 * 300);
}

// The records a part becomes, compared with the records the same stores make without one.
std::string Describe(kro::Variable* pOwner) {
    // Walks the member records in list order and writes name:value@serial for each, so a single
    // string comparison covers all four properties, order included. It reads records only, so the
    // caller turns a part into records first.
    std::string s;
    for (kro::Variable* v = pOwner->pMembers; v; v = v->pNext)
        s += std::string(v->Name()) + ":" + std::to_string(v->Number()) + "@" + std::to_string(v->Serial()) + " ";
    return s;
}

TEST_F(ArrayPartTest, BecomesTheRecordsItStandsFor) {
    // The test moves the global serial counter, even to the end of its range, so the old value is
    // put back at the end for whatever runs later.
    const uint64_t nSaved = kro::NextVariableSerial();
    // Serials from the start, where records made in between split the runs of serials,
    // and at the end of the serials, where they stop growing.
    for (uint64_t nStart : {uint64_t{1}, kro::Variable::kMaxSerial - 5}) {
        SCOPED_TRACE(nStart);
        std::string parts[2];
        // Pass 0 lets a part form and pass 1 forbids it through linear lookups; the pass number
        // also picks the slot in parts.
        for (int bLinear = 0; bLinear < 2; bLinear++) {
            kro::g_bLinearLookups = bLinear != 0;
            // Both passes must start at the same serial, or the serials in the two descriptions
            // could not match.
            kro::SetNextVariableSerial(nStart);
            kro::VarFields none;
            kro::Variable* pList = nullptr;
            kro::Variable* a = kro::KRO_AddVar("a", 1, none, &pList);
            ASSERT_NE(a, nullptr);
            for (uint32_t k = 0; k < 12; k++) {
                kro::VarFields f;
                // Multiples of 1.5 make the odd elements fractional, such as 4.5 for element 3,
                // and still print exactly with six decimals.
                f.dValue = k * 1.5;
                // Whichever branch runs, element k is stored once, so both passes end with the
                // same twelve members. The test does not fix which stores the part accepts, only
                // that it accepts none under linear lookups.
                if (kro::ArrayPartTakes(a, k)) {
                    EXPECT_FALSE(bLinear);
                    EXPECT_EQ(kro::StoreInArrayPartFast(a, k, f.dValue), kro::PART_STORED);
                } else {
                    EXPECT_NE(kro::AddNumberedMember(a, k, f), nullptr);
                }
                // This happens after elements 1, 5 and 9, which splits the elements' serials into
                // the runs 0-1, 2-5, 6-9 and 10-11. A part that assumed a single unbroken run
                // would give wrong serials from element 2 on.
                if (k % 4 == 1) kro::KRO_AddVar("other", 5, none, &pList);  // takes a serial
            }
            // Without this check pass 0 could have made plain records all along, and the
            // comparison at the end would prove nothing.
            EXPECT_EQ(kro::HasArrayPart(a), !bLinear);
            // Also called in pass 1, where there is no part to turn into records and the call must
            // still succeed. It asserts because the description is useful only once the records
            // are complete.
            ASSERT_TRUE(kro::MaterialiseArrayPart(a));
            EXPECT_FALSE(kro::HasArrayPart(a));
            // Copied out as text before the arena is released, since a and its members are not to
            // be used after that.
            parts[bLinear] = Describe(a);
            kro::g_bLinearLookups = false;
            kro::ArenaReleaseAll();
            kro::ResetRunState();
        }
        // With the late start the sixteen variables of a pass need more serials than the five or
        // so that remain, so this also compares how both ways behave once the limit is reached.
        EXPECT_EQ(parts[0], parts[1]);
    }
    kro::SetNextVariableSerial(nSaved);
}

}  // namespace
}  // namespace kro_test
