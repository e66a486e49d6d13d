#!/usr/bin/env bash
# Builds the pages and the native program into build/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_type=${KELVARA_BUILD_TYPE:-RelWithDebInfo}
if [ -f "$root/web/svelte.config.js" ]; then
  (cd "$root/web" && npx svelte-kit sync && npm run --silent build)
fi
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" >/dev/null
cmake --build "$root/build" --parallel
