#!/usr/bin/env bash
# Runs every benchmark; each vault size in its own process so that peak memory is its own.
set -euo pipefail
bin="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "== key import (fast unlock) =="
"$bin/bench_unlock"
echo "== password list (display and filter) =="
"$bin/bench_views" 2>/dev/null
echo "== vault core =="
"$bin/bench_vault" --make-keys "$work"
for n in 1000 10000 100000; do
  "$bin/bench_vault" "$work" "$n"
done
echo "== window start to the shown list (key check, then Read) =="
printf "%8s | %14s | %14s | %16s | %12s | %9s\n" entries "key check ms" "read+list ms" "total ms" "cpu ms" "peak MiB"
for n in 10000 100000; do
  "$bin/bench_window" "$work" "$n" 2>/dev/null
done
