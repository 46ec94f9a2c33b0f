// The entry points and the error state as a host sees them: empty and definition-only
// scripts, independent runs, running files, and the exact English messages.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "run_script.h"

namespace kro_script {
namespace {

TEST(EntryPoints, ScriptsWithoutStatements) {
    const Case cases[] = {
        {"", WithMessage(Empty(), "Ok")},
        {"  \n// c\n/* d */\n", Empty()},
        {"function f() {}", NoStatements()},
    };
    CheckAll(cases);
}

// The error value comes exactly with an error code: never a failure that reads "Ok",
// never a value while an error is recorded.
TEST(EntryPoints, ErrorValueExactlyWhenAnErrorIsRecorded) {
    const Case cases[] = {
        {"function P(this.) {}\no = new P(1)", Err(67, 2)},
        {"x = 1\nreturn this.y + x", Err(66, 2)},
        {"function f() { return 1 / 0 }\nx = f()", Err(101, 1)},
        // Whether eval's text held a statement does not depend on an error pending.
        {"var o\nreturn eval(\"function q() { }\") + o[1/0]", Err(101, 2)},
        {"var o; return o[1/0] + eval(\"function q() { }\")", Err(101, 1)},
        {"return eval(\"function q() { }\")", Empty()},
    };
    CheckAll(cases);
}

TEST(EntryPoints, EachRunStartsAfresh) {
    CheckScript("x = 5; function f() {}\nx", Num(5));
    CheckScript("x", Num(0));
    CheckScript("f", Num(0));  // the function went with the run that defined it
    CheckScript("1 / 0", Err(101, 1));
    CheckScript("'a' + 'b'", WithMessage(Str("ab"), "Ok"));
}

TEST(InterpretFile, Outcomes) {
    struct Row {
        const char* before;  // a run made first, to fix the current line and the runtime flag
        const char* path;    // below tests/
        Expect expect;
    };
    const Row rows[] = {
        // File errors take the line the last run left, and never the runtime marker.
        {"1 / 0", "data/no_such_file.kro",
         WithMessage(Err(1, 1), "File not found on line: 1")},
        {"\n\nx = 1", "data", WithMessage(Err(3, 3), "I/O error on line: 3")},
        {"\n\n\n1 / 0", "data/nul_byte.kro",
         WithMessage(Err(2, 4), "Invalid input character on line: 4")},
        {"x = 1", "data/empty.kro", Empty()},
        {"x = 1", "data/crlf_strings.kro", Str("abcd")},
        {"x = 1", "data/crlf_runtime_error.kro",
         WithMessage(Err(63, 4), "Invalid operation on line: 4 (runtime error)")},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.path);
        RunMem(r.before);
        ExpectOutcome(RunFile(DataPath(r.path)), r.expect);
    }
}

TEST(ErrorMessages, ExactTexts) {
    struct Row {
        const char* script;
        const char* message;
    };
    const Row rows[] = {
        {"x = 1", "Ok"},
        {"\n\n    #", "Invalid input character on line: 3  column: 5"},
        {"x = a[(1)]", "Missing index identifer '[]' on line: 1  column: 5"},
        {"(a + b", "Unexpected '(' found on line: 1  column: 7"},
        {"x = a. b", "Invalid identifer on line: 1  column: 5"},
        {"x = 'abc", "Unfinished string constant on line: 1"},
        {"x = '\\q'", "Invalid string constant on line: 1  column: 5"},
        {"x = 1\nif x", "Invalid if() syntax on line: 2"},
        {"while x", "Invalid while() syntax on line: 1"},
        {"for x", "Invalid 'for' syntax on line: 1"},
        {"function f(a", "Invalid function definition on line: 1"},
        {"continue", "'continue' used outside of loop statement on line: 1"},
        {"break", "'break' used outside of loop statement on line: 1"},
        {"a b", "Invalid operation on line: 1  column: 4"},
        {"x = 'a' - 1", "Invalid operation on line: 1 (runtime error)"},
        {"this", "Invalid variable type on line: 1 (runtime error)"},
        {"function f() {}\nf = 1", "Cannot assign to function on line: 2 (runtime error)"},
        {"{", "Missing block end '}' on line: 1"},
        {"x = 1\n\n\ny = 1 / 0", "Divide by zero on line: 4 (runtime error)"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(Printable(r.script));
        EXPECT_EQ(RunMem(r.script).message, r.message);
    }
}

TEST(ErrorMessages, RuntimeMarkerBelongsToItsRun) {
    EXPECT_EQ(RunMem("1 / 0").message, "Divide by zero on line: 1 (runtime error)");
    EXPECT_EQ(RunMem("if x").message, "Invalid if() syntax on line: 1");
    RunMem("1 / 0");
    EXPECT_EQ(RunMem("#").message, "Invalid input character on line: 1  column: 1");
}

TEST(ErrorMessages, GetErrorWritesOnlyThroughGivenPointers) {
    RunMem("x = 1\na b");
    EXPECT_EQ(KRO_GetError(nullptr, nullptr), 63);
    unsigned line = 0;
    EXPECT_EQ(KRO_GetError(&line, nullptr), 63);
    EXPECT_EQ(line, 2u);
    unsigned column = 0;
    EXPECT_EQ(KRO_GetError(nullptr, &column), 63);
    EXPECT_EQ(column, 4u);
}

// The state a freshly loaded library shows can only be seen in a process that has not
// run anything yet: these checks run in a re-executed copy of this test binary (where
// death tests exist: not in WebAssembly).
#if GTEST_HAS_DEATH_TEST
void ExitWithVerdict(const Outcome& o, bool ok) {
    std::fprintf(stderr, "kind %d code %d line %u column %u message \"%s\"\n", o.kind, o.code,
                 o.line, o.column, o.message.c_str());
    std::exit(ok ? 0 : 1);
}

TEST(FreshProcess, ErrorStateBeforeAnyRun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Value none{};
            none.nKind = TK_END;
            const Outcome o = Capture(none);
            ExitWithVerdict(o, o.code == 0 && o.line == kNone && o.column == kNone &&
                                   o.message == "Ok");
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(FreshProcess, MissingFileAsFirstCall) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const Outcome o = RunFile(DataPath("data/no_such_file.kro"));
            ExitWithVerdict(o, o.kind == TK_ERROR && !o.hasText && o.number == 0 && o.code == 1 &&
                                   o.line == 1 && o.column == kNone &&
                                   o.message == "File not found on line: 1");
        },
        ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace kro_script
