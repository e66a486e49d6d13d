#!/usr/bin/env bash
# Installs what is missing, builds the program and the engines (no tests, no benchmarks), and
# starts Kelvara.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" kelvara quorsix
exec "$root/build/kelvara" "$@"
