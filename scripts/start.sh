#!/usr/bin/env bash
# Installs what is missing, builds the program and the engines (no tests, no benchmarks), and
# starts Kelvara.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
# install-deps.sh has said which Node the page build runs with.
. "$root/scripts/node-env.sh"
kelvara_node_use quiet
"$root/scripts/build.sh" kelvara quorsix
exec "$root/build/kelvara" "$@"
