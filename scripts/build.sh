#!/usr/bin/env bash
# Builds the pages and the native side into build/: every target, or only those named
#   scripts/build.sh [target...]
# The page build is skipped when its inputs are the same as at the last page build
# (scripts/page-inputs.sh).
set -euo pipefail
# The script's folder without a dirname process: each process counts on a busy machine.
here=${0%/*}
[[ $here != "$0" ]] || here=.
root=$(cd "$here/.." && pwd)
build="$root/build"
build_type=${KELVARA_BUILD_TYPE:-RelWithDebInfo}

[[ -d $build ]] || mkdir -p "$build"
. "$root/scripts/page-inputs.sh"
# A line every 30 s through a step that may be silent for minutes on a busy machine.
. "$root/scripts/heartbeat.sh"
if ! kelvara_pages_current "$root/web" "$build"; then
  . "$root/scripts/node-env.sh"
  kelvara_node_use
  echo "Building the pages"
  kelvara_heartbeat "page build" bash -c 'cd "$1/web" && npx svelte-kit sync && npm run --silent build' _ "$root"
  kelvara_pages_record "$build"
fi

# Configured once per build type; after that the build itself notices changed CMake files.
if [ ! -f "$build/build.ninja" ] ||
  ! grep -qx "CMAKE_BUILD_TYPE:STRING=$build_type" "$build/CMakeCache.txt" 2>/dev/null; then
  echo "Configuring the native build ($build_type) in $build"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" >/dev/null
fi
# Ninja straight away: one process less on every start. It numbers each step it runs; one step
# (a large file, the program's link) may take minutes.
# KELVARA_JOBS bounds its parallel steps on a shared machine.
echo "Building the native side: ${*:-every target}"
kelvara_heartbeat "native build" ninja -C "$build" ${KELVARA_JOBS:+-j"$KELVARA_JOBS"} "$@"
