# The shell suites' checks: `check name command...` counts the command's success, names a
# failure, and `checks_end suite` prints the counts and fails when any check failed.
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
checks_end() {
  echo "$1: $passed passed, $failed failed"
  [[ $failed -eq 0 ]]
}
