#!/usr/bin/env bash
# Times the project archive export and import against `zip -r -Z bzip2`, `unzip`, 7-Zip's zip
# with bzip2 on all cores (`7zz a -tzip -mm=BZip2 -mmt=<cores>`, `7zz x`) and the parallel
# bzip2 coder lbzip2 on all cores over a tar of the same files (`tar -c | lbzip2 -6 -n <cores>`,
# `lbzip2 -d -n <cores> | tar -x`), on two projects made from the engine's data: the one-run
# 101 x 101 x 2,000 project of the results benches (made by the stand-in engine) and a set of
# about 1 GB, copies of that run. The tools take turns in every round (interleaved), each
# round starting with the next tool, over several rounds; every tool unpacks every zip tool's
# archive and every extracted file is compared with its source. Everything is written in a
# temporary folder, nothing in the checkout. Every measurement starts with the disks
# synced, so that no tool pays for writing out what the one before it left in memory. Prints
# medians, ratios of medians (ours against lbzip2 first), CPU time per megabyte, peak memory
# and the load average of each round; then the peak memory of exporting and of importing the large run on 1, 2 and 4
# threads, with the amount that each added thread brings (its bzip2 coder and the blocks that
# wait for it) and what is left on all cores without it.
#   bench/archive_bench.sh [build folder] [rounds] [megabytes of the large set]
# lbzip2 is the bench's alone (apt-get install lbzip2); no test needs it.
# KELVARA_BENCH_PROJECTS="one large" picks the projects; KELVARA_BENCH_MAX_LOAD=N holds every
# measurement until the load average is below N, for at most KELVARA_BENCH_LOAD_WAIT seconds
# (120 by default).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
rounds=${2:-3}
megabytes=${3:-1000}
projects=${KELVARA_BENCH_PROJECTS:-one large}
max_load=${KELVARA_BENCH_MAX_LOAD:-}
load_wait=${KELVARA_BENCH_LOAD_WAIT:-120}
cli=$build/bench/kelvara_bench_archive_cli
[ -x "$cli" ] || { echo "build $cli first (ninja -C $build kelvara_bench_archive_cli quorsix)" >&2; exit 1; }
[ -x "$build/binaries/Quorsix" ] || { echo "build the stand-in engine first (ninja -C $build quorsix)" >&2; exit 1; }
for tool in zip unzip 7zz lbzip2 tar node bc /usr/bin/time; do
  command -v $tool >/dev/null || { echo "needs $tool (apt-get install ${tool#/usr/bin/})" >&2; exit 1; }
done
cores=$(nproc)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
results=$work/results.tsv
: >"$results"

# The one-run project, as the results benches make it (the large set is made of it too).
(cd "$root" && node --input-type=module -e "
import { makeLargeRunProject } from './bench/large_run.mjs';
makeLargeRunProject({ base: '$work/one' });") >/dev/null
one_project=$work/one/bench/bench.kvproj
one_run=$work/one/bench/simulations/bench/big
# About 1 GB of the engine's data: copies of that run, each a run folder of its own. Every copy
# is compressed and decoded block by block like fresh data of the same kind.
large_project=$work/large/bench.kvproj
large_runs=()
if [[ " $projects " == *" large "* ]]; then
  run_bytes=$(du -sb "$one_run" | cut -f1)
  copies=$(((megabytes * 1000000 + run_bytes - 1) / run_bytes))
  entries=""
  for i in $(seq "$copies"); do
    mkdir -p "$work/large/simulations/bench"
    cp -r "$one_run" "$work/large/simulations/bench/big$i"
    large_runs+=("$work/large/simulations/bench/big$i")
    entries+="${entries:+,}{\"group\":\"\",\"name\":\"big$i\",\"dir\":\"simulations\\\\bench\\\\big$i\"}"
  done
  echo "{\"name\":\"bench\",\"data\":{\"postprocessor\":[$entries]}}" >"$large_project"
fi

# Runs a command, appends "<label> <wall s> <cpu s> <peak KB> <load>" to the results.
measure() {
  local label=$1
  shift
  local load waited=0
  sync
  if [ -n "$max_load" ]; then
    while (($(echo "$(cut -d' ' -f1 /proc/loadavg) >= $max_load" | bc -l) && waited < load_wait)); do
      sleep 5
      waited=$((waited + 5))
    done
  fi
  load=$(cut -d' ' -f1 /proc/loadavg)
  /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$@" >/dev/null 2>"$work/stderr" ||
    { echo "$label failed:" >&2; cat "$work/stderr" >&2; exit 1; }
  read -r wall user sys peak <"$work/time"
  echo "$label $wall $(echo "$user + $sys" | bc -l) $peak $load" >>"$results"
}

# The project file and every file of the run folders, as a tool extracted them: `layout` "top"
# for the run folders at the top of the output folder, "project" for them where the project
# file's entries put them (our import).
check() {
  local out=$1 layout=$2 what=$3 project=$4
  shift 4
  local run copy
  cmp -s "$project" "$out/$(basename "$project")" || { echo "$what: the project file differs" >&2; exit 1; }
  for run in "$@"; do
    if [ "$layout" = top ]; then copy=$out/$(basename "$run"); else copy=$out/${run#"$(dirname "$project")/"}; fi
    (cd "$run" && find . -type f) | while read -r f; do
      cmp -s "$run/$f" "$copy/$f" || { echo "$what: $f of $(basename "$run") differs" >&2; exit 1; }
    done
  done
}

# The tools of one step, in turns: round r starts with the r-th tool.
in_turns() {
  local round=$1
  shift
  local tools=("$@") n=$#
  for k in $(seq 0 $((n - 1))); do echo "${tools[$(((round - 1 + k) % n))]}"; done
}

bench_project() {
  local name=$1 project=$2
  shift 2
  local runs=("$@")
  local project_name stage=$work/$name-stage names=() run
  project_name=$(basename "$project")
  # The others' archives hold the same names as ours: the project file and the run folders on top.
  mkdir -p "$stage"
  ln -s "$project" "$stage/$project_name"
  for run in "${runs[@]}"; do
    ln -s "$run" "$stage/$(basename "$run")"
    names+=("$(basename "$run")")
  done
  local quoted_names
  quoted_names=$(printf "'%s' " "${names[@]}")
  for round in $(seq "$rounds"); do
    rm -f "$work/$name".{ours,zip,7z}.zip "$work/$name.tar.bz2"
    for tool in $(in_turns "$round" ours zip 7zz lbzip2); do
      case $tool in
      ours) measure "$name export ours" "$cli" export "$work/$name.ours.zip" "$project" "${runs[@]}" ;;
      zip) measure "$name export zip" bash -c "cd '$stage' && zip -q -r -Z bzip2 '$work/$name.zip.zip' '$project_name' $quoted_names" ;;
      7zz) measure "$name export 7zz" bash -c "cd '$stage' && 7zz a -tzip -mm=BZip2 -mmt=$cores '$work/$name.7z.zip' '$project_name' $quoted_names" ;;
      lbzip2) measure "$name export lbzip2" bash -c "cd '$stage' && tar -ch '$project_name' $quoted_names | lbzip2 -6 -n $cores >'$work/$name.tar.bz2'" ;;
      esac
    done
    echo "$name round $round: export done" >&2
  done
  local out=$work/out
  for round in $(seq "$rounds"); do
    for archive in ours zip 7z; do
      for tool in $(in_turns "$round" ours unzip 7zz); do
        local a=$work/$name.$archive.zip
        rm -rf "$out"
        case $tool in
        ours)
          measure "$name import-$archive ours" "$cli" import "$a" "$out"
          check "$out" project "ours on $archive" "$project" "${runs[@]}"
          ;;
        unzip)
          measure "$name import-$archive unzip" unzip -q "$a" -d "$out"
          check "$out" top "unzip on $archive" "$project" "${runs[@]}"
          ;;
        7zz)
          measure "$name import-$archive 7zz" 7zz x -y "-o$out" "$a"
          check "$out" top "7zz on $archive" "$project" "${runs[@]}"
          ;;
        esac
      done
    done
    rm -rf "$out"
    mkdir -p "$out"
    measure "$name import-tar lbzip2" bash -c "lbzip2 -d -n $cores <'$work/$name.tar.bz2' | tar -x -C '$out'"
    check "$out" top "lbzip2 on its tar" "$project" "${runs[@]}"
    rm -rf "$out"
    echo "$name round $round: import done" >&2
  done
  du -sbL "$stage" | cut -f1 >"$work/$name.bytes"
  stat -c %s "$work/$name.ours.zip" "$work/$name.zip.zip" "$work/$name.7z.zip" "$work/$name.tar.bz2" >"$work/$name.sizes"
}

for name in $projects; do
  case $name in
  one) bench_project one "$one_project" "$one_run" ;;
  large) bench_project large "$large_project" "${large_runs[@]}" ;;
  *) echo "no project $name" >&2 && exit 1 ;;
  esac
done
if [[ " $projects " == *" large "* ]]; then
  for workers in 1 2 4; do
    KELVARA_BENCH_WORKERS=$workers measure "large export-threads $workers" "$cli" export "$work/threads.zip" "$large_project" "${large_runs[@]}"
  done
  for workers in 1 2 4; do
    rm -rf "$work/out"
    KELVARA_BENCH_WORKERS=$workers measure "large import-threads $workers" "$cli" import "$work/large.ours.zip" "$work/out"
  done
  rm -rf "$work/out"
fi

python3 - "$results" "$work" "$cores" "$projects" <<'PY'
import statistics, sys
results, work, cores, projects = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4].split()
rows = {}
for line in open(results):
    *label, wall, cpu, peak, load = line.split()
    rows.setdefault(" ".join(label), []).append((float(wall), float(cpu), int(peak), float(load)))
def med(label, i=0):
    return statistics.median(r[i] for r in rows[label])
def loads(label):
    return "/".join(f"{r[3]:.0f}" for r in rows[label])
print(f"{cores} cores; medians of {len(next(iter(rows.values())))} interleaved rounds; load average at each round")
for name, title in (("one", "one-run project 101 x 101 x 2,000"), ("large", "about 1 GB of the engine's data")):
    if name not in projects:
        continue
    mb = int(open(f"{work}/{name}.bytes").read()) / 1e6
    ours, zipped, seven, lb = (int(s) / 1e6 for s in open(f"{work}/{name}.sizes").read().split())
    print(f"\n{title}: {mb:.1f} MB; archives: ours {ours:.1f} MB, zip's {zipped:.1f} MB, 7zz's {seven:.1f} MB,"
          f" lbzip2's tar {lb:.1f} MB")
    e = {t: f"{name} export {t}" for t in ("ours", "lbzip2", "7zz", "zip")}
    for t, label in e.items():
        print(f"  export {t:6} {med(label):7.2f} s  cpu {med(label, 1):7.2f} s = {1000 * med(label, 1) / mb:6.2f} ms/MB"
              f"  peak {med(label, 2) / 1024:6.0f} MB  load {loads(label)}")
    print(f"  export ratio ours/lbzip2 {med(e['ours']) / med(e['lbzip2']):.3f} (target <= 1.0),"
          f" ours/7zz {med(e['ours']) / med(e['7zz']):.3f}, ours/zip {med(e['ours']) / med(e['zip']):.3f};"
          f" cpu ours/lbzip2 {med(e['ours'], 1) / med(e['lbzip2'], 1):.3f}")
    lb_import = f"{name} import-tar lbzip2"
    print(f"  import lbzip2 of its tar {med(lb_import):7.2f} s  cpu {med(lb_import, 1):7.2f} s"
          f"  peak {med(lb_import, 2) / 1024:6.0f} MB  load {loads(lb_import)}")
    for archive in ("ours", "zip", "7z"):
        i = {t: f"{name} import-{archive} {t}" for t in ("ours", "unzip", "7zz")}
        for t, label in i.items():
            print(f"  import {archive:4} archive with {t:5} {med(label):7.2f} s  cpu {med(label, 1):7.2f} s"
                  f"  peak {med(label, 2) / 1024:6.0f} MB  load {loads(label)}")
        print(f"  import ratio on {archive} archive: ours/lbzip2 -d {med(i['ours']) / med(lb_import):.3f} (target <= 1.0),"
              f" ours/unzip {med(i['ours']) / med(i['unzip']):.3f}, ours/7zz {med(i['ours']) / med(i['7zz']):.3f}")
if "large" in projects:
    print()
    for step, all_cores in (("export", "large export ours"), ("import", "large import-ours ours")):
        peaks = [med(f"large {step}-threads {w}", 2) for w in (1, 2, 4)]
        per_thread = (peaks[2] - peaks[1]) / 2
        print(f"{step} of the large set, peak memory on 1, 2, 4 threads: {', '.join(f'{p / 1024:.0f}' for p in peaks)} MB"
              f" (load {'/'.join(loads(f'large {step}-threads {w}') for w in (1, 2, 4))});"
              f" per added thread {per_thread / 1024:.1f} MB; on {cores} threads {med(all_cores, 2) / 1024:.0f} MB,"
              f" less {cores} times that: {(med(all_cores, 2) - int(cores) * per_thread) / 1024:.0f} MB")
PY
