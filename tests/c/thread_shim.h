/* A few lines of threads for the C host tests: start, join, yield, end and atomic flags, on
 * POSIX threads or on the Windows API, so the tests need no C++ runtime's threads. */
#ifndef KRO_TEST_THREAD_SHIM_H
#define KRO_TEST_THREAD_SHIM_H

#ifdef _WIN32
#include <windows.h>

typedef HANDLE ShimThread;
typedef void (*ShimMain)(void*);

struct ShimStart {
    ShimMain pMain;
    void* pArg;
};

static DWORD WINAPI ShimTrampoline(LPVOID p) {
    struct ShimStart start = *(struct ShimStart*)p;
    HeapFree(GetProcessHeap(), 0, p);
    start.pMain(start.pArg);
    return 0;
}

/* 1 when the thread runs. */
static inline int ShimStartThread(ShimThread* pThread, ShimMain pMain, void* pArg) {
    struct ShimStart* p = (struct ShimStart*)HeapAlloc(GetProcessHeap(), 0, sizeof *p);
    if (!p) return 0;
    p->pMain = pMain;
    p->pArg = pArg;
    *pThread = CreateThread(NULL, 0, ShimTrampoline, p, 0, NULL);
    if (!*pThread) HeapFree(GetProcessHeap(), 0, p);
    return *pThread != NULL;
}

static inline void ShimJoin(ShimThread thread) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

static inline void ShimYield(void) { Sleep(0); }

/* Ends the calling thread where it stands, unwinding nothing. */
static inline void ShimEndThisThread(void) { ExitThread(0); }

#else
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>

typedef pthread_t ShimThread;
typedef void (*ShimMain)(void*);

struct ShimStart {
    ShimMain pMain;
    void* pArg;
};

static void* ShimTrampoline(void* p) {
    struct ShimStart start = *(struct ShimStart*)p;
    free(p);
    start.pMain(start.pArg);
    return NULL;
}

static inline int ShimStartThread(ShimThread* pThread, ShimMain pMain, void* pArg) {
    struct ShimStart* p = (struct ShimStart*)malloc(sizeof *p);
    if (!p) return 0;
    p->pMain = pMain;
    p->pArg = pArg;
    if (pthread_create(pThread, NULL, ShimTrampoline, p) != 0) {
        free(p);
        return 0;
    }
    return 1;
}

static inline void ShimJoin(ShimThread thread) { pthread_join(thread, NULL); }

static inline void ShimYield(void) { sched_yield(); }

/* Ends the calling thread where it stands (glibc unwinds its stack on the way). */
static inline void ShimEndThisThread(void) { pthread_exit(NULL); }
#endif

/* Flags shared between threads, read and written whole (GCC and clang builtins). */
static inline int ShimLoad(const int* p) { return __atomic_load_n(p, __ATOMIC_SEQ_CST); }
static inline void ShimStore(int* p, int n) { __atomic_store_n(p, n, __ATOMIC_SEQ_CST); }
static inline int ShimAdd(int* p, int n) { return __atomic_add_fetch(p, n, __ATOMIC_SEQ_CST); }

/* Waits until *p holds n. */
static inline void ShimAwait(const int* p, int n) {
    while (ShimLoad(p) != n) ShimYield();
}

#endif /* KRO_TEST_THREAD_SHIM_H */
