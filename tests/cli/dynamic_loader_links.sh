#!/bin/sh
# Usage: dynamic_loader_links.sh NM GAUGE_BENCH GAUGE_HOST
# gauge-bench must not be able to load module code: its dynamic symbols name no dlopen, dlmopen
# or dlsym. gauge-host, which does load modules, must name dlopen, so that a check that reads
# nothing cannot pass.
set -eu
nm_tool=$1 bench=$2 host=$3
loader='^(dlopen|dlmopen|dlsym|dlvsym)(@|$)'
names() { "$nm_tool" -D --undefined-only --format=posix "$1" | cut -d' ' -f1; }
found=$(names "$bench" | grep -E "$loader" || true)
if [ -n "$found" ]; then
  echo "gauge-bench links the dynamic loader: $(echo $found)" >&2
  exit 1
fi
if ! names "$host" | grep -Eq '^dlopen(@|$)'; then
  echo "gauge-host names no dlopen: the check reads no symbols from $host" >&2
  exit 1
fi
echo "gauge-bench names none of dlopen, dlmopen, dlsym, dlvsym; gauge-host names dlopen"
