#!/usr/bin/env bash
# tools/fuzz refuses a FUZZ_SECONDS or FUZZ_TARGETS it cannot use with exit 2 and a message naming
# the setting, before it builds anything (a fuzz build takes minutes).
#   fuzz_settings_test.sh TOOLS_FUZZ
set -uo pipefail
fuzz="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failures=0
while IFS='|' read -r setting named; do
  env "$setting" timeout 60 "$fuzz" >"$scratch/out" 2>"$scratch/err"
  status=$?
  if [ "$status" -ne 2 ] || [ -s "$scratch/out" ] || ! grep -q -- "$named" "$scratch/err"; then
    echo "FAIL: $setting tools/fuzz exits $status, stdout: $(head -c 200 "$scratch/out"), stderr: $(head -c 300 "$scratch/err")"
    failures=$((failures + 1))
  fi
done <<'CASES'
FUZZ_SECONDS=abc|FUZZ_SECONDS
FUZZ_SECONDS=0|FUZZ_SECONDS
FUZZ_SECONDS=-5|FUZZ_SECONDS
FUZZ_TARGETS=timeline nope|FUZZ_TARGETS names nope
CASES
[ "$failures" -eq 0 ] && echo "tools/fuzz refuses every bad setting before it builds"
exit $((failures > 0))
