#!/bin/sh
# wine_run.sh WINE PROGRAM ARGS... - runs a Windows program under Wine for the tests.
# Wine 8 sometimes crashes itself while a 32-bit process ends: the Unix process dies of
# SIGSEGV (status 139) after the program has finished. A fault of the program itself ends
# in its Windows exception code instead (5 for an access violation), so only status 139 is
# run again, at most twice; the output of the last attempt alone is passed on.
wine=$1
shift
out=$(mktemp) && err=$(mktemp) || exit 1
trap 'rm -f "$out" "$err"' EXIT
attempt=1
while :; do
    "$wine" "$@" >"$out" 2>"$err"
    status=$?
    if [ "$status" -ne 139 ] || [ "$attempt" -ge 3 ]; then
        break
    fi
    echo "wine_run.sh: Wine crashed (SIGSEGV) running $1; running it again" >&2
    attempt=$((attempt + 1))
done
cat "$out"
cat "$err" >&2
exit "$status"
