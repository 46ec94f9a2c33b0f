#!/usr/bin/env python3
"""Benchmark runner: times KRO against mujs, Duktape and Lua on bench/workloads and KRO against
the Lua C API on the embedding workloads, checks that every engine prints the same result, then
runs the embedding benchmark (kro_embed_bench) and the compiled-program memory figure.
--memory-check and --program-memory run only memory figures. Standard library only."""

import argparse
import math
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WORKLOAD_DIR = os.path.join(REPO, "bench", "workloads")
# Script workloads: bench/workloads/NAME.kro, and NAME.js / NAME.lua for the peers.
FIRST_WORKLOADS = ["loop", "arith", "fib", "strings", "objects", "builtins", "arrays"]
ADDED_SCRIPT_WORKLOADS = ["texts", "tree", "eval", "forin"]
# Embedding workloads: "kro_embed_bench --workload NAME" against "lua_embed_bench --workload
# NAME"; mujs and Duktape have no counterpart.
EMBED_WORKLOADS = ["shortruns", "hostcalls"]
WORKLOADS = FIRST_WORKLOADS + ADDED_SCRIPT_WORKLOADS + EMBED_WORKLOADS
# Peers: (label, command, its arguments, file extension). Missing ones are skipped with a
# note. "lj-i" is LuaJIT with its compiler off: its interpreter alone; it runs NAME.luajit
# where Lua 5.4's NAME.lua uses what LuaJIT lacks, else NAME.lua.
PEERS = [("mujs", "mujs", [], "js"), ("duk", "duk", [], "js"), ("lua", "lua5.4", [], "lua"),
         ("lj-i", "luajit", ["-joff"], "luajit")]
# Every workload prints one number with "%f": digits, a point and six decimals.
NUMBER = re.compile(r"[-+]?(?:\d+\.\d{6}|inf|nan)")
EXE = ".exe" if os.name == "nt" else ""


def note(text):
    print(text, flush=True)


# ---------------------------------------------------------------- building

def cache_value(build_dir, key):
    try:
        with open(os.path.join(build_dir, "CMakeCache.txt"), encoding="utf-8", errors="replace") as f:
            for line in f:
                if line.startswith(key + ":"):
                    return line.split("=", 1)[1].strip()
    except OSError:
        pass
    return None


def find_binary(build_dir, subdir, name):
    # Single-config generators put it in the folder itself, multi-config ones in Release/.
    for parts in ((subdir, name), (subdir, "Release", name)):
        path = os.path.join(build_dir, *[p for p in parts if p]) + EXE
        if os.path.isfile(path):
            return path
    return None


def run_logged(cmd):
    proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return proc.returncode, proc.stdout


def build(build_dir):
    """Configures (Release, no tests) and builds the two targets. Returns False on failure."""
    note(f"building KRO (Release) in {build_dir} ...")
    rc, log = run_logged(["cmake", "-S", REPO, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                          "-DKRO_BUILD_TESTS=OFF"])
    if rc != 0:
        note(log)
        note("error: cmake configure failed")
        return False
    jobs = str(os.cpu_count() or 2)
    rc, log = run_logged(["cmake", "--build", build_dir, "--config", "Release", "-j", jobs,
                          "--target", "KRO_exe", "kro_embed_bench"])
    if rc == 0:
        # The Lua counterpart exists only where CMake found the Lua 5.4 development files.
        rc3, _ = run_logged(["cmake", "--build", build_dir, "--config", "Release", "-j", jobs,
                             "--target", "lua_embed_bench"])
        if rc3 != 0:
            note("note: lua_embed_bench did not build (liblua5.4-dev missing?); the embedding "
                 "workloads run on KRO alone")
        return True
    # Without the bench folder in the root build there is no kro_embed_bench target; the
    # workloads still run, the embedding figures are skipped.
    rc2, log2 = run_logged(["cmake", "--build", build_dir, "--config", "Release", "-j", jobs,
                            "--target", "KRO_exe"])
    if rc2 != 0:
        note(log2)
        note("error: building KRO_exe failed")
        return False
    note("\n".join(log.splitlines()[-3:]))
    note("note: kro_embed_bench did not build (is add_subdirectory(bench) in the root "
         "CMakeLists.txt?); the embedding benchmark is skipped")
    return True


# ---------------------------------------------------------------- measuring

class Run:
    """One finished child: CPU seconds (user + system), peak RSS in MiB, exit code, output."""

    def __init__(self, cpu, peak_mib, code, out, err, timed_out):
        self.cpu, self.peak_mib, self.code = cpu, peak_mib, code
        self.out, self.err, self.timed_out = out, err, timed_out


# kro_embed_bench --measure, when built: see run_child.
LAUNCHER = None


def run_child(cmd, timeout):
    """Runs cmd and returns its CPU time and peak RSS. The child's own resource usage comes
    from a wait4 on exactly that child. A child's peak RSS also counts the process it was
    forked from, and this runner is a Python interpreter of some 10-15 MiB, which would put
    a floor under every figure; so where it is built, the small C launcher
    kro_embed_bench --measure forks the child and reports its wait4 figures instead."""
    with tempfile.TemporaryDirectory(prefix="kro-bench-") as tmp, \
            open(os.path.join(tmp, "out"), "w+b") as out, open(os.path.join(tmp, "err"), "w+b") as err:
        report = os.path.join(tmp, "report")
        full = [LAUNCHER, "--measure", report] + cmd if LAUNCHER else cmd
        # A session of its own, so a timeout kills the launcher and the engine under it.
        proc = subprocess.Popen(full, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                start_new_session=True)
        expired = []

        def kill():
            expired.append(True)
            try:
                os.killpg(proc.pid, signal.SIGKILL)
            except OSError:
                pass

        timer = threading.Timer(timeout, kill)
        timer.start()
        try:
            _, status, usage = os.wait4(proc.pid, 0)
        finally:
            timer.cancel()
        proc.returncode = os.waitstatus_to_exitcode(status)  # reaped here, not by Popen
        out.seek(0)
        err.seek(0)
        text = out.read().decode("utf-8", "replace")
        errtext = err.read().decode("utf-8", "replace")
        code = proc.returncode
        if LAUNCHER:
            fig = {}
            try:
                with open(report, encoding="utf-8") as f:
                    for line in f:
                        key, _, value = line.partition(": ")
                        fig[key] = value.strip()
                cpu = float(fig["cpu_seconds"])
                peak = float(fig["peak_kib"]) / 1024.0
                code = int(fig["exit_status"])
            except (OSError, KeyError, ValueError):
                cpu, peak = 0.0, 0.0
                code = code or 125
                errtext += "\nno report from the launcher"
            return Run(cpu, peak, code, text, errtext, bool(expired))
    # ru_maxrss is in KiB on Linux, in bytes on macOS.
    peak = usage.ru_maxrss / (1024.0 * 1024.0) if sys.platform == "darwin" else usage.ru_maxrss / 1024.0
    return Run(usage.ru_utime + usage.ru_stime, peak, code, text, errtext, bool(expired))


def kro_result(run):
    """KRO_exe prints a banner of lines starting with "* ", then what the script writes, then
    "Total result: ..." (on the line of the last write when that did not end in a newline).
    Returns (number or None, problem or None)."""
    body = "\n".join(line for line in run.out.splitlines() if not line.startswith("* "))
    at = body.rfind("Total result: ")
    if at < 0:
        return None, "no 'Total result' line"
    total = body[at + len("Total result: "):].split("\n", 1)[0].strip()
    match = NUMBER.search(body[:at])
    if total != "Ok":
        return (match.group(0) if match else None), f"Total result: {total}"
    if not match:
        return None, "no number in the output"
    return match.group(0), None


def peer_result(run):
    match = NUMBER.search(run.out)
    if not match:
        return None, "no number in the output"
    return match.group(0), None


def embed_fields(run):
    fields = {}
    for line in run.out.splitlines():
        key, sep, value = line.partition(": ")
        if sep:
            fields[key.strip()] = value.strip()
    return fields


def embed_result(run):
    """An embedding workload prints "seconds: S" and "result: R" (R with "%f")."""
    fields = embed_fields(run)
    match = NUMBER.fullmatch(fields.get("result", ""))
    if not match:
        errors = [line for line in run.out.splitlines() if line.startswith("error:")]
        return None, errors[0] if errors else "no result line"
    try:
        float(fields["seconds"])
    except (KeyError, ValueError):
        return None, "no seconds line"
    return match.group(0), None


def check_run(run, parse):
    value, problem = parse(run)
    if run.timed_out:
        problem = "timed out"
    elif run.code != 0 and problem is None:
        problem = f"exit status {run.code}"
    if problem and run.err.strip():
        problem += " / stderr: " + run.err.strip().splitlines()[-1][:200]
    return value, problem


# ---------------------------------------------------------------- tables

def fmt(x, digits):
    return "n/a" if x is None else f"{x:.{digits}f}"


def ratio(a, b):
    if a is None or b is None or b <= 0:
        return None
    return a / b


def geomean(values):
    values = [v for v in values if v is not None and v > 0]
    if not values:
        return None
    return math.exp(sum(math.log(v) for v in values) / len(values))


def print_table(title, unit_digits, engines, workloads, figure, groups=()):
    """figure(workload, engine) -> median or None. Prints medians, KRO/peer ratios and a final
    row of geometric means of the ratios, then one such row for each (label, workloads) of
    groups that holds more than one of the workloads shown."""
    peers = [e for e in engines if e != "KRO"]
    heads = ["workload"] + engines + [f"KRO/{p}" for p in peers]
    rows = []
    ratios = {p: [] for p in peers}
    for w in workloads:
        kro = figure(w, "KRO")
        row = [w] + [fmt(figure(w, e), unit_digits) for e in engines]
        for p in peers:
            r = ratio(kro, figure(w, p))
            ratios[p].append(r)
            row.append(fmt(r, 2))
        rows.append(row)
    rows.append(["geomean"] + [""] * len(engines) + [fmt(geomean(ratios[p]), 2) for p in peers])
    extra = []
    for label, members in groups:
        shown = [i for i, w in enumerate(workloads) if w in members]
        if 1 < len(shown) < len(workloads):
            extra.append([f"geomean, {label}"] + [""] * len(engines) +
                         [fmt(geomean([ratios[p][i] for i in shown]), 2) for p in peers])
    widths = [max(len(r[i]) for r in rows + extra + [heads]) for i in range(len(heads))]
    note("")
    note(title)
    line = lambda cells: "  ".join(c.ljust(widths[0]) if i == 0 else c.rjust(widths[i])
                                   for i, c in enumerate(cells))
    note(line(heads))
    note(line(["-" * w for w in widths]))
    for r in rows[:-1]:
        note(line(r))
    note(line(["-" * w for w in widths]))
    note(line(rows[-1]))
    for r in extra:
        note(line(r))


# ---------------------------------------------------------------- the suites

def run_workloads(kro_exe, embed_exes, workloads, runs, timeout):
    """embed_exes: {engine label: embedding benchmark binary} for the engines that have one."""
    engines = [("KRO", [kro_exe], "kro", kro_result)]
    for label, command, extra, ext in PEERS:
        path = shutil.which(command)
        if path:
            engines.append((label, [path] + extra, ext, peer_result))
        else:
            note(f"note: {command} not found; {label} is skipped")
    names = [e[0] for e in engines]
    note("engines: " + ", ".join(f"{e[0]} ({' '.join(e[1])})" for e in engines))
    if any(w in EMBED_WORKLOADS for w in workloads):
        if "KRO" not in embed_exes:
            note("note: kro_embed_bench not found; the embedding workloads are skipped")
        elif "lua" not in embed_exes:
            note("note: lua_embed_bench not found; the embedding workloads run on KRO alone")

    cpu = {(w, e): [] for w in workloads for e in names}
    mem = {(w, e): [] for w in workloads for e in names}
    values = {(w, e): set() for w in workloads for e in names}
    startup = {e: [] for e in names}
    problems = []
    empty_dir = tempfile.mkdtemp(prefix="kro-bench-")
    for rnd in range(runs):
        note(f"round {rnd + 1}/{runs} ...")
        # Each engine's start-up: the time it takes on an empty script, taken in every round
        # and subtracted from its script workloads, so the figures compare the work alone.
        for label, cmd, ext, parse in engines:
            path = os.path.join(empty_dir, f"empty.{ext}")
            if not os.path.exists(path):
                open(path, "w").close()
            run = run_child(cmd + [path], timeout)
            if run.code == 0 and not run.timed_out:
                startup[label].append(run.cpu)
        for w in workloads:
            # Engines take turns within a round, starting one further on each round, so a
            # burst of machine noise lands on all of them alike.
            order = engines[rnd % len(engines):] + engines[:rnd % len(engines)]
            for label, cmd, ext, parse in order:
                if w in EMBED_WORKLOADS:
                    # Only the engines with an embedding benchmark take part.
                    if label not in embed_exes:
                        continue
                    run = run_child([embed_exes[label], "--workload", w], timeout)
                    value, problem = check_run(run, embed_result)
                else:
                    path = os.path.join(WORKLOAD_DIR, f"{w}.{ext}")
                    if ext == "luajit" and not os.path.isfile(path):
                        path = os.path.join(WORKLOAD_DIR, f"{w}.lua")
                    if not os.path.isfile(path):
                        problems.append(f"{w}: {label}: {path} is missing")
                        continue
                    run = run_child(cmd + [path], timeout)
                    value, problem = check_run(run, parse)
                if problem:
                    # A failed run is reported, and kept out of the medians and the comparison.
                    problems.append(f"{w}: {label}: {problem}")
                    continue
                # An embedding workload times its work inside the process, start-up left out.
                cpu[(w, label)].append(float(embed_fields(run)["seconds"]) if w in EMBED_WORKLOADS
                                       else run.cpu)
                mem[(w, label)].append(run.peak_mib)
                values[(w, label)].add(value)

    shutil.rmtree(empty_dir, ignore_errors=True)
    median = lambda table: (lambda w, e: statistics.median(table[(w, e)]) if table[(w, e)] else None)
    start = {e: (min(startup[e]) if startup[e] else 0.0) for e in names}
    note("start-up (least CPU on an empty script, s, subtracted from the script workloads): " +
         ", ".join(f"{e} {start[e]:.4f}" for e in names))

    # The least CPU time of the runs: what the work takes when nothing else on the machine
    # gets in its way (noise only ever adds).
    def work(w, e):
        m = min(cpu[(w, e)]) if cpu[(w, e)] else None
        if m is None or w in EMBED_WORKLOADS:
            return m
        return max(m - start[e], 1e-4)
    groups = [("first seven", FIRST_WORKLOADS),
              ("added six", ADDED_SCRIPT_WORKLOADS + EMBED_WORKLOADS)]
    print_table(f"CPU time, user + system, start-up subtracted (least of {runs} runs, s); "
                "KRO/x < 1: KRO is faster", 3, names, workloads, work, groups)
    print_table(f"Peak memory, RSS (median of {runs} runs, MiB); KRO/x < 1: KRO uses less",
                2, names, workloads, median(mem), groups)

    # Every run of every engine must have printed the same number.
    mismatches = []
    for w in workloads:
        seen = {e: sorted(str(v) for v in values[(w, e)]) for e in names if values[(w, e)]}
        if len({v for vs in seen.values() for v in vs}) > 1:
            mismatches.append(f"{w}: " + ", ".join(f"{e}={'|'.join(vs)}" for e, vs in seen.items()))
    note("")
    for p in dict.fromkeys(problems):  # once each, in the order met
        note(f"FAILED {p}")
    for m in mismatches:
        note(f"MISMATCH {m}")
    if not problems and not mismatches:
        note("results: every engine printed the same number on every workload")
    return not problems and not mismatches


def run_embed(embed_exe, timeout):
    note("")
    note("Embedding (kro_embed_bench, CPU time inside one process)")
    run = run_child([embed_exe], timeout)
    fig = embed_fields(run)
    ok = run.code == 0 and fig.get("status") == "ok" and not run.timed_out
    for line in run.out.splitlines():
        if line.startswith("error:"):
            note("  " + line)

    def num(key):
        try:
            return float(fig[key])
        except (KeyError, ValueError):
            return None

    rps, us = num("interpret_runs_per_sec"), num("interpret_us_per_run")
    if rps is not None:
        note(f"  KRO_InterpretMem(\"x = 1 + 2\"):   {rps:12,.0f} runs/s   ({fmt(us, 2)} us per run, "
             f"{fig.get('interpret_runs')} runs)")
    cps, each = num("host_calls_per_sec"), num("host_call_us_each")
    if cps is not None:
        note(f"  host function h(i) from a loop:  {cps:12,.0f} calls/s  ({fmt(each, 3)} us per call "
             f"above the bare loop of {fmt(num('host_loop_baseline_seconds'), 3)} s)")
    few, many = num("memory_peak_kib_few"), num("memory_peak_kib_many")
    if few is not None and many is not None and few > 0:
        # A few pages of drift are allocator noise; a leak of even one small block per run
        # would show as megabytes after 100000 runs.
        same = abs(many - few) <= max(64.0, 0.01 * few)
        note(f"  peak RSS after {fig.get('memory_runs_few')} runs: {few / 1024:.2f} MiB, after "
             f"{fig.get('memory_runs_many')} runs: {many / 1024:.2f} MiB -> "
             f"{'same' if same else 'GROWS'} (tolerance 1% or 64 KiB)")
        ok = ok and same
    elif few is not None:
        note("  peak RSS not available on this platform")
    if not ok:
        note(f"FAILED kro_embed_bench (exit status {run.code}"
             f"{', timed out' if run.timed_out else ''})")
        if run.err.strip():
            note(run.err.strip())
    return ok


def memory_check(kro_exe, runs, timeout):
    """Peak RSS of KRO_exe on generated scripts: a counting loop must not grow with its
    length, and string building shows how memory follows the length of the string."""
    note("")
    note(f"Memory check (peak RSS of KRO_exe, median of {runs} runs)")
    cases = [
        ("loop", 100000, "i = 0\nwhile (i < 100000) i++\nwrite(i)", 100000),
        ("loop", 10000000, "i = 0\nwhile (i < 10000000) i++\nwrite(i)", 10000000),
        ("string", 20000, "s = ''\nfor (i = 0; i < 20000; i++) s += 'ab'\nwrite(i)", 20000),
        ("string", 200000, "s = ''\nfor (i = 0; i < 200000; i++) s += 'ab'\nwrite(i)", 200000),
    ]
    peaks, ok = {}, True
    with tempfile.TemporaryDirectory(prefix="kro-memcheck-") as tmp:
        for kind, n, text, expect in cases:
            path = os.path.join(tmp, f"{kind}_{n}.kro")
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            samples = []
            for _ in range(runs):
                run = run_child([kro_exe, path], timeout)
                value, problem = check_run(run, kro_result)
                if problem is None and value != f"{expect:.6f}":
                    problem = f"printed {value}, expected {expect:.6f}"
                if problem:
                    note(f"FAILED {kind} {n}: {problem}")
                    ok = False
                samples.append(run.peak_mib)
            peaks[(kind, n)] = statistics.median(samples)

    small, large = peaks[("loop", 100000)], peaks[("loop", 10000000)]
    r = ratio(large, small)
    within = r is not None and abs(r - 1.0) <= 0.20
    note(f"  counting loop, N = 100000:            {small:8.2f} MiB")
    note(f"  counting loop, N = 10000000:          {large:8.2f} MiB   ratio {fmt(r, 3)}")
    note(f"  counting loop within 20%: {'yes' if within else 'NO'}")
    short, long_ = peaks[("string", 20000)], peaks[("string", 200000)]
    note(f"  s += 'ab' x 20000 (40000 chars):      {short:8.2f} MiB")
    note(f"  s += 'ab' x 200000 (400000 chars):    {long_:8.2f} MiB   ratio {fmt(ratio(long_, short), 3)}")
    return ok and within


# A compiled program in proportion to its script: KRO's peak above this many times the
# script's size fails the run.
PROGRAM_RATIO_LIMIT = 10


def program_memory(kro_exe, size_mb, runs, timeout):
    """Peak RSS of a compiled program against the size of its script: a generated script of
    size_mb MiB of "x = x + 1" lines, run by KRO and, for comparison, by the peers. A peer that
    fails on a script this large is noted and left out; only a failure of KRO fails the run."""
    note("")
    note(f"Compiled-program memory: {size_mb:g} MiB of 'x = x + 1' lines (peak RSS, median of "
         f"{runs} runs)")
    lines = max(1, int(size_mb * 1024 * 1024) // len("x = x + 1\n"))
    body = "x = 0\n" + "x = x + 1\n" * lines
    endings = {"kro": "write(x)\n", "js": "print(x.toFixed(6))\n",
               "lua": 'print(string.format("%f", x))\n'}
    endings["luajit"] = endings["lua"]
    engines = [("KRO", [kro_exe], "kro", kro_result)]
    for label, command, extra, ext in PEERS:
        path = shutil.which(command)
        if path:
            engines.append((label, [path] + extra, ext, peer_result))
    expect = f"{lines:.6f}"
    figures, ok = {}, True
    with tempfile.TemporaryDirectory(prefix="kro-program-") as tmp:
        scripts = {}
        for ext, ending in endings.items():
            scripts[ext] = os.path.join(tmp, f"program.{ext}")
            with open(scripts[ext], "w", encoding="utf-8", newline="\n") as f:
                f.write(body + ending)
        failed = set()
        for rnd in range(runs):
            order = engines[rnd % len(engines):] + engines[:rnd % len(engines)]
            for label, cmd, ext, parse in order:
                if label in failed:
                    continue
                run = run_child(cmd + [scripts[ext]], timeout)
                value, problem = check_run(run, parse)
                if problem is None and value != expect:
                    problem = f"printed {value}, expected {expect}"
                if problem:
                    failed.add(label)
                    figures.pop(label, None)
                    if label == "KRO":
                        ok = False
                        note(f"FAILED program memory: KRO: {problem}")
                    else:
                        note(f"  {label} fails on this script ({problem}); left out")
                    continue
                size = os.path.getsize(scripts[ext]) / (1024.0 * 1024.0)
                figures.setdefault(label, []).append((run.peak_mib, run.cpu, size))
    lua_peak = statistics.median(p for p, _, _ in figures["lua"]) if "lua" in figures else None
    for label, _, _, _ in engines:
        if label not in figures:
            continue
        peak = statistics.median(p for p, _, _ in figures[label])
        cpu = statistics.median(c for _, c, _ in figures[label])
        size = figures[label][0][2]
        vs_lua = f"   KRO/lua {fmt(ratio(peak, lua_peak), 2)}" if label == "KRO" and lua_peak else ""
        note(f"  {label:5} script {size:7.2f} MiB   peak {peak:9.2f} MiB   peak/script "
             f"{peak / size:6.2f}   CPU {cpu:6.3f} s{vs_lua}")
        if label == "KRO" and peak / size > PROGRAM_RATIO_LIMIT:
            ok = False
            note(f"FAILED program memory: KRO's peak is more than {PROGRAM_RATIO_LIMIT:g} times its script")
    return ok


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--runs", type=int, default=5, help="runs of each engine on each workload (default 5)")
    parser.add_argument("--build", default=os.path.join(REPO, "build-bench"),
                        help="build directory (default <repo>/build-bench)")
    parser.add_argument("--only", help="comma-separated workloads, e.g. loop,fib")
    parser.add_argument("--no-build", action="store_true", help="use the binaries already in the build directory")
    parser.add_argument("--memory-check", action="store_true", help="run only the memory figures of KRO")
    parser.add_argument("--program-memory", action="store_true",
                        help="run only the compiled-program memory figure")
    parser.add_argument("--program-mb", type=float, default=20,
                        help="size of the generated script of the program memory figure, MiB (default 20)")
    parser.add_argument("--timeout", type=float, default=600, help="seconds before one run is killed (default 600)")
    args = parser.parse_args()
    if args.runs < 1:
        parser.error("--runs must be at least 1")
    if not 0 < args.program_mb <= 4096:
        parser.error("--program-mb must be above 0 and at most 4096")
    workloads = WORKLOADS
    if args.only:
        workloads = [w.strip() for w in args.only.split(",") if w.strip()]
        unknown = [w for w in workloads if w not in WORKLOADS]
        if unknown:
            parser.error(f"unknown workload(s): {', '.join(unknown)}; known: {', '.join(WORKLOADS)}")
    build_dir = os.path.abspath(args.build)

    if not args.no_build and not build(build_dir):
        return 2
    build_type = cache_value(build_dir, "CMAKE_BUILD_TYPE")
    if build_type is not None and build_type != "Release":
        note(f"warning: {build_dir} is a {build_type or 'no-type'} build, not Release")
    kro_exe = find_binary(build_dir, "", "KRO_exe")
    if not kro_exe:
        note(f"error: KRO_exe not found in {build_dir}")
        return 2
    embed_exe = find_binary(build_dir, "bench", "kro_embed_bench")
    embed_exes = {"KRO": embed_exe} if embed_exe else {}
    lua_embed_exe = find_binary(build_dir, "bench", "lua_embed_bench")
    if lua_embed_exe:
        embed_exes["lua"] = lua_embed_exe
    global LAUNCHER
    if embed_exe and os.name == "posix":
        LAUNCHER = embed_exe
    else:
        note("warning: without kro_embed_bench every peak RSS figure includes the size of this "
             "Python process, which the child was forked from")

    if args.memory_check:
        return 0 if memory_check(kro_exe, args.runs, args.timeout) else 1
    if args.program_memory:
        return 0 if program_memory(kro_exe, args.program_mb, args.runs, args.timeout) else 1

    ok = run_workloads(kro_exe, embed_exes, workloads, args.runs, args.timeout)
    if embed_exe:
        ok = run_embed(embed_exe, args.timeout) and ok
    else:
        note("\nnote: kro_embed_bench not found; the embedding benchmark is skipped")
    if not args.only:
        # Peak memory hardly varies from run to run, and each run of this figure takes seconds.
        ok = program_memory(kro_exe, args.program_mb, min(args.runs, 3), args.timeout) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
