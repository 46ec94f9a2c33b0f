// The host boundary as a C++ host meets it: callbacks that throw or deliver nonsense,
// callbacks that call back in while a registration is under way, failed file runs and
// the files that are no scripts.
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "run_script.h"

namespace host_boundary {
namespace {

// On 32-bit Windows each module unwinds with the tables of its own statically linked runtime,
// so an exception thrown in the host cannot pass through the library's frames to be caught
// there (the process ends in std::terminate). Everywhere else the library catches it.
#if defined(_WIN32) && !defined(_WIN64)
constexpr bool kExceptionsCrossTheLibrary = false;
#else
constexpr bool kExceptionsCrossTheLibrary = true;
#endif

using kro_script::CheckScript;
using kro_script::DataPath;
using kro_script::Empty;
using kro_script::Err;
using kro_script::ExpectOutcome;
using kro_script::Num;
using kro_script::RunFile;
using kro_script::RunMem;
using kro_script::WithMessage;

int g_nMarks = 0;
int KRO_CALL Mark(int, ArgList) {
    g_nMarks++;
    return 0;
}
int KRO_CALL ThrowStd(int, ArgList) { throw std::runtime_error("host failure"); }
int KRO_CALL ThrowInt(int, ArgList) { throw 42; }
int GetterThrows() { throw std::bad_alloc(); }
int KRO_CALL SetterThrows(int, const char*, double) { throw std::logic_error("no"); }
int GetSeven() {
    KRO_SetResult(nullptr, 7, VT_NUMBER);
    return 0;
}
int GetBadType() {
    KRO_SetResult(nullptr, 7, 9);
    return 0;
}
// The last delivery wins: a bad Type followed by a good one is a good result.
int KRO_CALL BadThenGood(int, ArgList) {
    KRO_SetResult(nullptr, 1, 0);
    KRO_SetResult(nullptr, 8, VT_NUMBER);
    return 0;
}

struct SetLog {
    int nCalls = 0;
    int nType = 0;
    double dNumber = 0;
};
SetLog g_set;
int KRO_CALL RecordSet(int nType, const char*, double dNumber) {
    g_set.nCalls++;
    g_set.nType = nType;
    g_set.dNumber = dNumber;
    return 0;
}

void RegisterHostile() {
    ASSERT_EQ(KRO_AddExtrFunction("throw_std", ThrowStd), 1);
    ASSERT_EQ(KRO_AddExtrFunction("throw_int", ThrowInt), 1);
    ASSERT_EQ(KRO_AddExtrFunction("bad_then_good", BadThenGood), 1);
    ASSERT_EQ(KRO_AddExtrFunction("mark", Mark), 1);
    ASSERT_EQ(KRO_AddExtrVar("tget", GetterThrows, RecordSet), 1);
    ASSERT_EQ(KRO_AddExtrVar("tset", GetSeven, SetterThrows), 1);
    ASSERT_EQ(KRO_AddExtrVar("badget", GetBadType, nullptr), 1);
}

// A callback that throws ends its run like any error, on its line, and leaves the
// library ready: the next registration and run work.
TEST(HostCallbacks, ThrowingOrBadResultsEndTheRunAndLeaveTheLibraryReady) {
    const kro_script::Case cases[] = {
        {"x = 1\nthrow_std()\nmark()", WithMessage(Err(72, 2), "Host callback failed on line: 2 (runtime error)")},
        {"x = throw_int() + 1\nmark()", Err(72, 1)},
        {"x = 1\n\ny = tget\nmark()", Err(72, 3)},
        {"tset = 5\nmark()", Err(72, 1)},
        {"x = badget\nmark()", WithMessage(Err(73, 1), "Invalid result type on line: 1 (runtime error)")},
        {"bad_then_good() * 2", Num(16)},
    };
    for (const kro_script::Case& c : cases) {
        if (!kExceptionsCrossTheLibrary && c.expect.code == 72) continue;
        g_nMarks = 0;
        RegisterHostile();
        CheckScript(c.script, c.expect);
        EXPECT_EQ(g_nMarks, 0) << c.script;
        ASSERT_EQ(KRO_AddExtrFunction("mark", Mark), 1);
        CheckScript("mark(); mark(); 3", Num(3));
        EXPECT_EQ(g_nMarks, 2);
    }
}

int KRO_CALL SetterRaises(int, const char*, double) {
    KRO_SetErrorNum(5001);
    return 0;
}

// A registration fails when its setter call fails, and the library stays ready.
TEST(HostCallbacks, FailingSetterDuringRegistration) {
    const struct {
        HostSetter setter;
        int nCode;
    } rows[] = {{SetterThrows, 72}, {SetterRaises, 5001}};
    for (const auto& r : rows) {
        if (!kExceptionsCrossTheLibrary && r.nCode == 72) continue;
        SCOPED_TRACE(r.nCode);
        ASSERT_EQ(KRO_AddExtrVar("hv", GetSeven, r.setter), 1);
        EXPECT_EQ(KRO_AddExtrVar("hv", GetSeven, RecordSet), 0);
        EXPECT_EQ(KRO_GetError(nullptr, nullptr), r.nCode);
        CheckScript("hv + 1", Num(8));
        ASSERT_EQ(KRO_AddExtrFunction("mark", Mark), 1);
        CheckScript("mark()", Empty());
    }
}

// Callbacks that call in while a registration is under way: a dotted name's index is
// evaluated, an earlier host variable's setter is called.
Value g_nested;
int g_nNestedRegistration = -1;
int KRO_CALL IndexRunsScript(int, ArgList) {
    g_nested.nKind = TK_NUMBER;
    KRO_InterpretMem(&g_nested, "x = 1");
    g_nNestedRegistration = KRO_AddExtrFunction("inner", Mark);
    KRO_SetResult(nullptr, 0, VT_NUMBER);
    return 0;
}
int KRO_CALL SetterRunsScript(int, const char*, double) {
    g_nested.nKind = TK_NUMBER;
    KRO_InterpretFile(&g_nested, "no such file");
    g_nNestedRegistration = KRO_AddExtrVar("inner", GetSeven, nullptr);
    return 0;
}

TEST(Registration, CallbacksFindTheEntryPointsClosed) {
    struct Row {
        const char* what;
        int (*registerIt)();
    };
    const Row rows[] = {
        {"index of a dotted name",
         [] { return KRO_AddExtrFunction("o[hr()].x.y", Mark); }},
        {"setter of an earlier host variable",
         [] { return KRO_AddExtrVar("hv", GetSeven, RecordSet); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_EQ(KRO_AddExtrFunction("mark", Mark), 1);
        ASSERT_EQ(KRO_AddExtrFunction("hr", IndexRunsScript), 1);
        ASSERT_EQ(KRO_AddExtrVar("hv", GetSeven, SetterRunsScript), 1);
        g_nested = Value{};
        g_nNestedRegistration = -1;
        EXPECT_EQ(r.registerIt(), 0);
        EXPECT_EQ(g_nested.nKind, TK_ERROR);
        EXPECT_EQ(g_nNestedRegistration, 0);
        EXPECT_EQ(KRO_GetError(nullptr, nullptr), 71);
        // The registrations made before are intact and the next run uses them.
        g_nMarks = 0;
        CheckScript("mark()\nhv + 1", Num(8));
        EXPECT_EQ(g_nMarks, 1);
        CheckScript("inner", Num(0));  // the refused registration left nothing
    }
}

// Every failed file run is a whole run: the registrations made for it go with it, so a
// host that registers again finds no earlier host variable whose setter would be called.
TEST(InterpretFile, FailedRunsReleaseTheirRegistrations) {
    const char* const paths[] = {"data/no_such_file.kro", "data", "data/nul_byte.kro"};
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        g_set = SetLog{};
        ASSERT_EQ(KRO_AddExtrVar("hv", GetSeven, RecordSet), 1);
        EXPECT_EQ(RunFile(DataPath(path)).kind, TK_ERROR);
        ASSERT_EQ(KRO_AddExtrVar("hv", GetSeven, RecordSet), 1);
        EXPECT_EQ(g_set.nCalls, 0);
        CheckScript("hv = 3\nhv", Num(7));
        EXPECT_EQ(g_set.nCalls, 1);
        EXPECT_EQ(g_set.nType, VT_NUMBER);
        EXPECT_EQ(g_set.dNumber, 3);
    }
}

#ifndef _WIN32
std::string TempPath(const char* name) { return ::testing::TempDir() + "kro_" + name; }

// Only a regular file is a script. Devices, pipes and the files of /proc (which say they
// are empty) are refused at once; a pipe without a writer must not block the run.
TEST(InterpretFile, OnlyRegularFilesAreScripts) {
    const std::string fifo = TempPath("fifo");
    std::remove(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
#ifdef __EMSCRIPTEN__
    // Under node, Emscripten's mkfifo makes an empty regular file, not a pipe.
    const std::string paths[] = {"/dev/zero", "/dev/urandom", "/dev/null", "/proc/self/status", "/"};
#else
    const std::string paths[] = {fifo, "/dev/zero", "/dev/urandom", "/dev/null", "/proc/self/status", "/"};
#endif
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        RunMem("\nx = 1");
        ExpectOutcome(RunFile(path), WithMessage(Err(3, 2), "I/O error on line: 2"));
    }
    std::remove(fifo.c_str());
    ExpectOutcome(RunFile(fifo), Err(1, kro_script::kAnyPos));
}

// A script too long for the 32-bit line and column counters, which count from 1, is
// refused before any of it is read or counted: the shortest such is 2^31 - 1 bytes. The
// file is sparse and the text is one page mapped again and again, so neither costs 2 GiB.
constexpr off_t kTooLong = (off_t{1} << 31) - 1;

TEST(ScriptLength, FileOfTwoGibibytesIsRefused) {
    const std::string path = TempPath("huge.kro");
    const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    const bool bSized = ftruncate(fd, kTooLong) == 0;
    close(fd);
    if (bSized) ExpectOutcome(RunFile(path), Err(4, kro_script::kAnyPos));
    std::remove(path.c_str());
    if (!bSized) GTEST_SKIP() << "no sparse file of 2 GiB here";
    CheckScript("1 + 1", Num(2));
}

#if defined(__linux__) && UINTPTR_MAX > 0xFFFFFFFFu
TEST(ScriptLength, TextOfTwoGibibytesIsRefused) {
    const size_t nChunk = 1 << 20;
    const size_t nChunks = static_cast<size_t>(kTooLong) / nChunk;  // and one short of a chunk
    // Chunk 0 of the file is all blanks, chunk 1 blanks ending in the terminator.
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::string blanks(nChunk, ' ');
    std::fwrite(blanks.data(), 1, nChunk, f);
    blanks.back() = '\0';
    std::fwrite(blanks.data(), 1, nChunk, f);
    std::fflush(f);
    const int fd = fileno(f);
    char* pBase = static_cast<char*>(mmap(nullptr, (nChunks + 1) * nChunk, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pBase, MAP_FAILED);
    bool bMapped = true;
    for (size_t i = 0; i <= nChunks && bMapped; i++)
        bMapped = mmap(pBase + i * nChunk, nChunk, PROT_READ, MAP_SHARED | MAP_FIXED, fd,
                       i == nChunks ? static_cast<off_t>(nChunk) : 0) != MAP_FAILED;
    if (bMapped) {
        // nChunks * nChunk blanks, then the last chunk's, then the end: 2^31 - 1.
        ExpectOutcome(RunMem(pBase), Err(4, kro_script::kAnyPos));
    }
    munmap(pBase, (nChunks + 1) * nChunk);
    std::fclose(f);
    if (!bMapped) GTEST_SKIP() << "cannot map the text";
    CheckScript("1 + 1", Num(2));
}
#endif
#endif

}  // namespace
}  // namespace host_boundary
