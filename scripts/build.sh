#!/usr/bin/env bash
# Builds the pages and the native side into build/: every target, or only those named
#   scripts/build.sh [target...]
# The page build is skipped when its inputs are the same as at the last page build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
build_type=${KELVARA_BUILD_TYPE:-RelWithDebInfo}

# The page build's inputs: its sources, static files, configuration and locked packages.
page_inputs() {
  cd "$root/web"
  {
    find src static -type f -print0 | sort -z | xargs -0 sha256sum
    sha256sum package.json package-lock.json svelte.config.js vite.config.ts tsconfig.json
  } | sha256sum | cut -d' ' -f1
}
mkdir -p "$build"
pages_stamp="$build/pages-inputs"
inputs=$(page_inputs)
if [ ! -f "$root/web/build/index.html" ] || [ "$(cat "$pages_stamp" 2>/dev/null)" != "$inputs" ]; then
  . "$root/scripts/node-env.sh"
  kelvara_node_use
  (cd "$root/web" && npx svelte-kit sync && npm run --silent build)
  echo "$inputs" >"$pages_stamp"
fi

# Configured once per build type; after that the build itself notices changed CMake files.
if [ ! -f "$build/build.ninja" ] ||
  ! grep -qx "CMAKE_BUILD_TYPE:STRING=$build_type" "$build/CMakeCache.txt" 2>/dev/null; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" >/dev/null
fi
# Ninja straight away: one process less on every start.
ninja -C "$build" "$@"
