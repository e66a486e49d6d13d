#!/usr/bin/env bash
# Installs what is missing, builds the program and the engines (no tests, no benchmarks), and
# starts Kelvara.
set -euo pipefail
# The script's folder without a dirname process: each process counts on a busy machine.
here=${0%/*}
[[ $here != "$0" ]] || here=.
root=$(cd "$here/.." && pwd)
# Sourced rather than run: the Node it chooses (and has said) stays on PATH for the build, which
# then need not choose again.
. "$root/scripts/install-deps.sh"
"$root/scripts/build.sh" kelvara quorsix
exec "$root/build/kelvara" "$@"
