#!/usr/bin/env bash
# Runs node's test runner on the test files given, one file at a time, and judges the run by
# what its report says rather than by node's exit code alone: a run fails when any test, suite
# or hook reports "not ok" (Node 22 exits 0 when only a suite's after hook threw), when node
# exits non-zero, or when no test ran, in all or in one of the files. Prints node's own report,
# then each failure and skip and "NAME: N passed, N failed, N skipped".
#   scripts/node-suite.sh NAME FILE...
# KELVARA_SUITE_COUNTS names a file that gets "passed failed skipped", the skips and the failures.
set -uo pipefail
here=${0%/*}
[[ $here != "$0" ]] || here=.
name=$1
shift
if (($# == 0)); then
  echo "error: $name: no test files" >&2
  exit 1
fi
tap=$(mktemp)
trap 'rm -f "$tap"' EXIT
status=0
node --test --test-concurrency=1 --test-reporter=spec --test-reporter-destination=stdout \
  --test-reporter=tap --test-reporter-destination="$tap" "$@" || status=$?
# The files given, by which the counting knows each file's own line in the report.
given=()
for file in "$@"; do given+=(--file "$file"); done
node "$here/suite-counts.mjs" tap "$tap" --name "$name" --exit-code "$status" "${given[@]}" \
  ${KELVARA_SUITE_COUNTS:+--counts-to "$KELVARA_SUITE_COUNTS"}
