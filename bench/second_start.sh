#!/usr/bin/env bash
# Second-start benchmark: scripts/start.sh with nothing changed since the last start, from the
# script's start to the page's first answered command (the program quits there, as in
# bench/startup.sh). One warm-up start first builds whatever is out of date. Prints each run
# and the median.
#   bench/second_start.sh [runs]      (needs Xvfb; starts its own display)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-10}
if [ -z "${DISPLAY:-}" ]; then exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$runs"; fi
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

start() { HOME=$home KELVARA_STARTUP_PROBE=1 "$root/scripts/start.sh" >/dev/null 2>&1; }
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

start
times=()
for _ in $(seq "$runs"); do
  begin=$(date +%s%N)
  start
  end=$(date +%s%N)
  times+=($(((end - begin) / 1000000)))
done
echo "runs: $runs (ms: ${times[*]})"
echo "second start, nothing changed (scripts/start.sh to first answered command): median $(printf '%s\n' "${times[@]}" | median) ms"
