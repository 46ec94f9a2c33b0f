/* lua_embed_bench: the embedding workloads of "kro_embed_bench --workload NAME" done through
 * the Lua 5.4 C API, so that bench/run.py can set the two side by side. It prints the same
 * "seconds: S" and "result: R" lines. Each workload must keep doing the work its KRO
 * counterpart in embed_bench.c does: the same script logic, the same host function, the
 * same number of runs or calls. */
#if !defined(_WIN32) && !defined(_POSIX_C_SOURCE)
#define _POSIX_C_SOURCE 200809L
#endif

#include <stdio.h>
#include <string.h>
#include <time.h>

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#define SHORT_RUNS 40000L

/* CPU time of this process in seconds, as kro_embed_bench reads it. */
static double CpuSeconds(void) {
#if defined(CLOCK_PROCESS_CPUTIME_ID)
    struct timespec ts;
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) == 0)
        return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
#endif
    return (double)clock() / CLOCKS_PER_SEC;
}

/* add(a, b): two number arguments in, their sum out; a wrong call raises an error. */
static int HostAdd(lua_State* L) {
    if (lua_gettop(L) != 2)
        return luaL_error(L, "add takes 2 arguments");
    lua_pushnumber(L, luaL_checknumber(L, 1) + luaL_checknumber(L, 2));
    return 1;
}

/* A fresh state per run: a KRO run starts from nothing but its registrations and three
 * built-in functions, so the Lua state gets its base library only (luaL_openlibs would
 * also build the string, table, math, io, os, coroutine, utf8 and debug tables). */
static lua_State* NewState(void) {
    lua_State* L = luaL_newstate();
    if (!L)
        return NULL;
    luaL_requiref(L, LUA_GNAME, luaopen_base, 1);
    lua_pop(L, 1);
    lua_register(L, "add", HostAdd);
    return L;
}

static int Failed(lua_State* L, const char* szWhat) {
    printf("error: %s: %s\n", szWhat, L && lua_isstring(L, -1) ? lua_tostring(L, -1) : "no state");
    if (L)
        lua_close(L);
    return 0;
}

/* Many short runs, each with its own state and registrations. The KRO host reads n through
 * a getter and receives out through a setter; here they are a global set before the run and
 * one read after it. */
static int WorkloadShortRuns(double* pdSeconds, double* pdResult) {
    static const char kScript[] = "function score(a, b) return a * 3 + b end\n"
                                  "out = score(add(n, 1), 2)";
    long nRun;
    double dSum = 0, dStart = CpuSeconds();
    for (nRun = 0; nRun < SHORT_RUNS; nRun++) {
        lua_State* L = NewState();
        if (!L)
            return Failed(L, "luaL_newstate");
        lua_pushnumber(L, (lua_Number)nRun);
        lua_setglobal(L, "n");
        if (luaL_dostring(L, kScript) != LUA_OK)
            return Failed(L, "short run");
        lua_getglobal(L, "out");
        dSum += (double)lua_tonumber(L, -1);
        lua_close(L);
    }
    *pdSeconds = CpuSeconds() - dStart;
    *pdResult = dSum;
    return 1;
}

/* A script loop calling a host function with two arguments and using its result. */
static int WorkloadHostCalls(double* pdSeconds, double* pdResult) {
    static const char kScript[] = "local s = 0\nfor i = 0, 999999 do s = s + add(i, 2) end\nreturn s";
    double dStart;
    lua_State* L = NewState();
    if (!L)
        return Failed(L, "luaL_newstate");
    dStart = CpuSeconds();
    if (luaL_dostring(L, kScript) != LUA_OK)
        return Failed(L, "host call loop");
    *pdSeconds = CpuSeconds() - dStart;
    *pdResult = (double)lua_tonumber(L, -1);
    lua_close(L);
    return 1;
}

int main(int argc, char** argv) {
    double dSeconds = 0, dResult = 0;
    int bOk;
    if (argc != 3 || strcmp(argv[1], "--workload") != 0) {
        fprintf(stderr, "usage: lua_embed_bench --workload shortruns|hostcalls\n");
        return 2;
    }
    if (strcmp(argv[2], "shortruns") == 0)
        bOk = WorkloadShortRuns(&dSeconds, &dResult);
    else if (strcmp(argv[2], "hostcalls") == 0)
        bOk = WorkloadHostCalls(&dSeconds, &dResult);
    else {
        fprintf(stderr, "unknown workload %s (known: shortruns, hostcalls)\n", argv[2]);
        return 2;
    }
    if (!bOk)
        return 1;
    printf("seconds: %.6f\n", dSeconds);
    printf("result: %f\n", dResult);
    return 0;
}
