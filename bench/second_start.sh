#!/usr/bin/env bash
# Second-start benchmark: scripts/start.sh with nothing changed since the last start, from the
# script's start to the page's first answered command and to its first painted frame. The
# script's clock before each start goes to the program's start-up probe (KELVARA_STARTUP_PROBE,
# as in bench/startup.sh), which counts from it and ends the program once it has both. One
# warm-up start first builds whatever is out of date. Prints each run, the medians and the load.
#   bench/second_start.sh [runs]      (needs Xvfb; starts its own display)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-10}
if [ -z "${DISPLAY:-}" ]; then exec xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" "$0" "$runs"; fi
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

# One start; prints "answer paint" in ms from the script's start.
start() {
  local out answer="" paint=""
  out=$(HOME=$home KELVARA_STARTUP_PROBE=${EPOCHREALTIME/./} timeout 300 "$root/scripts/start.sh" 2>/dev/null) || true
  if [[ $out =~ first\ answer\ after\ ([0-9.]+)\ ms ]]; then answer=${BASH_REMATCH[1]}; fi
  if [[ $out =~ first\ paint\ after\ ([0-9.]+)\ ms ]]; then paint=${BASH_REMATCH[1]}; fi
  if [[ -z $answer || -z $paint ]]; then
    echo "error: the start reported no first answer or no first paint" >&2
    return 1
  fi
  echo "$answer $paint"
}
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

start >/dev/null
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
answers=() paints=()
for _ in $(seq "$runs"); do
  result=$(start)
  read -r answer paint <<<"$result"
  answers+=("$answer")
  paints+=("$paint")
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "runs: $runs"
echo "to the first answer (ms): ${answers[*]}"
echo "to the first paint (ms): ${paints[*]}"
echo "second start, nothing changed (scripts/start.sh to first answered command): median $(printf '%s\n' "${answers[@]}" | median) ms (target at most 3000)"
echo "second start, nothing changed (scripts/start.sh to first painted frame): median $(printf '%s\n' "${paints[@]}" | median) ms"
