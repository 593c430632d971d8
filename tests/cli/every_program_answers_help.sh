#!/usr/bin/env bash
# Every program and script a user may run answers --help (exit 0, its usage on standard output) and
# refuses an option it lacks with exit 2 and a message on standard error that names the option.
#   every_program_answers_help.sh PROGRAM...   (a program's words may include its arguments,
#   e.g. "gauge-bench render", given as one argument)
set -uo pipefail

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failures=0
for program in "$@"; do
  read -r -a words <<<"$program"
  "${words[@]}" --help >"$scratch/out" 2>"$scratch/err"
  status=$?
  if [ "$status" -ne 0 ]; then
    echo "FAIL: $program --help exits $status (stderr: $(head -c 300 "$scratch/err"))"
    failures=$((failures + 1))
  elif [ ! -s "$scratch/out" ]; then
    echo "FAIL: $program --help prints nothing on standard output"
    failures=$((failures + 1))
  fi
  "${words[@]}" --no-such-option >"$scratch/out" 2>"$scratch/err" </dev/null
  status=$?
  if [ "$status" -ne 2 ]; then
    echo "FAIL: $program --no-such-option exits $status, not 2 (stderr: $(head -c 300 "$scratch/err"))"
    failures=$((failures + 1))
  elif ! grep -q -- "--no-such-option" "$scratch/err"; then
    echo "FAIL: $program --no-such-option does not name the option on standard error: $(head -c 300 "$scratch/err")"
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] && echo "every program answers --help and refuses a bad option with exit 2 ($# programs)"
exit $((failures > 0))
