#!/usr/bin/env python3
"""Writes a seed corpus for the differential fuzz target: every string literal of the
script tests and of the compiled-expression tests (adjacent literals joined, escapes
decoded, raw strings as they stand), every demo script and every file of the plain fuzz
corpus, one file each.

usage: extract_seeds.py OUTPUT_DIR   (run from anywhere; paths are taken from this file)
"""
import hashlib
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]

# A raw string, or an ordinary one; comments are skipped so that quotes in them do not count.
TOKEN = re.compile(
    r'//[^\n]*|/\*.*?\*/'
    r'|R"(?P<delim>[^(\s]*)\((?P<raw>.*?)\)(?P=delim)"'
    r'|"(?P<plain>(?:[^"\\\n]|\\.)*)"'
    r"|'(?:[^'\\\n]|\\.)*'",
    re.S)
ESCAPES = {'n': '\n', 't': '\t', 'r': '\r', '0': '\0', '\\': '\\', '"': '"', "'": "'", 'a': '\a',
           'b': '\b', 'f': '\f', 'v': '\v', '?': '?'}


def decode(body):
    out = []
    i = 0
    while i < len(body):
        c = body[i]
        if c != '\\' or i + 1 == len(body):
            out.append(c)
            i += 1
            continue
        e = body[i + 1]
        if e == 'x':
            m = re.match(r'[0-9a-fA-F]+', body[i + 2:])
            out.append(chr(int(m.group(0), 16) & 0xFF) if m else 'x')
            i += 2 + (len(m.group(0)) if m else 0)
        elif e in '01234567':
            m = re.match(r'[0-7]{1,3}', body[i + 1:])
            out.append(chr(int(m.group(0), 8) & 0xFF))
            i += 1 + len(m.group(0))
        else:
            out.append(ESCAPES.get(e, e))
            i += 2
    return ''.join(out)


def literals(text):
    """The string literals of a C++ source, adjacent ones joined."""
    joined = None
    last_end = 0
    for m in TOKEN.finditer(text):
        kind = 'raw' if m.group('raw') is not None else 'plain' if m.group('plain') is not None else None
        if kind is None:
            continue
        value = m.group('raw') if kind == 'raw' else decode(m.group('plain'))
        if joined is not None and text[last_end:m.start()].strip() == '':
            joined += value
        else:
            if joined is not None:
                yield joined
            joined = value
        last_end = m.end()
    if joined is not None:
        yield joined


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = pathlib.Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    seeds = set()
    # The script tests, and the compiled-expression tests, whose scripts aim at the moments
    # the two paths must agree on.
    sources = sorted((ROOT / 'tests' / 'script').glob('*.cpp')) + [ROOT / 'tests' / 'unit' / 'compiled_test.cpp']
    for src in sources:
        for s in literals(src.read_text(encoding='latin-1')):
            if s.strip():
                seeds.add(s.encode('latin-1', 'replace'))
    for pattern in ('tests/demo/*.kro', 'tests/fuzz/corpus/*', 'bench/workloads/*.kro'):
        for f in sorted(ROOT.glob(pattern)):
            if f.is_file():
                seeds.add(f.read_bytes())
    for s in seeds:
        (out / hashlib.sha1(s).hexdigest()).write_bytes(s)
    print(f'{len(seeds)} seeds in {out}')


if __name__ == '__main__':
    main()
