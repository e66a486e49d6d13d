#!/usr/bin/env bash
# Start-up benchmark: from program start to the page's first answered command, for Kelvara
# and for a bare WebKitGTK window that loads one static page and answers one message, in one
# run, alternating. Prints the median of each and their ratio.
#   bench/startup.sh [build folder] [runs]      (needs Xvfb; starts its own display)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${2:-15}
if [ -z "${DISPLAY:-}" ]; then exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$build" "$runs"; fi
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

elapsed_ms() { # runs the command, prints its wall time in ms
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

kelvara=() bare=()
# One warm-up run of each: the first start fills the web view's caches.
HOME=$home KELVARA_STARTUP_PROBE=1 "$build/kelvara" >/dev/null 2>&1
HOME=$home "$build/bench/kelvara_bare_window" >/dev/null 2>&1
for _ in $(seq "$runs"); do
  kelvara+=("$(HOME=$home KELVARA_STARTUP_PROBE=1 elapsed_ms "$build/kelvara")")
  bare+=("$(HOME=$home elapsed_ms "$build/bench/kelvara_bare_window")")
done
k=$(printf '%s\n' "${kelvara[@]}" | median)
b=$(printf '%s\n' "${bare[@]}" | median)
echo "runs: $runs"
echo "kelvara (start to first answered command): median ${k} ms"
echo "bare WebKitGTK window (start to first answered message): median ${b} ms"
awk -v k="$k" -v b="$b" 'BEGIN { printf "ratio: %.2f (target at most 1.30)\n", k / b }'
