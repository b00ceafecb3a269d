#!/usr/bin/env bash
# Runs vantle_host on a script with a fresh persistent directory and compares
# its output with the expected lines. Page messages keep their order and so
# do all other lines, but the two streams interleave with timing, so each is
# compared on its own: the expected file lists the "$page" lines first.
#   run_script.sh HOST SCRIPT EXPECTED EXIT_CODE [HOST ARGUMENTS...]
set -u
host="$1" script="$2" expected="$3" want_code="$4"
shift 4
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/persistent"
cd "$work"
"$host" --persistent-dir "$work/persistent" --script "$script" --settle-ms 50 --timeout 60 "$@" \
  > output.jsonl 2> stderr.txt
code=$?
{ grep '^{"\$page"' output.jsonl; grep -v '^{"\$page"' output.jsonl; } > actual.jsonl
status=0
if [ "$code" -ne "$want_code" ]; then
  echo "exit code $code, expected $want_code"; status=1
fi
if ! diff -u "$expected" actual.jsonl; then status=1; fi
if [ "$status" -ne 0 ]; then echo "--- stderr:"; cat stderr.txt; fi
exit "$status"
