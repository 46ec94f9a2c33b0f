// Nesting depth: every kind of nesting a script can build, run on a thread with a
// 1 MiB stack, either fits or ends the run with "Nesting too deep" instead of crashing,
// and the limit comes at the same level in every build.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>

#include "kro.h"
#include "run_script.h"

namespace depth_test {

// Sanitizers and unoptimised code make frames several times larger; the library's
// stack net grows with them, and so does the stack these runs get. Optimised builds
// run on the 1 MiB a host thread is asked to have.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define DEPTH_TEST_LARGE_FRAMES 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || (defined(__GNUC__) && !defined(__OPTIMIZE__))
#define DEPTH_TEST_LARGE_FRAMES 1
#endif
#ifdef DEPTH_TEST_LARGE_FRAMES
constexpr size_t kThreadStack = 8 * 1024 * 1024;
#else
constexpr size_t kThreadStack = 1024 * 1024;
#endif
constexpr int kFarTooDeep = 100000;

std::string Repeat(const std::string& s, int n) {
    std::string out;
    out.reserve(s.size() * static_cast<size_t>(n));
    for (int i = 0; i < n; i++) out += s;
    return out;
}

using kro_script::Outcome;

// A run on the thread, then a plain recursion to show the next run starts afresh.
struct Job {
    std::string script;
    void (*prepare)() = nullptr;  // registrations for the first run
    Outcome first;
    Outcome after;
};

Outcome RunHere(const std::string& script) { return kro_script::RunMem(script); }

const char kModerateRecursion[] = "function r(n) {\n  if (n == 0) return 0\n  return 1 + r(n - 1)\n}\nr(200)";

void* JobMain(void* p) {
    Job* job = static_cast<Job*>(p);
    if (job->prepare) job->prepare();
    job->first = RunHere(job->script);
    job->after = RunHere(kModerateRecursion);
    return nullptr;
}

// pthreads, because std::thread cannot choose its stack size. WebAssembly has no threads
// here: the job runs on the JavaScript engine's stack, which is about as small.
Job RunOnSmallStack(const std::string& script, void (*prepare)() = nullptr) {
    Job job;
    job.script = script;
    job.prepare = prepare;
#ifdef __EMSCRIPTEN__
    JobMain(&job);
    return job;
#endif
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kThreadStack);
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, JobMain, &job);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(rc, 0);
    if (rc == 0) pthread_join(thread, nullptr);
    return job;
}

struct Case {
    const char* name;
    std::string script;
    double value;   // for a run that fits
    unsigned line;  // for a run that goes too deep
    bool runtime;   // whether the graph had started running
};

std::string CaseName(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class DepthTooDeep : public ::testing::TestWithParam<Case> {};

TEST_P(DepthTooDeep, EndsWithNestingTooDeep) {
    const Case& c = GetParam();
    const Job job = RunOnSmallStack(c.script);
    EXPECT_EQ(job.first.kind, TK_ERROR);
    EXPECT_EQ(job.first.code, ERR_NESTING);
    EXPECT_EQ(job.first.line, c.line);
    EXPECT_EQ(job.first.message,
              "Nesting too deep on line: " + std::to_string(c.line) + (c.runtime ? " (runtime error)" : ""));
    EXPECT_EQ(job.after.code, 0) << job.after.message;
    EXPECT_EQ(job.after.number, 200);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DepthTooDeep,
    ::testing::Values(
        Case{"Recursion", "function r(n) {\n  return r(n + 1)\n}\nr(0)", 0, 2, true},
        // Without unwinding from the limit, the left call at every level on the way back
        // would make about 2^950 calls.
        Case{"TwoCallsPerLevel", "function f(n) {\n  return f(n + 1) + f(n + 1)\n}\nf(0)", 0, 2, true},
        Case{"NewTwicePerLevel", "function N() {\n  q = new N() + new N()\n}\nnew N()", 0, 2, true},
        Case{"EvalTwicePerLevel", "s = \"eval(s) + eval(s)\"\n\neval(s)", 0, 1, true},
        Case{"EvalInArgument", Repeat("eval(", kFarTooDeep) + "0" + Repeat(")", kFarTooDeep), 0, 1, true},
        Case{"CallInArgument",
             "function f(x) { return x }\n" + Repeat("f(", kFarTooDeep) + "0" + Repeat(")", kFarTooDeep), 0, 2, true},
        // Each level runs the text "eval(s)", whose only line is line 1.
        Case{"Eval", "s = \"eval(s)\"\n\neval(s)", 0, 1, true},
        Case{"New", "function N() {\n  q = new N()\n}\nnew N()", 0, 2, true},
        Case{"IndexExpression",
             "var a; a[0] = 0\n" + Repeat("a[", kFarTooDeep) + "0" + Repeat("]", kFarTooDeep), 0, 2, true},
        Case{"Blocks", "x = 1\n" + Repeat("{", kFarTooDeep) + Repeat("}", kFarTooDeep), 0, 2, false},
        Case{"IfBodies", Repeat("if (1) {", kFarTooDeep) + Repeat("}", kFarTooDeep), 0, 1, false},
        Case{"FunctionDefinitions", Repeat("function f() {", kFarTooDeep) + Repeat("}", kFarTooDeep) + "\n1", 0, 1,
             false}),
    CaseName);

// After the limit, host functions still run where the language reads them, while no
// script function starts. Both operands of '+' are read, the right one first, so every
// level descends before it meets the left operand, which runs on the way back.
int g_nHostCalls = 0;
int KRO_CALL CountHost(int, ArgList) {
    g_nHostCalls++;
    return 0;
}
void RegisterCounter() {
    g_nHostCalls = 0;
    KRO_AddExtrFunction("h", CountHost);
}

TEST(DepthUnwinding, HostFunctionsRunScriptFunctionsDoNot) {
    const Job host = RunOnSmallStack("function f(n) {\n  return h() + f(n + 1)\n}\nf(0)", RegisterCounter);
    EXPECT_EQ(host.first.code, ERR_NESTING);
    EXPECT_GT(g_nHostCalls, 100);
    const Job script = RunOnSmallStack(
        "function g() {\n  h()\n}\nfunction f(n) {\n  return g() + f(n + 1)\n}\nf(0)", RegisterCounter);
    EXPECT_EQ(script.first.code, ERR_NESTING);
    EXPECT_EQ(script.first.line, 5u);
    EXPECT_EQ(g_nHostCalls, 0);
    EXPECT_EQ(script.after.number, 200);
}

// Nesting is counted in levels, 900 at most beside the script itself (640 in
// WebAssembly): a call, a nested evaluation (an index, eval's program) and a nested
// statement list count one each. Each shape runs at the deepest count that fits and one
// further, which must end with "Nesting too deep": the same figures in every build and on
// every native platform, however large the shape's frames (the heaviest the engine has are
// among these).
#if defined(__EMSCRIPTEN__)
constexpr int kLevels = 640;
#else
constexpr int kLevels = 900;
#endif

struct LevelCase {
    const char* name;
    std::function<std::string(int)> script;
    int nFits;
};

std::string LevelCaseName(const ::testing::TestParamInfo<LevelCase>& info) { return info.param.name; }
void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }

class DepthLevels : public ::testing::TestWithParam<LevelCase> {};

TEST_P(DepthLevels, LimitComesAtTheSameLevel) {
    const LevelCase& c = GetParam();
    const Job fits = RunOnSmallStack(c.script(c.nFits));
    EXPECT_EQ(fits.first.code, 0) << fits.first.message;
    const Job deeper = RunOnSmallStack(c.script(c.nFits + 1));
    EXPECT_EQ(deeper.first.code, ERR_NESTING) << deeper.first.message;
    EXPECT_EQ(deeper.after.number, 200);
}

std::string Recursion(const char* szReturn, int n) {
    return std::string("function f(n) {\n  if (n == 0) return 1\n  ") + szReturn + "\n}\nf(" + std::to_string(n) + ")";
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DepthLevels,
    ::testing::Values(
        // One level a call: f(899) makes 900 calls (f(639) 640 in WebAssembly).
        LevelCase{"TailCall", [](int n) { return Recursion("return f(n - 1)", n); }, kLevels - 1},
        LevelCase{"Product", [](int n) { return Recursion("return n * f(n - 1)", n); }, kLevels - 1},
        LevelCase{"Assignment", [](int n) { return Recursion("y = f(n - 1)\n  return y", n); }, kLevels - 1},
        LevelCase{"UnaryMinus", [](int n) { return Recursion("return -f(n - 1)", n); }, kLevels - 1},
        LevelCase{"LeftOperandInLongerExpression", [](int n) { return Recursion("y = f(n - 1) + 1\n  return y", n); },
                  kLevels - 1},
        LevelCase{"Method",
                  [](int n) {
                      return "var o\nfunction f(n) {\n  if (n == 0) return 1\n  return o.f(n - 1)\n}\no.f = f\nf(" +
                             std::to_string(n) + ")";
                  },
                  kLevels - 1},
        LevelCase{"New",
                  [](int n) {
                      return "c = 0\nfunction N() {\n  c = c + 1; if (c < " + std::to_string(n) +
                             ") q = new N()\n}\nnew N(); c";
                  },
                  kLevels},
        LevelCase{"CallInArgument",
                  [](int n) { return "function f(x) { return x }\n" + Repeat("f(", n) + "0" + Repeat(")", n); }, kLevels},
        // Two levels an eval (the call and its program), and its program's statement
        // list a third while it compiles.
        LevelCase{"Eval",
                  [](int n) {
                      return "n = 0; s = \"n = n + 1; if (n < " + std::to_string(n) + ") eval(s)\"\neval(s); n";
                  },
                  kLevels / 2 - 1},
        LevelCase{"IndexExpression", [](int n) { return "var a; a[0] = 0\n" + Repeat("a[", n) + "0" + Repeat("]", n); },
                  kLevels},
        // The script's own statement list is the first level.
        LevelCase{"Blocks", [](int n) { return Repeat("{", n) + "x = 3" + Repeat("}", n); }, kLevels - 1}),
    LevelCaseName);

class DepthFits : public ::testing::TestWithParam<Case> {};

TEST_P(DepthFits, RunsToTheEnd) {
    const Case& c = GetParam();
    const Job job = RunOnSmallStack(c.script);
    EXPECT_EQ(job.first.code, 0) << job.first.message;
    ASSERT_EQ(job.first.kind, TK_NUMBER);
    EXPECT_EQ(job.first.number, c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DepthFits,
    ::testing::Values(
        Case{"Recursion", kModerateRecursion, 200, 0, true},
        Case{"CallInArgument", "function f(x) { return x + 1 }\n" + Repeat("f(", 100) + "0" + Repeat(")", 100), 100, 0, true},
        Case{"Eval", "n = 0; s = \"n = n + 1; if (n < 50) eval(s)\"\neval(s); n", 50, 0, true},
        Case{"New", "c = 0\nfunction N() {\n  c = c + 1; if (c < 100) q = new N()\n}\nnew N(); c", 100, 0, true},
        // a[0] and a[1] point at each other, so an odd depth reads 1.
        Case{"IndexExpression", "var a; a[0] = 1; a[1] = 0\n" + Repeat("a[", 101) + "0" + Repeat("]", 101), 1, 0, true},
        Case{"Blocks", Repeat("{", 200) + "x = 3" + Repeat("}", 200), 3, 0, false},
        Case{"IfBodies", Repeat("if (1) {", 200) + "x = 4" + Repeat("}", 200), 4, 0, false},
        // Long texts at a few levels, and a recursion that reuses one long call text, stay
        // far from the bound on the copies nested levels make.
        Case{"LongArgumentsFewLevels",
             "function f(x) { return 1 }\n" + Repeat("f(", 20) + "\"" + std::string(1 << 20, 'x') + "\"" +
                 Repeat(")", 20),
             1, 0, true},
        Case{"RecursionWithLongArgument",
             "function r(n, s) {\n  if (n == 0) return 0\n  return 1 + r(n - 1, \"" + std::string(1 << 16, 'y') +
                 "\")\n}\nr(200, 0)",
             200, 0, true},
        // Parentheses are ordered without nesting on the native stack, so any depth fits.
        Case{"Parentheses", Repeat("(", kFarTooDeep) + "5" + Repeat(")", kFarTooDeep), 5, 0, true}),
    CaseName);

}  // namespace depth_test
