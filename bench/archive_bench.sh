#!/usr/bin/env bash
# Times the project archive export and import against `zip -r -Z bzip2`, `unzip` and 7-Zip's
# zip with bzip2 on eight threads (`7zz a -tzip -mm=BZip2 -mmt=8`, `7zz x`) on the same
# generated project folder (200 MB of text reports and float data by default), in one run; then
# the peak memory of an export of one 1 GB file (sparse, with 1 MB of random data every 32 MB).
#   bench/archive_bench.sh [build folder] [megabytes]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
megabytes=${2:-200}
cli=$build/bench/kelvara_bench_archive_cli
[ -x "$cli" ] || { echo "build $cli first (ninja -C $build kelvara_bench_archive_cli)" >&2; exit 1; }
for tool in zip unzip 7zz /usr/bin/time; do command -v $tool >/dev/null || { echo "needs $tool" >&2; exit 1; }; done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
proj=$work/proj
"$cli" generate "$proj" "$megabytes"
size=$(du -sb "$proj" | cut -f1)

seconds() { # runs the command, prints its wall time in seconds
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l 2>/dev/null || python3 -c "print($end - $start)"
}

runs=()
for run in "$proj"/simulations/Bench/*; do runs+=("$run"); done

export_s=$(seconds "$cli" export "$work/ours.bzip2" "$proj/Bench.kvproj" "${runs[@]}")
zip_s=$(seconds bash -c "cd '$proj' && zip -q -r -Z bzip2 '$work/ref.zip' Bench.kvproj simulations")
import_s=$(seconds "$cli" import "$work/ours.bzip2" "$work/imported")
unzip_s=$(seconds unzip -q "$work/ref.zip" -d "$work/unzipped")
sevenzip_s=$(seconds bash -c "cd '$proj' && 7zz a -tzip -mm=BZip2 -mmt=8 '$work/ref7.zip' Bench.kvproj simulations")
sevenx_s=$(seconds 7zz x -y "-o$work/seven" "$work/ref7.zip")

big=$work/big
mkdir -p "$big/run1"
python3 - "$big/run1/utPelmin-A.dat" <<'PY'
import os, sys
with open(sys.argv[1], "wb") as f:
    f.truncate(1 << 30)
    for at in range(0, 1 << 30, 32 << 20):
        f.seek(at)
        f.write(os.urandom(1 << 20))
PY
peak_kb=$(/usr/bin/time -f %M "$cli" export "$work/big.bzip2" "$big/run1" 2>&1 >/dev/null | tail -1)
# The same export on 1, 2 and 4 compressing threads: the growth per thread is the fixed amount
# that each core adds (its compressor state and the blocks that wait for it).
peaks=()
for workers in 1 2 4; do
  peaks+=("$(KELVARA_BENCH_WORKERS=$workers /usr/bin/time -f %M "$cli" export "$work/big$workers.bzip2" "$big/run1" 2>&1 >/dev/null | tail -1)")
  rm -f "$work/big$workers.bzip2"
done

cmp -s "$proj/simulations/Bench/run1/utPelmin-A.dat" "$work/imported/simulations/Bench/run1/utPelmin-A.dat" ||
  { echo "imported data differs from the source" >&2; exit 1; }

python3 - "$size" "$export_s" "$zip_s" "$import_s" "$unzip_s" "$sevenzip_s" "$sevenx_s" \
  "$(stat -c %s "$work/ours.bzip2")" "$(stat -c %s "$work/ref.zip")" "$peak_kb" "$(nproc)" "${peaks[@]}" <<'PY'
import sys
size, ex, zp, im, uz, sz, sx, ours, ref, peak, cores, p1, p2, p4 = (float(v) for v in sys.argv[1:])
print(f"project folder: {size / 1e6:.1f} MB, {cores:.0f} cores")
print(f"export  {ex:7.2f} s   zip -r -Z bzip2 {zp:7.2f} s   ratio {ex / zp:.3f} (target <= 0.3)")
print(f"                    7zz a (8 threads) {sz:7.2f} s   ratio {ex / sz:.3f} (target <= 1.0)")
print(f"import  {im:7.2f} s   unzip           {uz:7.2f} s   ratio {im / uz:.3f} (target <= 0.5)")
print(f"                    7zz x           {sx:7.2f} s   ratio {im / sx:.3f}")
print(f"archive {ours / 1e6:7.1f} MB  zip's archive {ref / 1e6:7.1f} MB")
print(f"export of one 1 GB file: peak memory {peak / 1024:.0f} MB on {cores:.0f} threads")
print(f"  on 1, 2, 4 threads: {p1 / 1024:.0f}, {p2 / 1024:.0f}, {p4 / 1024:.0f} MB")
per_core = (peak - p2) / (cores - 2) if cores > 2 else p2 - p1
print(f"  per added thread {per_core / 1024:.1f} MB; {cores:.0f} threads minus that: {(peak - cores * per_core) / 1024:.0f} MB")
PY
