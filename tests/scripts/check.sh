# shellcheck shell=bash
# What every shell suite starts with, sourced as its first step (`. "$(dirname "$0")/check.sh"`):
# strict mode, `root` (the repository), `work` (a scratch folder removed on exit), the functions
# of scripts/node-env.sh (a suite that runs node calls `suite_node` first), and the checks:
# `check name command...` counts the command's success and names a failure, `check_same name
# want got` does so for two texts and shows both when they differ, and `checks_end suite` prints
# the counts and fails when any check failed.
set -uo pipefail
root=$(cd "${BASH_SOURCE[0]%/*}/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=scripts/node-env.sh
. "$root/scripts/node-env.sh"

# The Node the pages' steps use, found quietly; without one the suite cannot run.
suite_node() {
  kelvara_node_use quiet || exit 1
}

passed=0
failed=0
check() {
  local name=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "not ok - $name"
  fi
}
check_same() {
  local name=$1 want=$2 got=$3
  [[ $got == "$want" ]] || printf '  %s:\n    got:  %s\n    want: %s\n' "$name" "${got//$'\n'/$'\n          '}" "${want//$'\n'/$'\n          '}"
  check "$name" test "$got" = "$want"
}
checks_end() {
  echo "$1: $passed passed, $failed failed"
  [[ $failed -eq 0 ]]
}
