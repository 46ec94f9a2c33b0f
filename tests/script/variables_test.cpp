// Plain variables: undefined names, changing types, declarations, the cut of long
// names, and script functions read, copied and assigned as references.
#include <string>

#include "run_script.h"

namespace kro_script {
namespace {

TEST(Variables, ReadsTypesAndNames) {
    const std::string name99(99, 'n');
    const std::string name100(100, 'n');
    const Case cases[] = {
        {"y", Num(0)},  // an undefined name reads as 0, without an error
        {"q * 2 + 1", Num(1)},
        {"x = 1; x = 'a'; x", Str("a")},
        {"t = 1; th = 2; thi = 3; t + th + thi", Num(6)},  // only the exact name "this" means the receiver
        {"this", Err(66, 1)},                              // no receiver outside calls
        {name99 + " = 5; " + name99, Num(5)},
        // A longer name is stored as its first 99 characters, so its full name is not found.
        {name100 + " = 5; " + name100, Num(0)},
        {name100 + " = 5; " + name99, Num(5)},
    };
    CheckAll(cases);
}

TEST(Variables, FunctionNamesAreReferences) {
    const Case cases[] = {
        {"function f() {}\nf", Ref("f")},
        {"f\nfunction f() {}", Ref("f")},  // definitions are made before anything runs
        {"if (0) { function g() {} }\ng", Ref("g")},
        {"{ x = 1; function g() {} }\ng", Ref("g")},
        {"function f() {}\na = f", Ref("f")},
        {"function f() {}\na = f; a", Ref("a")},  // a reference carries the name it was read by
        {"function f() {}\ng = 5; g = f; g", Ref("g")},
        {"function f() {}\nvar f", Ref("f")},
        {"function f() {}\nf + 1", Str("f1.000000")},  // a reference meets operators as its name
        {"function f() {}\n'' + f", Str("f")},
        {"function f() {}\nf == f", Num(1)},
        {"function f() {}\nf == 'f'", Num(1)},
        {"function f() {}\nf - 1", Err(63, 2)},
        {"function f() {}\n-f", Err(63, 2)},
        {"function f() {}\n!f", Err(63, 2)},
        {"function f() {}\nf++", Err(63, 2)},
        {"function f() {}\nf = 1", Err(68, 2)},
        {"function f() {}\nf += 'x'", Err(68, 2)},
        {"function f() {}\na = f; a = 1", Err(68, 2)},  // the copy is a function as well
        {"x = 1\nfunction x() {}", Err(68, 1)},
    };
    CheckAll(cases);
}

}  // namespace
}  // namespace kro_script
