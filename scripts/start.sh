#!/usr/bin/env bash
# Installs what is missing, builds the program and the engines (no tests, no benchmarks), and
# starts Kelvara.
set -euo pipefail
# The script's folder without a dirname process: each process counts on a busy machine.
here=${0%/*}
[[ $here != "$0" ]] || here=.
root=$(cd "$here/.." && pwd)
"$root/scripts/install-deps.sh"
# install-deps.sh has said which Node the page build runs with.
. "$root/scripts/node-env.sh"
kelvara_node_use quiet
"$root/scripts/build.sh" kelvara quorsix
exec "$root/build/kelvara" "$@"
