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
echo "== the read after the key import, as the window reads: both timed in one process, the read's"
echo "   share of the key import, and the peak memory from the read's start (median of 3 reads) =="
"$bin/bench_vault" --read-header
for n in 10000 100000; do
  "$bin/bench_vault" --read "$work" "$n"
done
echo "== start to the listed vault: tessarin-cli ls (process start, key import, read, printed)"
echo "   beside the window (construction, key import, its start-up read, list shown); runs taken in turns,"
echo "   median of 3 each =="
cli="$bin/../src/cli/tessarin-cli"
printf "%8s | %12s | %12s | %12s | %12s | %15s | %16s | %7s\n" entries "ls wall ms" \
  "ls user ms" "ls system ms" "ls peak MiB" "window total ms" "window peak MiB" "ls/win"
for n in 100000; do
  for run in 1 2 3; do
    /usr/bin/time -f "%e %U %S %M" -o "$work/time-$run" \
      "$cli" ls --vault "$work/bench-$n.tsp" --private-key "$work/bench.tskey" --stdin \
      <<< "" > /dev/null
    cat "$work/time-$run" >> "$work/ls-$n"
    # entries | key import | read+list | total | cpu | peak
    "$bin/bench_window" "$work" "$n" 2>/dev/null | awk -F'|' '{ print $4 + 0, $6 + 0 }' \
      >> "$work/window-$n"
  done
  ls_line=$(sort -n "$work/ls-$n" | sed -n 2p)
  window_line=$(sort -n "$work/window-$n" | sed -n 2p)
  echo "$ls_line $window_line" | awk -v n="$n" '{ printf "%8d | %12.0f | %12.0f | %12.0f | %12.1f | %15.0f | %16.1f | %7.2f\n",
    n, $1*1000, $2*1000, $3*1000, $4/1024, $5, $6, ($5 > 0 ? $1*1000/$5 : 0) }'
done
echo "== tessarin-cli import into an empty vault (rows enabled or disabled), wall time =="
printf "%8s | %10s | %12s\n" rows status "wall ms"
for n in 2000 4000; do
  for status in True False; do
    awk -v n="$n" -v s="$status" 'BEGIN { print "account,password,purpose,status";
      for (i = 1; i <= n; i++) printf "user%d,pw%d,site%d,%s\n", i, i, i, s }' > "$work/rows.csv"
    rm -f "$work/import.tsp"
    "$cli" create --vault "$work/import.tsp" --public-key "$work/bench.tspem" > /dev/null
    /usr/bin/time -f "%e" -o "$work/time-import" "$cli" import --csv "$work/rows.csv" \
      --vault "$work/import.tsp" --private-key "$work/bench.tskey" \
      --public-key "$work/bench.tspem" --stdin <<< "" > /dev/null
    awk -v n="$n" -v s="$([ "$status" = True ] && echo enabled || echo disabled)" \
      '{ printf "%8d | %10s | %12.0f\n", n, s, $1*1000 }' "$work/time-import"
  done
done
echo "== window start to the shown list (the key's import, then the read the window makes at start-up) =="
printf "%8s | %14s | %14s | %16s | %12s | %9s\n" entries "key import ms" "read+list ms" "total ms" "cpu ms" "peak MiB"
for n in 10000 100000; do
  "$bin/bench_window" "$work" "$n" 2>/dev/null
done
echo "== password health check after the unlock, median of 3; breach list search =="
printf "%8s | %12s | %8s | %8s | %8s | %8s\n" entries "analyze ms" "cpu ms" weak reused groups
"$bin/bench_health" "$work" 100000
echo "== one entry changed in the window: from the click to the list showing it, median of 5 =="
printf "%8s | %22s | %26s\n" entries "add to shown ms" "disable to shown ms"
for n in 10000 100000; do
  "$bin/bench_window" "$work" "$n" --changes 2>/dev/null
done
echo "== earlier versions and merging: a write without and with the version kept (median of 5,"
echo "   alternating), and a merge of two copies in memory after their unlocks (half of it new) =="
"$bin/bench_history" --header
for n in 10000 100000; do
  "$bin/bench_history" "$work" "$n"
done
