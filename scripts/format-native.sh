#!/usr/bin/env bash
# Formats the native code with clang-format (.clang-format at the root), or with --check only
# lists the files that differ from it and fails when there are any.
#   scripts/format-native.sh [--check]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
command -v clang-format >/dev/null || { echo "clang-format is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
mapfile -d '' files < <(find src engine tools tests/native bench fuzz -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
if [ "${1:-}" = "--check" ]; then
  # One run over every file; each difference is reported as "<file>:<line>:<column>: error: ...".
  mapfile -t unformatted < <(clang-format --dry-run --Werror "${files[@]}" 2>&1 |
    sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*/\1/p' | sort -u)
  if [ ${#unformatted[@]} -gt 0 ]; then
    echo "Not formatted as .clang-format asks (scripts/format-native.sh formats them):"
    printf '  %s\n' "${unformatted[@]}"
    exit 1
  fi
else
  clang-format -i "${files[@]}"
fi
