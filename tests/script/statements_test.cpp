// Statements and their flow: separators, blocks, if/else shapes, loops with break and
// continue, return and the text skipped after a jump, compile errors, the lines that
// run-time errors report, and which value a script hands back.
#include <string>

#include "run_script.h"

namespace kro_script {
namespace {

TEST(Statements, SeparatorsAndBlocks) {
    const Case cases[] = {
        {"x = 1; y = 2", Num(2)},
        {"x = 1\ny = 2", Num(2)},
        {";;\n\n x = 3 ;;\n\n", Num(3)},
        {"x = 1;", Num(1)},
        {"{ x = 1; { y = 2 } }", Num(2)},
        {"{}", Empty()},
        {"x = 1\n{}", Empty()},  // an empty block still evaluates its empty expression
        {"x = 1\n()", Empty()},
        {"x = 1 { y = x + 1 }", Num(2)},  // "{" ends an expression like ";" does
        // Keywords need a blank, "(" or a statement end after them; these are names.
        {"ifx = 1; whiley = 2; format = 3; functional = 4; returns = 5; breaker = 6\n"
         "continued = 7; ifx + whiley + format + functional + returns + breaker + continued",
         Num(28)},
    };
    CheckAll(cases);
}

TEST(Statements, IfElseShapes) {
    const Case cases[] = {
        {"a = 0; y = 5\nif (a) x = 1; y = 2\ny", Num(5)},  // an unbraced body runs to the line end
        {"if (1) x = 1; y = 2\ny", Num(2)},
        {"if(1)x=5", Num(5)},
        {"if (')' == ')') x = 3", Num(3)},  // a ")" inside a literal does not end the condition
        {"a = 0\nif (a) x = 1\nelse x = 2\nx", Num(2)},
        {"if (1) x = 1\n\n\nelse x = 2\nx", Num(1)},
        {"a = 1; if (a) { x = 1 } else { x = 2 }; x", Num(1)},
        {"if (0) {\n  x = 1\n}\nelse {\n  x = 2\n}\nx", Num(2)},
        {"if (0) x = 1\nelse if (0) x = 2\nelse x = 3\nx", Num(3)},
        {"if (0) x = 1\nelse if (1) x = 2\nelse x = 3\nx", Num(2)},
        {"if (a) x = 1; else y = 2", Err(63, 1, 7)},  // on one line "else" is read as a statement
        // The inner body takes the newline, so the next line still belongs to the outer body.
        {"a = 0\nif (a) if (b) x = 1\ny = 2\ny", Num(0)},
        {"a = 1; b = 0\nif (a) if (b) x = 1\ny = 2\ny", Num(2)},
        {"c = 0; if (c);\nx = 1\nx", Num(0)},  // ";" is skipped like a blank: x = 1 is the body
        {"if (0) y = 1\nelsewhere = 5\nwhere * 10 + elsewhere", Num(50)},  // "else" needs no blank
    };
    CheckAll(cases);
}

TEST(Statements, LoopsBreakAndContinue) {
    const Case cases[] = {
        {"i = 0; while (i < 3) i++\ni", Num(3)},
        {"s = 0; for (i = 0; i < 4; i++) s += i\ns", Num(6)},
        {"for (i = 0; i < 5; i++) {}\ni", Num(5)},
        {"i = 0; for (; i < 3;) i++\ni", Num(3)},
        {"for(i=0;i<2;i++)x=i\nx", Num(1)},
        {"while (0) x = 1; y = 2\ny", Num(0)},
        {"n = 0\nfor (k in o) n = 1\nn", Num(0)},  // without an object the header is false at once
        {"n = 0\nfor (var k in o) n = 1\nn", Num(0)},
        {R"(i = 0
for (;;) {
  i++
  if (i == 3) break
}
i)",
         Num(3)},
        {R"(i = 0; s = 0
while (i < 5) {
  i++
  if (i == 2) continue
  s += i
}
s)",
         Num(13)},
        {R"(s = 0
for (i = 0; i < 5; i++) {
  if (i == 2) continue
  s += i
}
s)",
         Num(8)},
        {R"(n = 0
for (i = 0; i < 3; i++) {
  for (j = 0; j < 3; j++) {
    if (j == 1) break
    n++
  }
  n += 10
}
n)",
         Num(33)},
        // The statement after an if whose else-branch jumps still follows the then-branch.
        {R"(i = 1; x = 0
while (i < 3) {
  if (i == 1) { x = 10 } else break
  i++
}
x + i)",
         Num(12)},
        {R"(i = 0; n = 0
while (i < 4) {
  i++
  if (i == 2) continue
  else n += 10
  n++
}
n)",
         Num(33)},
        // Both branches jump: the rest of the block is never compiled.
        {R"(i = 0; n = 0
while (i < 5) {
  i++
  if (i < 3) continue
  else break
  n = = 1
}
n * 10 + i)",
         Num(3)},
        // "continue" goes to the step, although the body ends in "break".
        {"x = 0\nfor (i = 2; i < 9; i++) { if (i == 2) { continue } x++; break }\nx * 10 + i",
         Num(13)},
    };
    CheckAll(cases);
}

TEST(Statements, ReturnAndTextSkippedAfterJumps) {
    const Case cases[] = {
        {"return 7; x = 1", Num(7)},
        {"return", Empty()},
        {"return;", Empty()},
        {"return 2;x = 9", Num(2)},
        {"x = 3\nreturn\nx = 4", Empty()},
        {"returnx = 4; returnx", Num(4)},
        {"if (1) return 5\nx = 9", Num(5)},
        {"if (0) return 5\nx = 9", Num(9)},
        {"i = 0\nwhile (1) {\n  i++\n  if (i == 4) return i * 10\n}", Num(40)},
        // Nothing after a top-level return is compiled.
        {"return 5\nif x", Num(5)},
        {"return 1\nfunction f(", Num(1)},
        {"x = 1; { return 2 }; x = 3", Num(2)},
        // After a jump the text is skipped to the first terminator, whatever it belongs to.
        {"{ return 1; { x = 2 } x = 5", Num(1)},
        {"{ return 1; if (a) { x = 2 } y = 3 }", Err(63, 1)},
        {"while (1) { break; s = '}'; x = 1 }", Err(55, 1)},  // the skip ignores literals
        // In an unbraced body the rest of the line goes, its "}" too: line 3 joins the loop.
        {"n = 0\nwhile (n < 3) { n++; if (n > 100) break }\nn = n + 10\n}\nn", Num(11)},
        {"while (a) { if (b) break; x++ }", Err(69, 1)},
    };
    CheckAll(cases);
}

TEST(Statements, CompileErrors) {
    const Case cases[] = {
        {"x = 1\nif x", Err(57, 2)},
        {"if (x", Err(57, 1)},
        {"if (x; y) z = 1", Err(57, 1)},
        {"while x", Err(58, 1)},
        {"\n\nwhile (x", Err(58, 3)},
        {"for x", Err(59, 1)},
        {"for (i = 0; i < 3)", Err(59, 1)},
        {"for (i = 0; i < 3; i++", Err(59, 1)},
        {"for (i = 0, j = 0; i < 3; i++) {}", Err(59, 1)},
        {"for (k) {}", Err(59, 1)},
        // The condition and the step are checked for their delimiter before they are
        // converted; the initialisation is converted first.
        {"for (i = 0; a b, ; i++) x", Err(59, 1)},
        {"for (i = 0; i < 2; a b, x) x", Err(59, 1)},
        {"for (a b; i < 2; i++) x", Err(63, 1, 4)},
        {"function f(a", Err(60, 1)},
        {"function f a", Err(60, 1)},
        {"function f(a-b) {}", Err(60, 1)},
        {"continue", Err(61, 1)},
        {"while (0) { function f() { continue } }", Err(61, 1)},  // a body starts outside loops
        {"x = 1\n\nbreak", Err(62, 3)},
        {"{ x = 1", Err(69, 1)},
        {"{\nx = 1\n", Err(69, 3)},
        {"while (1) {", Err(69, 1)},
        {"function f() {", Err(69, 1)},
        // A statement that would start at a delimiter its list does not end at.
        {"x = 1, y = 2", Err(63, 1)},
        {"{ if (b) x = 1 }", Err(63, 1)},
        {"x = 1\n)", Err(63, 2)},
        {"]", Err(63, 1)},
        {"a + b)", Err(63, 1)},
    };
    CheckAll(cases);
}

TEST(Statements, BodiesOfOnlyFunctionDefinitions) {
    const Case cases[] = {
        {"function f() {}", NoStatements()},
        {"{ function g() {} }", NoStatements()},
        {"function f() {}\nfunction g() { function h() {} }", NoStatements()},
        {"x = 4\n{ function g() {} }\nx", Num(4)},
        {"function f() { function g() {} }\nx = 2", Num(2)},
        {"x = 5; if (x) { function g() {} }", Num(5)},
    };
    CheckAll(cases);
}

TEST(Statements, LinesOfRuntimeErrors) {
    const Case cases[] = {
        {"x = 1\ny = 1 / 0", Err(101, 2)},
        {"if (0) x = 1; y = 2\n\nz = 'a' - 1", Err(63, 3)},
        // The step belongs to the header's line, though the body ran on line 2 just before.
        {"for (i = 0; i < 3; i = i - 'a') {\n  x = 1\n}", Err(63, 1)},
        {"i = 0\nwhile (i < 'a') {\n}", Err(63, 2)},
        {"while (1) {\n\n  z = 1 / 0\n}", Err(101, 3)},
        {"s = 'a\nb'\nx = 1 / 0", Err(101, 2)},  // a newline inside a literal is not counted
        {"while (1) { break\n  x = 1\n  y = 2 }\nz = 'a' - 1", Err(63, 4)},  // skipped lines count
    };
    CheckAll(cases);
}

TEST(Executor, ValueOfAScript) {
    const Case cases[] = {
        {"x = 5", Num(5)},
        {"x = 1; if (x > 2) y = 7", Num(0)},  // the condition was evaluated last
        {"x = 3; if (x > 2) y = 7", Num(7)},
        {"if (1) {}", Empty()},
        {"if (0) {}", Num(0)},
        {"i = 0; while (i < 3) i++", Num(0)},  // a finished loop leaves its false condition
        {"for (i = 0; i < 3; i++) {}", Num(0)},
        {"while (1) break", Num(1)},
        {"i = 0\nwhile (1) {\n  i = 7\n  break\n}", Num(7)},
        {"'a' + 'b'", Str("ab")},
    };
    CheckAll(cases);
}

TEST(Executor, TruthOfConditions) {
    struct Row {
        const char* condition;
        bool truth;
    };
    const Row rows[] = {
        {"''", false},   {"'a'", true},           {"'0'", true},   {"0", false},
        {"-0", false},   {"0.5", true},           {"-1", true},    {"1e400", true},
        {"u", false},    {"1e400 - 1e400", false}, {"f", true},     // a function is true
    };
    for (const Row& r : rows) {
        CheckScript(std::string("function f() {}\nif (") + r.condition + ") r = 1\nelse r = 2\nr",
                    Num(r.truth ? 1 : 2));
    }
}

}  // namespace
}  // namespace kro_script
