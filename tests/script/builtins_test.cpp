// The built-in functions eval, parseInt and parseFloat, run as whole scripts through
// the public interface.
#include <gtest/gtest.h>

#include <string>

#include "kro.h"

namespace builtins_test {

// One table row: a script and the value (or error code and line) its run must end with.
struct Case {
    // Joined to the suite's prefix to form the test name, so it must be unique within its table
    // and hold letters, digits or underscores only; "NoArgument" can recur because each table has
    // its own prefix.
    const char* name;
    const char* script;
    int kind;  // TK_NUMBER, TK_STRING, TK_END or TK_ERROR
    // Compared exactly, without tolerance, and only when kind is TK_NUMBER.
    double number;
    const char* text;
    // Checked for every row: the 0 that Num, Str and Empty put here demands a run without an
    // error.
    int code;
    unsigned line;  // checked for errors when not 0
};

Case Num(const char* name, const char* script, double n) { return {name, script, TK_NUMBER, n, "", 0, 0}; }
Case Str(const char* name, const char* script, const char* s) { return {name, script, TK_STRING, 0, s, 0, 0}; }
Case Empty(const char* name, const char* script) { return {name, script, TK_END, 0, "", 0, 0}; }
// Leaving out the line stores 0, which skips the line check and compares the code alone.
Case Err(const char* name, const char* script, int code, unsigned line = 0) {
    return {name, script, TK_ERROR, 0, "", code, line};
}

// Holds no state of its own; it only hands each table's rows to the one test body below.
class Builtins : public ::testing::TestWithParam<Case> {};

TEST_P(Builtins, Script) {
    const Case& c = GetParam();
    // Adds the script's text to the message of any check that fails below.
    SCOPED_TRACE(c.script);
    Value v{};
    KRO_InterpretMem(&v, c.script);
    unsigned line = 0;
    EXPECT_EQ(KRO_GetError(&line, nullptr), c.code);
    if (c.line) {
        EXPECT_EQ(line, c.line);
    }
    // Ends the row on a wrong kind, so the number or text is read only from a result that should
    // have one.
    ASSERT_EQ(v.nKind, c.kind);
    if (c.kind == TK_NUMBER) {
        EXPECT_EQ(v.dNumber, c.number);
    }
    if (c.kind == TK_STRING) {
        ASSERT_NE(v.szText, nullptr);
        EXPECT_STREQ(v.szText, c.text);
    }
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }
// Has to stay in Case's namespace, where GoogleTest finds it by argument type; without it a
// failing row would print as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(
    Eval, Builtins,
    ::testing::Values(
        Num("TextIsRun", "eval(\"1+2\")", 3), Num("NumberIsItself", "eval(7)", 7), Empty("EmptyTextIsEmpty", "eval(\"\")"),
        Num("Nests", "eval(\"eval('2*3')\")", 6),
        Num("RunsInGlobalScope", "x = 1\nfunction f() { var x = 5; return eval(\"x\") }\nf()", 1),
        Num("AssignsGlobals", "function f() { var w = 1; eval(\"w = 3\"); return w }\nr = f(); r * 10 + w", 13),
        Num("DefinesFunctionsForLater", "eval(\"function sq(n) { return n * n }; 0\")\nsq(4)", 16),
        // A text of definitions only still defines them; the call itself gives nothing.
        Num("DefinitionsOnlyText", "eval(\"function sq(n) { return n * n }\")\nsq(5)", 25),
        Num("ObjectArgumentRunsItsPosition", "function Obj() {}\no = new Obj()\neval(o) + 5", 5),
        Err("ErrorsCarryTheEvaluatedLine", "x = 1\ny = 2\neval(\"a = 1\\nb = 1/0\")", ERR_DIVIDE_BY_ZERO, 2),
        Err("NoArgument", "eval()", ERR_EVAL_ARGS), Err("TwoArguments", "eval(\"1\", 2)", ERR_EVAL_ARGS),
        Err("WrongCountEndsTheRun", "x = eval()\nx = 1", ERR_EVAL_ARGS, 1)),
    CaseName);

// Numbers and texts beyond the int range differ: the number 1e10 gives -2147483648, while the text
// "99999999999" stops at 2147483647.
INSTANTIATE_TEST_SUITE_P(
    ParseInt, Builtins,
    ::testing::Values(
        Num("TruncatesPositive", "parseInt(3.9)", 3), Num("TruncatesNegative", "parseInt(-3.9)", -3),
        Num("OutOfRangeNumber", "parseInt(1e10)", -2147483648.0), Num("Hexadecimal", "parseInt(\"0x1A\")", 26),
        Num("Octal", "parseInt(\"010\")", 8), Num("StopsAtFirstNonDigit", "parseInt(\"12px\")", 12),
        Num("BlanksAndSign", "parseInt(\" -7\")", -7), Num("TextAboveRangeSaturates", "parseInt(\"99999999999\")", 2147483647),
        Num("TextBelowRangeSaturates", "parseInt(\"-99999999999\")", -2147483648.0),
        Str("NoDigitsIsNaN", "parseInt(\"px\")", "NaN"), Num("ObjectIsZero", "function Obj() {}\no = new Obj()\nparseInt(o)", 0),
        Num("FunctionIsZero", "function f() {}\nparseInt(f) + parseFloat(f)", 0),
        Err("NoArgument", "parseInt()", ERR_PARSEINT_ARGS), Err("TwoArguments", "parseInt(1, 2)", ERR_PARSEINT_ARGS)),
    CaseName);

// The text 1e400 exceeds what a double can hold and must give the string "NaN", hence Str rather
// than Num.
INSTANTIATE_TEST_SUITE_P(
    ParseFloat, Builtins,
    ::testing::Values(
        Num("StopsAtFirstNonNumber", "parseFloat(\"3.5abc\")", 3.5), Num("Exponent", "parseFloat(\" 4e2\")", 400),
        Num("NumberIsItself", "parseFloat(2.5)", 2.5), Str("OverflowIsNaN", "parseFloat(\"1e400\")", "NaN"),
        Str("NegativeOverflowIsNaN", "parseFloat(\"-1e400\")", "NaN"), Str("EmptyIsNaN", "parseFloat(\"\")", "NaN"),
        Err("NoArgument", "parseFloat()", ERR_PARSEFLOAT_ARGS), Err("TwoArguments", "parseFloat(\"1\", \"2\")", ERR_PARSEFLOAT_ARGS)),
    CaseName);

// "NaN" is an ordinary string result, not an error.
INSTANTIATE_TEST_SUITE_P(
    NaNIsAString, Builtins,
    ::testing::Values(
        Num("EqualsTheString", "parseInt(\"x\") == \"NaN\"", 1), Str("Concatenates", "parseFloat(\"x\") + 1", "NaN1.000000"),
        Err("RejectedByArithmetic", "parseInt(\"x\") * 2", ERR_OPERATION)),
    CaseName);

}  // namespace builtins_test
