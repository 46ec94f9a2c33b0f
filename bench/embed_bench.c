/* kro_embed_bench: measures what embedding costs a host - runs per second of a one-line
 * script, host-function calls per second from a script loop, and whether peak memory stays
 * flat over many runs in one process. Prints "key: value" lines that bench/run.py reads.
 * "kro_embed_bench --measure REPORT CMD ARGS..." instead runs CMD and writes its CPU time and
 * peak RSS to the file REPORT (see Measure); "kro_embed_bench --workload NAME" times one
 * workload that embed_lua.c does through the Lua C API (see RunWorkload). */
#if !defined(_WIN32) && !defined(_POSIX_C_SOURCE)
#define _POSIX_C_SOURCE 200809L
#endif

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "kro.h"

/* CPU time of this process in seconds; the work is single-threaded, so CPU time is the
 * honest figure and is not disturbed by other load on the machine the way wall time is. */
static double CpuSeconds(void) {
#if defined(_WIN32)
    /* clock_gettime is not in every Windows C runtime, and the process times there advance
     * in clock ticks of 10 to 16 ms, too coarse for the shorter loops: wall time from the
     * performance counter instead, which on an idle machine is close to CPU time. */
    LARGE_INTEGER nFrequency, nNow;
    if (QueryPerformanceFrequency(&nFrequency) && QueryPerformanceCounter(&nNow))
        return (double)nNow.QuadPart / (double)nFrequency.QuadPart;
#elif defined(CLOCK_PROCESS_CPUTIME_ID)
    struct timespec ts;
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) == 0)
        return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
#endif
    return (double)clock() / CLOCKS_PER_SEC;
}

/* Peak resident set size so far in KiB, or -1 where it cannot be read. */
static long PeakKib(void) {
#if !defined(_WIN32)
    struct rusage ru;
    if (getrusage(RUSAGE_SELF, &ru) != 0)
        return -1;
#if defined(__APPLE__)
    return (long)(ru.ru_maxrss / 1024); /* bytes there, KiB on Linux */
#else
    return (long)ru.ru_maxrss;
#endif
#else
    return -1;
#endif
}

static int g_nFailures = 0;

static void Fail(const char* szWhat, const Value* pResult) {
    char szMessage[KRO_ERROR_BUFFER_SIZE];
    KRO_GetErrorStringEnglish(szMessage);
    printf("error: %s (kind %d, number %f, message \"%s\")\n", szWhat, pResult->nKind, pResult->dNumber,
           szMessage);
    g_nFailures++;
}

/* (a) The fixed cost of one run: parse, execute and tear down a one-line script. */
static void BenchInterpret(void) {
    const double dBudget = 1.0; /* seconds of CPU time */
    long nRuns = 0;
    double dStart = CpuSeconds(), dElapsed = 0;
    Value result;
    while (dElapsed < dBudget) {
        int i;
        /* Batches keep the clock reads out of the figure. */
        for (i = 0; i < 1000; i++) {
            KRO_InterpretMem(&result, "x = 1 + 2");
            if (result.nKind != TK_NUMBER || result.dNumber != 3) {
                Fail("x = 1 + 2 did not give 3", &result);
                return;
            }
        }
        nRuns += 1000;
        dElapsed = CpuSeconds() - dStart;
    }
    printf("interpret_runs: %ld\n", nRuns);
    printf("interpret_seconds: %.6f\n", dElapsed);
    printf("interpret_runs_per_sec: %.1f\n", (double)nRuns / dElapsed);
    printf("interpret_us_per_run: %.3f\n", dElapsed * 1e6 / (double)nRuns);
}

static long g_nHostCalls = 0;
static double g_dHostSum = 0;

/* h(x): hands its argument straight back, the smallest useful round trip. */
static int KRO_CALL HostEcho(int nArgs, ArgList pArgs) {
    double dNumber = 0;
    if (nArgs < 1 || KRO_GetParam(0, NULL, &dNumber, pArgs) != VT_NUMBER) {
        KRO_SetErrorNum(5000);
        return 0;
    }
    g_nHostCalls++;
    g_dHostSum += dNumber;
    KRO_SetResult(NULL, dNumber, VT_NUMBER);
    return 0;
}

/* (b) The cost of calling into the host from a script loop. The same loop without the call
 * is timed too, so the share of the call itself can be read off. */
static void BenchHostCalls(void) {
    const long nCalls = 1000000;
    Value result;
    double dStart, dWith, dWithout;

    if (!KRO_AddExtrFunction("h", HostEcho)) {
        printf("error: KRO_AddExtrFunction(\"h\") refused\n");
        g_nFailures++;
        return;
    }
    dStart = CpuSeconds();
    KRO_InterpretMem(&result, "for (i = 0; i < 1000000; i++) h(i)");
    dWith = CpuSeconds() - dStart;
    if (result.nKind == TK_ERROR) {
        Fail("host call loop failed", &result);
        return;
    }
    /* Every argument must arrive: 0 + 1 + ... + 999999. */
    if (g_nHostCalls != nCalls || g_dHostSum != 499999500000.0) {
        printf("error: host function saw %ld calls, argument sum %f\n", g_nHostCalls, g_dHostSum);
        g_nFailures++;
        return;
    }

    dStart = CpuSeconds();
    KRO_InterpretMem(&result, "for (i = 0; i < 1000000; i++) i");
    dWithout = CpuSeconds() - dStart;
    if (result.nKind == TK_ERROR) {
        Fail("baseline loop failed", &result);
        return;
    }

    printf("host_calls: %ld\n", nCalls);
    printf("host_call_seconds: %.6f\n", dWith);
    printf("host_calls_per_sec: %.1f\n", (double)nCalls / dWith);
    printf("host_loop_baseline_seconds: %.6f\n", dWithout);
    printf("host_call_us_each: %.3f\n", (dWith - dWithout) * 1e6 / (double)nCalls);
}

/* (c) Memory over many runs in one process: a run must give back all it took, so the peak
 * after 100000 runs must be the peak after 100. */
static void BenchMemory(void) {
    static const char kScript[] = "s = 'a' + 1; function f(x) { return x * 2 }\ny = f(3)";
    const long nFew = 100, nMany = 100000;
    long nRun, nPeakFew = 0, nPeakMany;
    Value result;
    for (nRun = 1; nRun <= nMany; nRun++) {
        KRO_InterpretMem(&result, kScript);
        if (result.nKind != TK_NUMBER || result.dNumber != 6) {
            Fail("memory script did not give 6", &result);
            return;
        }
        if (nRun == nFew)
            nPeakFew = PeakKib();
    }
    nPeakMany = PeakKib();
    /* Printed only now: stdio's own buffers would otherwise land between the two readings. */
    printf("memory_runs_few: %ld\n", nFew);
    printf("memory_peak_kib_few: %ld\n", nPeakFew);
    printf("memory_runs_many: %ld\n", nMany);
    printf("memory_peak_kib_many: %ld\n", nPeakMany);
}

/* ---- Workloads timed side by side with another engine's C API (--workload NAME) ----
 * Each prints "seconds: S" (CPU time of the work alone, without process start-up) and
 * "result: R" with "%f", which bench/run.py compares with the other engine's result. The
 * Lua counterpart is embed_lua.c; the two must keep doing the same work. */

#define SHORT_RUNS 40000L

static double g_dRunIndex = 0; /* what the host variable n reads in the current run */
static double g_dOutSum = 0;   /* every value the scripts assigned to the host variable out */

/* add(a, b): two number arguments in, their sum out. */
static int KRO_CALL HostAdd(int nArgs, ArgList pArgs) {
    double dA = 0, dB = 0;
    if (nArgs != 2 || KRO_GetParam(0, NULL, &dA, pArgs) != VT_NUMBER ||
        KRO_GetParam(1, NULL, &dB, pArgs) != VT_NUMBER) {
        KRO_SetErrorNum(5001);
        return 0;
    }
    KRO_SetResult(NULL, dA + dB, VT_NUMBER);
    return 0;
}

static int HostRunIndexGet(void) {
    KRO_SetResult(NULL, g_dRunIndex, VT_NUMBER);
    return 0;
}

static int KRO_CALL HostOutSet(int nType, const char* szText, double dNumber) {
    (void)szText;
    if (nType != VT_NUMBER) {
        KRO_SetErrorNum(5002);
        return 0;
    }
    g_dOutSum += dNumber;
    return 0;
}

/* Many short runs, each registering its host function and host variables afresh, as a
 * host does that runs one small script per request. */
static int WorkloadShortRuns(double* pdSeconds, double* pdResult) {
    static const char kScript[] = "function score(a, b) { return a * 3 + b }\n"
                                  "out = score(add(n, 1), 2)";
    long nRun;
    double dStart = CpuSeconds();
    Value result;
    g_dOutSum = 0;
    for (nRun = 0; nRun < SHORT_RUNS; nRun++) {
        g_dRunIndex = (double)nRun;
        if (!KRO_AddExtrFunction("add", HostAdd) || !KRO_AddExtrVar("n", HostRunIndexGet, NULL) ||
            !KRO_AddExtrVar("out", NULL, HostOutSet)) {
            printf("error: a registration was refused in run %ld\n", nRun);
            return 0;
        }
        KRO_InterpretMem(&result, kScript);
        if (result.nKind == TK_ERROR) {
            Fail("short run failed", &result);
            return 0;
        }
    }
    *pdSeconds = CpuSeconds() - dStart;
    *pdResult = g_dOutSum;
    return 1;
}

/* A script loop calling a host function with two arguments and using its result. */
static int WorkloadHostCalls(double* pdSeconds, double* pdResult) {
    static const char kScript[] = "s = 0\nfor (i = 0; i < 1000000; i++) s = s + add(i, 2)\ns";
    double dStart;
    Value result;
    if (!KRO_AddExtrFunction("add", HostAdd)) {
        printf("error: KRO_AddExtrFunction(\"add\") refused\n");
        return 0;
    }
    dStart = CpuSeconds();
    KRO_InterpretMem(&result, kScript);
    *pdSeconds = CpuSeconds() - dStart;
    if (result.nKind != TK_NUMBER) {
        Fail("host call loop failed", &result);
        return 0;
    }
    *pdResult = result.dNumber;
    return 1;
}

static int RunWorkload(const char* szName) {
    double dSeconds = 0, dResult = 0;
    int bOk;
    if (strcmp(szName, "shortruns") == 0)
        bOk = WorkloadShortRuns(&dSeconds, &dResult);
    else if (strcmp(szName, "hostcalls") == 0)
        bOk = WorkloadHostCalls(&dSeconds, &dResult);
    else {
        fprintf(stderr, "unknown workload %s (known: shortruns, hostcalls)\n", szName);
        return 2;
    }
    if (!bOk)
        return 1;
    printf("seconds: %.6f\n", dSeconds);
    printf("result: %f\n", dResult);
    return 0;
}

#if !defined(_WIN32)
/* Runs argv as a child and writes its CPU time (user + system) and peak RSS to szReport. A
 * child's peak RSS counts the memory of the process it was forked from, so a runner as big as
 * a Python interpreter would put its own size under every figure; forked from this small
 * process the floor is far below any engine's own peak. Returns the child's exit status. */
static int Measure(const char* szReport, char** argv) {
    struct rusage ru;
    int nStatus = 0, nExit;
    FILE* pReport;
    pid_t pid;
    fflush(NULL);
    pid = fork();
    if (pid < 0) {
        perror("fork");
        return 125;
    }
    if (pid == 0) {
        execvp(argv[0], argv);
        perror(argv[0]);
        _exit(127);
    }
    while (waitpid(pid, &nStatus, 0) < 0) {
        if (errno != EINTR) {
            perror("waitpid");
            return 125;
        }
    }
    /* The only child there ever is, so the children's usage is exactly its usage. */
    if (getrusage(RUSAGE_CHILDREN, &ru) != 0) {
        perror("getrusage");
        return 125;
    }
    nExit = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + (WIFSIGNALED(nStatus) ? WTERMSIG(nStatus) : 0);
    pReport = fopen(szReport, "w");
    if (!pReport) {
        perror(szReport);
        return 125;
    }
    fprintf(pReport, "cpu_seconds: %.6f\n",
            (double)ru.ru_utime.tv_sec + (double)ru.ru_utime.tv_usec / 1e6 + (double)ru.ru_stime.tv_sec +
                (double)ru.ru_stime.tv_usec / 1e6);
#if defined(__APPLE__)
    fprintf(pReport, "peak_kib: %ld\n", (long)(ru.ru_maxrss / 1024));
#else
    fprintf(pReport, "peak_kib: %ld\n", (long)ru.ru_maxrss);
#endif
    fprintf(pReport, "exit_status: %d\n", nExit);
    fclose(pReport);
    return nExit;
}
#endif

int main(int argc, char** argv) {
#if !defined(_WIN32)
    if (argc >= 4 && strcmp(argv[1], "--measure") == 0)
        return Measure(argv[2], argv + 3);
#else
    (void)argv;
#endif
    if (argc == 3 && strcmp(argv[1], "--workload") == 0)
        return RunWorkload(argv[2]);
    if (argc > 1) {
        fprintf(stderr, "usage: kro_embed_bench [--workload shortruns|hostcalls | --measure REPORT CMD ARGS...]\n");
        return 2;
    }
    /* Line-buffered so a crash part-way still shows the figures already measured. */
    setvbuf(stdout, NULL, _IOLBF, 0);
    /* Memory first: the other parts would lift the peak and hide a slow leak. */
    BenchMemory();
    BenchInterpret();
    BenchHostCalls();
    printf("status: %s\n", g_nFailures ? "failed" : "ok");
    return g_nFailures ? 1 : 0;
}
