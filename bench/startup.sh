#!/usr/bin/env bash
# Start-up benchmark: from program start to the first painted frame of the first page, for
# Kelvara and for the bare WebKitGTK window (build/bench/kelvara_bare_window, one static page
# with the program's web view settings), in one run, the two taking turns (which one goes first
# alternates from round to round). Prints each run, the medians, their ratio and the load.
#
# Both are measured the same way. The benchmark starts each with KELVARA_STARTUP_PROBE set to
# its clock just before the start (microseconds since the epoch), and each program puts the
# same probe script into its first page (src/shell/gtk/startup_probe_page.h): once the web view
# reports the page's first contentful paint, the first frame with text in it, the script waits
# two animation frames, by which that frame has been handed to the window, and tells the
# program, which prints "first paint after N ms" from the start and quits. Process start, GTK,
# the web context, the web process, the page's scripts, its first layout and its painting are
# all inside the time; what the page loads after its first frame (the 3D view) is not.
#   bench/startup.sh [build folder] [runs]      (needs Xvfb; starts its own display)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${2:-15}
if [ -z "${DISPLAY:-}" ]; then exec xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" "$0" "$build" "$runs"; fi
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

# Starts one program with the probe and prints its time to the first paint in ms.
first_paint() {
  local out
  out=$(HOME=$home KELVARA_STARTUP_PROBE=${EPOCHREALTIME/./} timeout 120 "$1" 2>/dev/null) || true
  if [[ $out =~ first\ paint\ after\ ([0-9.]+)\ ms ]]; then
    echo "${BASH_REMATCH[1]}"
  else
    echo "error: $1 reported no first paint" >&2
    return 1
  fi
}
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

programs=("$build/kelvara" "$build/bench/kelvara_bare_window")
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
# One warm-up run of each: the first start fills the web view's caches.
for program in "${programs[@]}"; do first_paint "$program" >/dev/null; done
kelvara=() bare=()
for round in $(seq "$runs"); do
  if ((round % 2)); then
    kelvara+=("$(first_paint "${programs[0]}")")
    bare+=("$(first_paint "${programs[1]}")")
  else
    bare+=("$(first_paint "${programs[1]}")")
    kelvara+=("$(first_paint "${programs[0]}")")
  fi
done
k=$(printf '%s\n' "${kelvara[@]}" | median)
b=$(printf '%s\n' "${bare[@]}" | median)
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "runs: $runs"
echo "kelvara (ms): ${kelvara[*]}"
echo "bare (ms): ${bare[*]}"
echo "kelvara (start to first painted frame): median ${k} ms"
echo "bare WebKitGTK window (start to first painted frame): median ${b} ms"
awk -v k="$k" -v b="$b" 'BEGIN { printf "ratio: %.2f (target at most 1.10)\n", k / b }'
