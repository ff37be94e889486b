#!/usr/bin/env bash
# Runs every fuzz target for a bounded time on a copy of its seed corpus; prints executions.
set -uo pipefail
bin="$1"
seconds="${2:-60}"
here="$(cd "$(dirname "$0")" && pwd)"
status=0
for target in "$bin"/fuzz_*; do
  [ -f "$target" ] && [ -x "$target" ] || continue
  name=$(basename "$target")
  work=$(mktemp -d)
  cp -r "$here/corpus/${name#fuzz_}/." "$work/" 2>/dev/null || true
  log="$work.log"
  "$target" "$work" -max_total_time="$seconds" -rss_limit_mb=4096 -timeout=120 -print_final_stats=1 > "$log" 2>&1
  rc=$?
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
  echo "$name: ${runs:-?} executions, exit $rc"
  if [ $rc -ne 0 ]; then status=1; tail -40 "$log"; fi
  rm -rf "$work" "$log"
done
exit $status
