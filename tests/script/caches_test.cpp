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

}  // namespace
}  // namespace kro_script
