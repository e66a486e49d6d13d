#!/usr/bin/env bash
# The line that scripts/heartbeat.sh says through a silent step: it comes while the step runs,
# between the step's own lines, and not after it; the step's exit status and output come through.
# shellcheck source=tests/scripts/check.sh
. "$(dirname "$0")/check.sh"
# shellcheck source=scripts/heartbeat.sh
. "$root/scripts/heartbeat.sh"

code=0
out=$(KELVARA_HEARTBEAT_EVERY=1 kelvara_heartbeat "page lint" bash -c 'echo first; sleep 3.5; echo last; exit 3') || code=$?
check_same "the step's exit status" 3 "$code"
check_same "the step's own lines, first and last" "first|last" "$(head -n 1 <<<"$out")|$(tail -n 1 <<<"$out")"
beats=$(sed -n '2,$p' <<<"$out" | sed '$d')
check "a line while the step is silent" test -n "$beats"
check_same "each says the step and how long it has run" "" "$(grep -vE '^  page lint: still at it after [0-9]+ s$' <<<"$beats")"

# In this shell, so that what it leaves running would be among its jobs.
code=0
KELVARA_HEARTBEAT_EVERY=20 kelvara_heartbeat "page types" bash -c 'echo done' >"$work/quick" || code=$?
check_same "a quick step: its output alone, status 0" "done 0" "$(cat "$work/quick") $code"
check_same "no timer left running after it" "" "$(jobs -p)"

# A caller's exit trap stays its own: quick steps, whose timers are stopped at once, in shells
# that remove a folder on exit, as the test command does with its reports.
gone=0
for _ in $(seq 30); do
  bash -c 'kept=$(mktemp -d); trap "rm -rf $kept" EXIT; . "$1"; kelvara_heartbeat quick true; [[ -d $kept ]]' \
    _ "$root/scripts/heartbeat.sh" || gone=$((gone + 1))
done
check_same "the caller's folder is there after each of 30 quick steps" 0 "$gone"

# Under errexit, as scripts/build.sh runs it: the script goes on after a step that passed.
got=$(bash -euo pipefail -c '. "$1"; KELVARA_HEARTBEAT_EVERY=20 kelvara_heartbeat build true; echo "went on"' _ "$root/scripts/heartbeat.sh" 2>&1)
check_same "under errexit: the script goes on after the step" "went on" "$got"
code=0
bash -euo pipefail -c '. "$1"; kelvara_heartbeat build bash -c "exit 4"; echo "went on"' _ "$root/scripts/heartbeat.sh" >"$work/errexit" 2>&1 || code=$?
check_same "under errexit: a failed step ends the script with its status" "4 " "$code $(cat "$work/errexit")"

checks_end heartbeat
