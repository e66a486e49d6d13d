#!/usr/bin/env bash
# End-to-end suite: the real program under Xvfb, driven through WebKitWebDriver.
# KELVARA_BUILD_DIR names the build folder that holds the program (default build/).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../scripts/node-env.sh"
kelvara_node_use
# -noreset: by default the X server resets whenever its last client leaves (between two suites,
# or between two xdotool calls), and a client that connects during the reset is refused.
exec xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" node --test --test-concurrency=1 "$here"/*.test.mjs
