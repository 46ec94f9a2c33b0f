// Whole runs under allocation failure: every allocation point of every script of a
// corpus is made to fail, once and from then on. A run the failure reaches ends with the
// error value and "Not enough memory" whatever stage met it, leaves no block behind,
// and the next run gives the undisturbed result.
#include <climits>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>

#include "arena/arena.h"
#include "eval/eval.h"
#include "kro.h"
#include "statements/statements.h"
#include "unit_fixture.h"

// Real exhaustion in a child process with a limit on its address space: Linux only, and
// not with AddressSanitizer, which reserves far more address space than any such limit.
#if defined(__SANITIZE_ADDRESS__)
#define KRO_TEST_ADDRESS_LIMIT 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KRO_TEST_ADDRESS_LIMIT 0
#endif
#endif
#if !defined(KRO_TEST_ADDRESS_LIMIT) && defined(__linux__)
#define KRO_TEST_ADDRESS_LIMIT 1
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <thread>
#endif

namespace kro_test {
namespace {

// One of each statement and operator kind, objects, arrays, new, calls, recursion, the
// call object, eval and the other built-ins, a host function and a host variable.
const char* const kScripts[] = {
    "x = 1",
    "s = 'ab' + \"cd\"; t = s + 1 + '\\n'",
    "i = 0; while (i < 3) { i++ }",
    "function f(a) { return a * 2 }\nx = f(3)",
    "x = eval('2 + 3') + parseInt('7') + parseFloat('1.5')",
    "x = 5\nif (x > 3) { y = 1 } else { y = 2 }\nif (x < 3) y = y + 10\ny",
    "s = 0\nfor (i = 0; i < 5; i++) {\n  if (i == 1) continue\n  if (i == 3) break\n  s += i\n}\ns",
    "var o; o.a = 1; o.b = 2\nn = ''\nfor (k in o) { n = n + k }\nn",
    "function P(v) {\n  this.v = v\n}\np = new P(4)\nvar a; a[0] = p.v; a['k'] = 'z'\nq = a[0] + a.k + a['k']",
    ("var o; o.a = 1\nx = 7\ny = (x % 3) * -x / 2 - -x + !0\nz = (x << 2 | 1) & 255 ^ 3 >> 1 >>> 0\n"
     "c = x == 7 && x != 3 || x < 1 && x <= 2 || x >= 9\n"
     "x += 2; x -= 1; x *= 3; x /= 2; x %= 5; x &= 7; x |= 8; x ^= 1; x <<= 2; x >>= 1; x >>>= 1\n"
     "x++; --x; x--; ++x\nr = y + z + c + x"),
    "x = eval(\"eval('1 + 2') * 2\")",
    "eval('function d(n) { return n + 1 }')\nd(1)",
    "function r(n) {\n  if (n == 0) return 0\n  return n + r(n - 1)\n}\nr(5)",
    "function g() {\n  var t = arguments[0]\n  return t + arguments.length\n}\ng(4, 5)",
    "{ { x = 2 } }\nx = x + 1\nreturn x + 1",
    "h('a', 1) + h(2)",
    "function q() { }\nvar o; o.m = 1\nh(q) + h(o) + h(o.m)",
    "V = 3\nw = V + 1\nV = 'str'\nw + V",
    "V = 'text'\nV + V",
    "var m; m.n = 1; var m2; m2.k = \"deep\"; m2.j = 1\nm2[\"k\"] + m2.j",
    "s = ''\ni = 0\nwhile (i < 20) {\n  s = s + i\n  i++\n}\ns",
    ("function C() {\n  this.n = 2\n  this.get = 1\n}\nfunction twice(o) {\n  return o.n * 2\n}\nc = new C()\n"
     "t = twice(c)\nc.n = 'x'\nt + c.n"),
    "var a; a[0] = 'p'; a[1] = 'q'\nr = ''\nfor (k in a) { r += a[k] }\nr == 'pq'",
    "s = 'abc'\nb = s < 'abd' && s != 'x' && !(s == 'y')\nn = parseInt('x') + parseFloat('2.5e1')\nb + n",
    "function outer(x) {\n  var y = x + 1\n  return eval('y * 2')\n}\nouter(4)",
    "i = 0\nwhile (1) {\n  i++\n  if (i > 4) break\n}\ni",
    // Call objects made when a reference reaches them, and for a body replaced while the
    // arguments are evaluated.
    "function g() { return f }\nfunction f(a, b) { w = g(); return w.arguments[1] + w.arguments.length }\nf(1, 'b')",
    "function g(a) { return a }\ng(eval(\"function g(a, b) { return g.arguments[1] }; 1\"), 'z')",
    // More host-function arguments than the library keeps without allocating.
    "function f(a, b) {\n  return a + b\n}\nx = f(1, 'b') + h(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, "
    "18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, h('s'))",
    // Lists long enough for name indexes: numbered and hashed members, an index that
    // grows, globals made by new, the table of indexed owners, for-in through an index.
    ("function A() { }\no = new A()\nfor (i = 0; i < 40; i++) {\n  o[i] = i\n  o['k' + i] = i\n}\n"
     "for (i = 0; i < 20; i++) g = new A()\nt = 0\nfor (k in o) t += o[k]\nt + o.k3 + o[7] + o['k39']"),
    // Elements kept as an array part while they grow, then turned into records: by a walk,
    // by a copy, by a text stored, by an element used as an owner.
    ("function A() { }\na = new A()\nfor (i = 0; i < 40; i++) a[i] = i\nb = new A()\nb[0] = 1\nb[1] = 2\n"
     "c = new A()\nc[0] = 5\nt = a[39] + b[1]\nfor (k in a) t += a[k]\nd = b\nc[1] = 'x'\nc[0].m = 1\n"
     "t + d[0] + c[1] + c[0].m"),
    ("function A() { }\nfunction P() { this.v = 2 }\na = new A()\nfor (i = 0; i < 20; i++) a[i] = i\n"
     "a[20] = new P()\nb = new A()\nb[0] = 3\nn = 0\nfor (k in b[0]) n++\nc = new A()\nc[0] = 1\nc[1] = 2\n"
     "c[0][1] = 5\nd = new A()\nd[0] = 4\nd[0].e = h(d[0])\na[20].v + n + a[19] + c[0][1] + d[0]"),
};

// The host: h gives its first argument back (a number plus the count of arguments), V
// keeps what is stored in it.
double g_dStored = 0;
char g_szStored[32] = "";

int GetStored() {
    if (g_szStored[0])
        KRO_SetResult(g_szStored, 0, VT_STRING);
    else
        KRO_SetResult(nullptr, g_dStored, VT_NUMBER);
    return 0;
}

int KRO_CALL SetStored(int nType, const char* szText, double d) {
    g_dStored = d;
    g_szStored[0] = '\0';
    if (nType == VT_STRING && szText) std::snprintf(g_szStored, sizeof g_szStored, "%s", szText);
    return 0;
}

struct Outcome {
    int nCode;
    int nKind;
    double dNumber;
    bool bText;
    std::string text;
    bool operator==(const Outcome& o) const {
        return nCode == o.nCode && nKind == o.nKind && dNumber == o.dNumber && bText == o.bText && text == o.text;
    }
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    return os << "code " << o.nCode << ", kind " << o.nKind << ", number " << o.dNumber << ", text "
              << (o.bText ? o.text : "(none)");
}



unsigned long g_nCounted = 0;  // the allocations the switch counted in the last run

// A run with the host's registrations, the n-th allocation of the run failing (and all
// later ones when persistent; n == 0: none).
Outcome RunWith(const char* szScript, unsigned long n, bool bPersistent) {
    g_dStored = 0;
    g_szStored[0] = '\0';
    KRO_AddExtrFunction("h", EchoHost);
    KRO_AddExtrVar("V", GetStored, SetStored);
    Value v{};
    // Every run names its objects as the first did: numbered names of a long list take
    // other allocation points the larger they are.
    kro::nNewObjectCounter = 0;
    kro::ArenaFailAfter(n, bPersistent);
    KRO_InterpretMem(&v, szScript);
    const unsigned long nCounted = kro::ArenaSwitchCount();
    kro::ArenaFailAfter(0, false);
    g_nCounted = nCounted;
    Outcome o{KRO_GetError(nullptr, nullptr), v.nKind, v.dNumber, v.szText != nullptr, v.szText ? v.szText : ""};
    return o;
}

class AllocFailureTest : public EngineTest, public ::testing::WithParamInterface<const char*> {
protected:
    // The allocation points of an undisturbed run, counted by a switch that never fires.
    static unsigned long CountPoints(const char* szScript, const Outcome& undisturbed) {
        EXPECT_EQ(RunWith(szScript, ULONG_MAX, false), undisturbed);
        return g_nCounted;
    }

    // Every point fails in turn. The failure reaches the run, so it ends with the error
    // value and code 4, not with the code of whatever stage met the missing block; then
    // the arena is empty and the next run is undisturbed. One past the last point the
    // switch never fires and the run is undisturbed too.
    static void Sweep(bool bPersistent) {
        const char* szScript = GetParam();
        const Outcome undisturbed = RunWith(szScript, 0, false);
        ASSERT_EQ(undisturbed.nCode, 0) << "the script fails without any failure";
        const unsigned long nPoints = CountPoints(szScript, undisturbed);
        ASSERT_GT(nPoints, 0u);
        for (unsigned long n = 1; n <= nPoints + 1; ++n) {
            SCOPED_TRACE(std::string(bPersistent ? "persistent" : "only") + " from allocation " + std::to_string(n) +
                         " of " + std::to_string(nPoints));
            const Outcome o = RunWith(szScript, n, bPersistent);
            EXPECT_EQ(0u, kro::ArenaBlockCount()) << "blocks left behind";
            if (n > nPoints) {
                EXPECT_EQ(o, undisturbed);
            } else {
                EXPECT_EQ(o.nCode, ERR_NO_MEMORY) << o;
                EXPECT_EQ(o.nKind, TK_ERROR) << o;
            }
            EXPECT_EQ(RunWith(szScript, 0, false), undisturbed) << "the next run";
            if (HasFailure()) return;  // one broken point is enough to read
        }
        RecordProperty("points", static_cast<int>(nPoints));
    }
};

TEST_P(AllocFailureTest, FailingFromEveryPointOn) { Sweep(true); }

TEST_P(AllocFailureTest, FailingAtOnePointOnly) { Sweep(false); }

// The first allocation of a run registers the built-ins: a run that cannot have them
// ends at once, on no line (not on the line the previous run ended on).
TEST(AllocFailureBeforeTheScript, EndsWithoutALine) {
    RunWith("x = 1\ny = 2\nz = 3", 0, false);
    const Outcome o = RunWith("x = 1", 1, false);
    unsigned nLine = 0;
    KRO_GetError(&nLine, nullptr);
    EXPECT_EQ(o.nCode, ERR_NO_MEMORY);
    EXPECT_EQ(o.nKind, TK_ERROR);
    EXPECT_EQ(nLine, kNone);
    EXPECT_EQ(0u, kro::ArenaBlockCount());
}

INSTANTIATE_TEST_SUITE_P(Scripts, AllocFailureTest, ::testing::ValuesIn(kScripts));

// The same with every node packed: packing while compiling and making lists while
// running are allocation points of their own.
class PackedAllocFailureTest : public AllocFailureTest {
protected:
    void SetUp() override {
        AllocFailureTest::SetUp();
        kro::g_nReadyTokenLimit = 0;
    }
    void TearDown() override {
        kro::g_nReadyTokenLimit = kReadyLimit;
        AllocFailureTest::TearDown();
    }
    const size_t kReadyLimit = kro::g_nReadyTokenLimit;
};

TEST_P(PackedAllocFailureTest, FailingFromEveryPointOn) { Sweep(true); }

TEST_P(PackedAllocFailureTest, FailingAtOnePointOnly) { Sweep(false); }

INSTANTIATE_TEST_SUITE_P(Scripts, PackedAllocFailureTest, ::testing::ValuesIn(kScripts));

#if KRO_TEST_ADDRESS_LIMIT
// Endless scripts that fill memory, each through other structures: globals made by new
// (the global name index), one object's members (a member index and the table of indexed
// owners), elements and their texts, a text that doubles. Once the system refuses a
// block, whatever it was for, the run ends with 4 and the error value, in moments: it
// never goes on without the structure that could not grow.
const char* const kFillingScripts[] = {
    "function P() { this.v = 1 }\nwhile (1) o = new P()",
    "function P() { }\no = new P()\ni = 0\nwhile (1) { o['m' + i] = i; i++ }",
    "function P() { }\nvar a\ni = 0\nwhile (1) { a[i] = 'e' + i; i++ }",
    "var a\ni = 0\nwhile (1) { a[i] = i; i++ }",
    "s = 'ab'\nwhile (1) s = s + s",
};

// The address space the process has mapped now, in bytes.
size_t MappedBytes() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    unsigned long nPages = 0;
    if (f) {
        if (std::fscanf(f, "%lu", &nPages) != 1) nPages = 0;
        std::fclose(f);
    }
    return nPages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

TEST(RealMemoryExhaustion, EndsTheRunWithNotEnoughMemory) {
    const size_t nMapped = MappedBytes();
    ASSERT_GT(nMapped, 0u);
    for (const char* szScript : kFillingScripts) {
        SCOPED_TRACE(szScript);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // 192 MiB more than the process has now: its first runs fill that in a second.
            const rlim_t nLimit = nMapped + (size_t{192} << 20);
            const struct rlimit limit = {nLimit, nLimit};
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(100);
            Value v{};
            KRO_InterpretMem(&v, szScript);
            const int nCode = KRO_GetError(nullptr, nullptr);
            _exit(nCode == ERR_NO_MEMORY && v.nKind == TK_ERROR ? 0 : 1);
        }
        // Far more than the run takes on a busy machine; a run that does not end is killed.
        int nStatus = 0;
        pid_t done = 0;
        for (int i = 0; i < 600 && done == 0; i++) {
            done = waitpid(pid, &nStatus, WNOHANG);
            if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (done == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &nStatus, 0);
            ADD_FAILURE() << "the run did not end within 60 s";
            continue;
        }
        ASSERT_TRUE(WIFEXITED(nStatus)) << "the child ended by signal " << WTERMSIG(nStatus);
        EXPECT_EQ(WEXITSTATUS(nStatus), 0) << "100: no limit could be set; 1: not ended with 4 and the error value";
    }
}
#endif

}  // namespace
}  // namespace kro_test
