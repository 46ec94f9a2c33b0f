// What the engine remembers about names between evaluations (the global record of a
// name, the index of a long list, the cut-up call and path texts, whether a call needs
// its call object) must never outlive what it describes. Each row changes the thing a
// remembered answer was about, then asks again.
#include <string>

#include "run_script.h"

namespace kro_script {
namespace {

TEST(Caches, FollowChangesToWhatTheyDescribe) {
    const std::string name99(99, 'n');
    const std::string name100(100, 'n');
    const Case cases[] = {
        // A variable that changes Type between two evaluations of the same expression.
        {"x = 1; s = ''\nfor (i = 0; i < 3; i++) { s += x; x = 'a' }\ns", Str("1.000000aa")},
        // A function redefined by eval while a loop keeps calling it.
        {"function f() { return 1 }\nt = 0\nfor (i = 0; i < 3; i++) { t += f(); eval('function f() { return 10 }') }\nt",
         Num(21)},
        // The new body needs its call object where the old one did not.
        {"function f(n) { return 1 }\nt = f(1)\neval('function f(n) { return f.arguments.length }')\nt + f(1, 2)",
         Num(3)},
        // A member added through a copy is seen through the copy only, also once the
        // member list is long enough to be indexed.
        {"function A() {}\na = new A()\nfor (i = 0; i < 40; i++) a[i] = i\nb = a\nb[100] = 1\n"
         "a[100] * 1000 + b[5] * 10 + b[100]",
         Num(51)},
        {"function A() {}\na = new A()\nfor (i = 0; i < 40; i++) a[i] = i\nb = a\na[100] = 7\nb[3] = 8\n"
         "b[100] * 100 + a[3] * 10 + a[100]",
         Num(87)},
        // A long member list replaced by an assignment: its members are gone.
        {"var a\nfor (i = 0; i < 50; i++) a[i] = i\nx = a[3]\na = 7\ny = a[3]\na[3] = 9\nx * 100 + y * 10 + a[3]",
         Num(309)},
        // A local hides a global of the same name, also once the global list is indexed.
        {"function A() {}\nx = 1\nfor (i = 0; i < 40; i++) o = new A()\nfunction f() { var x = 5; return x }\n"
         "f() * 10 + x",
         Num(51)},
        // A name cut to 99 characters joins the list as a second record of that name: the
        // newer one is found from then on.
        {name99 + " = 1\nt = " + name99 + "\n" + name100 + " = 2\nt * 10 + " + name99, Num(12)},
        // A call's local list is released at every return; recursion reads each level's own.
        {"function g(n) {\n if (n > 0) return g(n - 1) + g.arguments.length\n return 0\n}\ng(3)", Num(3)},
        // A body that hands its call object on, or reaches it by a computed name, gets it.
        {"function g(o) { return o.arguments.length }\nfunction f(a, b, c) { return g(f) }\nf(1, 2, 3)", Num(3)},
        {"function f(a, b) { r = var ('f' + ''); return 0 }\nf(1, 2)\nr.arguments.length", Num(2)},
        {"function f(a) { return f }\nf(4)", Ref("f")},
        // The program an eval runs goes once it has run, unless it defined a function.
        {"t = 0\nfor (i = 0; i < 3; i++) { t += eval('1'); eval('function g() { return 5 }') }\nt + g()", Num(8)},
        {"x = eval(\"eval('1 + 1') + eval('function h() { return 2 }; 1')\")\nx * 10 + h()", Num(32)},
        {"s = eval(\"'a' + 'b'\")\ns + eval('s')", Str("abab")},
    };
    CheckAll(cases);
}

// Long member lists find names that are numbers by the number. Only the plain decimal
// of a number is that number's element; whatever merely reads as one is a name of its
// own, and elements keep their places whatever order they come in.
TEST(Caches, NumberedMembersOfLongLists) {
    const std::string digits99(99, '1');
    const std::string digits100(100, '1');
    const std::string filled = "var a\nfor (i = 0; i < 40; i++) a[i] = i\n";
    const Case cases[] = {
        {filled + "a['01'] = 100; a['-0'] = 200; a['1e3'] = 300; a[' 1'] = 400; a['1.0'] = 500\n"
                  "a['4294967296'] = 600; a['1 '] = 700\n"
                  "t = a[1] + a[0] + a[1000] + a['01'] + a['-0'] + a['1e3'] + a[' 1'] + a['1.0'] + a['1 ']\n"
                  "t + a['4294967296'] + a[4294967296]",
         Num(2801)},
        {filled + "a[-1] = 7; a[4294967295] * 10 + a['4294967295']", Num(77)},
        // Elements far beyond the others first, then the rest reaching up to them.
        {"function A() {}\na = new A()\na[200] = 7; a[1e6] = 9\nfor (i = 0; i < 300; i++) if (i != 200) a[i] = i\n"
         "n = 0\nf = ''\nfor (k in a) {\n if (n == 0) f = k\n n++\n}\n"
         "a[200] * 1000000 + a[299] * 1000 + a[1e6] * 100 + (f == '299') * 10 + (n == 301)",
         Num(7299911)},
        // Descending indexes.
        {"var a\nfor (i = 99; i >= 0; i--) a[i] = i * 2\na[0] + a[50] * 1000 + a[99] * 1000000", Num(198100000)},
        // A name of digits cut to 99 characters is found by its first 99 only.
        {filled + "a['" + digits100 + "'] = 5\na['" + digits99 + "'] * 10 + a['" + digits100 + "']", Num(50)},
        // Indexed member lists of records a call releases; later calls get new records.
        {"function f(n) {\n for (i = 0; i < 20; i++) f[i] = i + n\n return f[19] + f[20]\n}\n"
         "t = 0\nfor (j = 0; j < 300; j++) t += f(j)\nt",
         Num(50550)},
        {"function f(n) {\n var o\n for (i = 0; i < 20; i++) o[i] = i + n\n return o[19]\n}\n"
         "t = 0\nfor (j = 0; j < 300; j++) t += f(j)\nt",
         Num(50550)},
        // New elements named by a number index read once (a name bound to a number, a
        // number), across every length of decimal name; an index read twice (an
        // increment, a string) as before.
        {"function A() {}\na = new A()\nfor (i = 0; i < 40; i++) a[i] = i\nn = 9; a[n] = 1; n = 10; a[n] = 2; n = 99; a[n] = 3; n = 100; a[n] = 4\n"
                  "n = 999999999; a[n] = 5; n = 1000000000; a[n] = 6; n = 4294967295; a[n] = 7\n"
                  "n = -1; a[n] = 8; n = 12345.7; a[n] = 9; a[77] = 10; j = 50; a[j++] = 11; k = '60'; a[k] = 12\n"
                  "c = 0\nf = ''\nfor (m in a) {\n if (c == 0) f = m\n c++\n}\n"
                  "f + ',' + c + ',' + (a['9'] + a['10'] * 10 + a['99'] * 100 + a['100'] * 1000 + a['999999999'] * 10000 + "
                  "a['1000000000'] * 100000 + a['4294967295'] * 1000000 + a['12345'] * 10000000) + ',' + a[77] + ',' + "
                  "a[50] + a[51] + ',' + j + ',' + a[60]",
         Str("60,49.000000,98654321.000000,10.000000,0.0000000.000000,52.000000,12.000000")},
        // Objects made by new are named by numbers in the global list.
        {"function A(n) { this.v = n }\nfor (i = 0; i < 50; i++) o = new A(i)\nx = 3\nq = new A(7)\n"
         "o.v * 100 + q.v * 10 + x",
         Num(4973)},
    };
    CheckAll(cases);
}

int g_nZeroSets = 0;
int g_nZeroSetType = 0;
int KRO_CALL CountZeroSet(int nType, const char*, double) {
    g_nZeroSets++;
    g_nZeroSetType = nType;
    return 0;
}
int GetFive() {
    KRO_SetResult(nullptr, 5, VT_NUMBER);
    return 0;
}

// A host variable may bear the name the next object made by new gets (objects are
// numbered over the whole process).
TEST(Caches, HostVariableNamedLikeTheNextNewObject) {
    const Outcome probe = RunMem("function A() {}\nnew A()");
    ASSERT_EQ(probe.kind, TK_REF);
    const std::string next = std::to_string(std::stoul(probe.text) + 1);
    g_nZeroSets = 0;
    ASSERT_EQ(KRO_AddExtrVar(next.c_str(), GetFive, CountZeroSet), 1);
    // The first object's assignment goes to the host variable's setter; the rest are
    // objects of their own.
    CheckScript("function A() { this.v = 1 }\nfor (i = 0; i < 40; i++) o = new A()\no.v * 10 + o",
                Str("10.000000o"));
    EXPECT_EQ(g_nZeroSets, 1);
    EXPECT_EQ(g_nZeroSetType, VT_OBJECT);
}

}  // namespace
}  // namespace kro_script
