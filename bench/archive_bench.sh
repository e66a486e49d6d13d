#!/usr/bin/env bash
# Times the project archive export and import against `zip -r -Z bzip2`, `unzip` and 7-Zip's
# zip with bzip2 on eight threads (`7zz a -tzip -mm=BZip2 -mmt=8`, `7zz x`), on two projects:
# the one-run 101 x 101 x 2,000 project of the results benches (made by the stand-in engine)
# and a project with one 1 GB run (made by the bench's generator). The tools take turns in
# every round (interleaved), over several rounds; every tool unpacks every tool's archive and
# every extracted file is compared with its source. Every measurement starts with the disks
# synced, so that no tool pays for writing out what the one before it left in memory. Prints
# medians, ratios of medians, CPU time per megabyte, peak memory and the load average of each
# round; then the peak memory of exporting and of importing the large run on 1, 2 and 4
# threads, with the amount that each added thread brings (its bzip2 coder and the blocks that
# wait for it) and what is left on all cores without it.
#   bench/archive_bench.sh [build folder] [rounds] [megabytes of the large run]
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
for tool in zip unzip 7zz node /usr/bin/time; do command -v $tool >/dev/null || { echo "needs $tool" >&2; exit 1; }; done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
results=$work/results.tsv
: >"$results"

# The one-run project, as the results benches make it.
if [[ " $projects " == *" one "* ]]; then
  (cd "$root" && node --input-type=module -e "
import { makeLargeRunProject } from './bench/large_run.mjs';
makeLargeRunProject({ base: '$work/one' });") >/dev/null
fi
one_project=$work/one/bench/bench.kvproj
one_run=$work/one/bench/simulations/bench/big
# One run of 1 GB: damped echoes with noise and its text report.
if [[ " $projects " == *" large "* ]]; then "$cli" generate "$work/large" "$megabytes" 1; fi
large_project=$work/large/Bench.kvproj
large_run=$work/large/simulations/Bench/run1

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

# Every file of the run folder and the project file, as the tool extracted them.
check() {
  local project=$1 run=$2 project_copy=$3 run_copy=$4 what=$5
  cmp -s "$project" "$project_copy" || { echo "$what: the project file differs" >&2; exit 1; }
  (cd "$run" && find . -type f) | while read -r f; do
    cmp -s "$run/$f" "$run_copy/$f" || { echo "$what: $f differs" >&2; exit 1; }
  done
}

bench_project() {
  local name=$1 project=$2 run=$3
  local project_name run_name stage=$work/$name-stage
  project_name=$(basename "$project")
  run_name=$(basename "$run")
  # The others' archives hold the same names as ours: the project file and the run folder on top.
  mkdir -p "$stage"
  ln -s "$project" "$stage/$project_name"
  ln -s "$run" "$stage/$run_name"
  for round in $(seq "$rounds"); do
    rm -f "$work/$name".{ours,zip,7z}.zip
    measure "$name export ours" "$cli" export "$work/$name.ours.zip" "$project" "$run"
    measure "$name export zip" bash -c "cd '$stage' && zip -q -r -Z bzip2 '$work/$name.zip.zip' '$project_name' '$run_name'"
    measure "$name export 7zz" bash -c "cd '$stage' && 7zz a -tzip -mm=BZip2 -mmt=8 '$work/$name.7z.zip' '$project_name' '$run_name'"
    echo "$name round $round: export done" >&2
  done
  for round in $(seq "$rounds"); do
    for archive in ours zip 7z; do
      local a=$work/$name.$archive.zip out=$work/out
      rm -rf "$out"
      measure "$name import-$archive ours" "$cli" import "$a" "$out"
      check "$project" "$run" "$out/$project_name" "$out/${run#"$(dirname "$(dirname "$(dirname "$run")")")/"}" "ours on $archive"
      rm -rf "$out"
      measure "$name import-$archive unzip" unzip -q "$a" -d "$out"
      check "$project" "$run" "$out/$project_name" "$out/$run_name" "unzip on $archive"
      rm -rf "$out"
      measure "$name import-$archive 7zz" 7zz x -y "-o$out" "$a"
      check "$project" "$run" "$out/$project_name" "$out/$run_name" "7zz on $archive"
      rm -rf "$out"
    done
    echo "$name round $round: import done" >&2
  done
  du -sb "$run" "$project" | awk '{ s += $1 } END { print s }' >"$work/$name.bytes"
  stat -c %s "$work/$name.ours.zip" "$work/$name.zip.zip" "$work/$name.7z.zip" >"$work/$name.sizes"
}

for name in $projects; do
  case $name in
  one) bench_project one "$one_project" "$one_run" ;;
  large) bench_project large "$large_project" "$large_run" ;;
  *) echo "no project $name" >&2 && exit 1 ;;
  esac
done
if [[ " $projects " == *" large "* ]]; then
  for workers in 1 2 4; do
    KELVARA_BENCH_WORKERS=$workers measure "large export-threads $workers" "$cli" export "$work/threads.zip" "$large_project" "$large_run"
  done
  for workers in 1 2 4; do
    rm -rf "$work/out"
    KELVARA_BENCH_WORKERS=$workers measure "large import-threads $workers" "$cli" import "$work/large.ours.zip" "$work/out"
  done
  rm -rf "$work/out"
fi

python3 - "$results" "$work" "$(nproc)" "$projects" <<'PY'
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
for name, title in (("one", "one-run project 101 x 101 x 2,000"), ("large", "project of one large run")):
    if name not in projects:
        continue
    mb = int(open(f"{work}/{name}.bytes").read()) / 1e6
    ours, zipped, seven = (int(s) / 1e6 for s in open(f"{work}/{name}.sizes").read().split())
    print(f"\n{title}: {mb:.1f} MB; archives: ours {ours:.1f} MB, zip's {zipped:.1f} MB, 7zz's {seven:.1f} MB")
    e = {t: f"{name} export {t}" for t in ("ours", "zip", "7zz")}
    for t, label in e.items():
        print(f"  export {t:5} {med(label):7.2f} s  cpu {med(label, 1):7.2f} s = {1000 * med(label, 1) / mb:6.2f} ms/MB"
              f"  peak {med(label, 2) / 1024:6.0f} MB  load {loads(label)}")
    print(f"  export ratio ours/zip {med(e['ours']) / med(e['zip']):.3f} (target <= 0.3),"
          f" ours/7zz {med(e['ours']) / med(e['7zz']):.3f} (target <= 1.0),"
          f" cpu ours/zip {med(e['ours'], 1) / med(e['zip'], 1):.3f}, cpu ours/7zz {med(e['ours'], 1) / med(e['7zz'], 1):.3f}")
    for archive in ("ours", "zip", "7z"):
        i = {t: f"{name} import-{archive} {t}" for t in ("ours", "unzip", "7zz")}
        for t, label in i.items():
            print(f"  import {archive:4} archive with {t:5} {med(label):7.2f} s  cpu {med(label, 1):7.2f} s"
                  f"  peak {med(label, 2) / 1024:6.0f} MB  load {loads(label)}")
        print(f"  import ratio on {archive} archive: ours/unzip {med(i['ours']) / med(i['unzip']):.3f}"
              f" (target <= 0.5 for the one-run project), ours/7zz {med(i['ours']) / med(i['7zz']):.3f} (target <= 1.0)")
if "large" in projects:
    print()
    for step, all_cores in (("export", "large export ours"), ("import", "large import-ours ours")):
        peaks = [med(f"large {step}-threads {w}", 2) for w in (1, 2, 4)]
        per_thread = (peaks[2] - peaks[1]) / 2
        print(f"{step} of the large run, peak memory on 1, 2, 4 threads: {', '.join(f'{p / 1024:.0f}' for p in peaks)} MB"
              f" (load {'/'.join(loads(f'large {step}-threads {w}') for w in (1, 2, 4))});"
              f" per added thread {per_thread / 1024:.1f} MB; on {cores} threads {med(all_cores, 2) / 1024:.0f} MB,"
              f" less {cores} times that: {(med(all_cores, 2) - int(cores) * per_thread) / 1024:.0f} MB")
PY
