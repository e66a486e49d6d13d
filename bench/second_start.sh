#!/usr/bin/env bash
# Second-start benchmark: scripts/start.sh with nothing changed since the last start, from the
# script's start to the page's first answered command and to its first painted frame, beside the
# program started straight away (build/kelvara) in the same rounds, so that the scripts' share
# shows. The script's clock before each start goes to the program's start-up probe
# (KELVARA_STARTUP_PROBE, as in bench/startup.sh), which counts from it and ends the program once
# it has both. Nothing is built here: the bench stops unless this checkout's program is newer than
# its native sources, its pages are those of their inputs and the installed packages were checked
# (all told without writing), so that no start builds or installs into the checkout and none times
# that (what remains is CMake's re-check of its globbed folders, which each start notes in ninja's
# log); the one warm-up start is the program's, with its home in a temporary folder. The starts
# take turns, the first of each round moving on by one. Prints each run, the medians and the load.
# Further start scripts (such as an older checkout's scripts/start.sh) are measured in the same
# rounds.
#   bench/second_start.sh [runs] [start script...]      (needs Xvfb; starts its own display)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-10}
shift || true
scripts=("$root/scripts/start.sh" "$@")
if [ -z "${DISPLAY:-}" ]; then exec xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" "$0" "$runs" "${scripts[@]:1}"; fi
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

# One start of the program or script named; prints "answer paint" in ms from its start.
start() {
  local out answer="" paint=""
  out=$(HOME=$home KELVARA_STARTUP_PROBE=${EPOCHREALTIME/./} timeout 300 "$1" 2>/dev/null) || true
  if [[ $out =~ first\ answer\ after\ ([0-9.]+)\ ms ]]; then answer=${BASH_REMATCH[1]}; fi
  if [[ $out =~ first\ paint\ after\ ([0-9.]+)\ ms ]]; then paint=${BASH_REMATCH[1]}; fi
  if [[ -z $answer || -z $paint ]]; then
    echo "error: $1 reported no first answer or no first paint" >&2
    return 1
  fi
  echo "$answer $paint"
}
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

# Out of date, a start would build into the checkout: the bench says so and builds nothing.
stale=""
if [[ ! -x $root/build/kelvara ]]; then
  stale="no build/kelvara"
else
  newer=$(find "$root/src" "$root/CMakeLists.txt" -newer "$root/build/kelvara" -type f -print -quit 2>/dev/null || true)
  [[ -z $newer ]] || stale="$newer is newer than build/kelvara"
  . "$root/scripts/page-inputs.sh"
  listed=$(_kelvara_pages_listing "$root/web")
  _kelvara_pages_read stored "$root/build/pages-listing"
  [[ -f $root/web/build/index.html && $stored == "$listed" ]] || stale="${stale:+$stale; }the pages' inputs changed since the last page build"
  # As scripts/install-deps.sh tells it: otherwise the start asks dpkg again and writes its stamp.
  stamp=$root/build/debian-packages-checked
  [[ $stamp -nt $root/deps/debian-packages.txt && $stamp -nt ${KELVARA_DPKG_STATUS:-/var/lib/dpkg/status} ]] ||
    stale="${stale:+$stale; }the installed packages were not checked since they last changed"
fi
if [[ -n $stale ]]; then
  echo "error: the build is out of date ($stale); run scripts/install-deps.sh and scripts/build.sh kelvara quorsix first" >&2
  exit 1
fi

starts=("${scripts[@]}" "$root/build/kelvara")
count=${#starts[@]}
start "$root/build/kelvara" >/dev/null
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
declare -A answers paints
for round in $(seq "$runs"); do
  for ((i = 0; i < count; i++)); do
    s=${starts[(round + i) % count]}
    read -r answer paint <<<"$(start "$s")"
    answers[$s]+="$answer "
    paints[$s]+="$paint "
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "runs: $runs"
m() { tr ' ' '\n' <<<"$1" | grep . | median; }
program_answer=$(m "${answers[$root/build/kelvara]}")
for s in "${starts[@]}"; do
  echo "$s"
  echo "  to the first answer (ms): ${answers[$s]}"
  echo "  to the first paint (ms): ${paints[$s]}"
done
for s in "${scripts[@]}"; do
  a=$(m "${answers[$s]}")
  echo "second start, nothing changed ($s to first answered command): median $a ms (target at most 3000); the scripts' share $(awk -v a="$a" -v p="$program_answer" 'BEGIN { printf "%.1f", a - p }') ms"
  echo "second start, nothing changed ($s to first painted frame): median $(m "${paints[$s]}") ms"
done
echo "program alone ($root/build/kelvara): median $program_answer ms to the first answer, $(m "${paints[$root/build/kelvara]}") ms to the first paint"
