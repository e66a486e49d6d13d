#!/usr/bin/env bash
# End-to-end suite: the real program under Xvfb, driven through WebKitWebDriver; every
# *.test.mjs here, one file at a time. Fails when any test, suite or hook fails, whatever
# node's exit code says (scripts/node-suite.sh).
# KELVARA_BUILD_DIR names the build folder that holds the program (default build/);
# KELVARA_SUITE_COUNTS a file that gets the counts, for the test command's summary.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$root/scripts/node-env.sh"
kelvara_node_use
shopt -s nullglob
files=("$here"/*.test.mjs)
if ((${#files[@]} == 0)); then
  echo "error: no end-to-end test files (*.test.mjs) in $here" >&2
  exit 1
fi
# -noreset: by default the X server resets whenever its last client leaves (between two suites,
# or between two xdotool calls), and a client that connects during the reset is refused.
exec xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" "$root/scripts/node-suite.sh" end-to-end "${files[@]}"
