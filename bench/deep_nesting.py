#!/usr/bin/env python3
"""Time and peak memory of KRO_exe on scripts of far too deep nesting (100 000 levels of
index brackets, calls in arguments and eval in arguments, and a function that calls
itself twice per level). Each must end with "Nesting too deep". Standard library only.

    python3 bench/deep_nesting.py [path/to/KRO_exe] [--levels N]
"""

import argparse
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run  # noqa: E402  the runner's measurement

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def shapes(levels):
    return {
        "index brackets": "var a\na[0] = 0\ny = " + "a[" * levels + "0" + "]" * levels + "\n",
        "calls in arguments": "function f(x) {\nreturn x\n}\ny = " + "f(" * levels + "0" + ")" * levels + "\n",
        "eval in arguments": "y = " + "eval(" * levels + "0" + ")" * levels + "\n",
        "two calls per level": "function f(n) {\nreturn f(n + 1) + f(n + 1)\n}\nf(0)\n",
    }


def measure(exe, path, timeout):
    """CPU seconds, peak MiB and the last output line of one run, measured as run.py
    measures its workloads (through kro_embed_bench --measure when it is built beside
    KRO_exe, so that the figures are the engine's own)."""
    r = run.run_child([exe, path], timeout)
    lines = r.out.strip().splitlines()
    last = "(killed after %d s)" % timeout if r.timed_out else (lines[-1] if lines else "")
    return r.cpu, r.peak_mib, last


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("exe", nargs="?", default=os.path.join(REPO, "build", "KRO_exe"))
    parser.add_argument("--levels", type=int, default=100000)
    parser.add_argument("--timeout", type=int, default=60, help="seconds before a run is killed")
    args = parser.parse_args()
    launcher = os.path.join(os.path.dirname(os.path.abspath(args.exe)), "bench", "kro_embed_bench")
    if os.path.exists(launcher):
        run.LAUNCHER = launcher
    failed = False
    with tempfile.TemporaryDirectory() as tmp:
        for name, text in shapes(args.levels).items():
            path = os.path.join(tmp, "deep.kro")
            with open(path, "w", encoding="ascii") as f:
                f.write(text)
            seconds, mib, last = measure(args.exe, path, args.timeout)
            ok = "Nesting too deep" in last
            failed |= not ok
            print(f"{name:22} {len(text) / 1024:8.0f} KiB script {seconds:7.2f} s CPU {mib:8.1f} MiB peak"
                  f"  {'ok' if ok else 'UNEXPECTED: ' + last}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
