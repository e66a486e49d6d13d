#!/usr/bin/env bash
# Installs what is missing, builds, and starts Kelvara.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
if [ -x "$root/build/kelvara" ]; then
  exec "$root/build/kelvara" "$@"
fi
echo "The desktop program is not part of this build yet; the native library and the engine were built."
