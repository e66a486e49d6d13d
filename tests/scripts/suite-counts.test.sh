#!/usr/bin/env bash
# What scripts/suite-counts.mjs reads from a real CTest JUnit report: a passing, a failing and a
# skipped test (skipped as GoogleTest skips, its reason after "Skipped"), a test that does not
# exist and a run without tests; how a runner's exit code counts when its report has no failure.
# The counts file holds the counts, the skips and then the failures.
# shellcheck source=tests/scripts/check.sh
. "$(dirname "$0")/check.sh"
suite_node

counts() { # kind, report, more arguments...: the counts file's lines, then "exit <code>"
  local code=0
  node "$root/scripts/suite-counts.mjs" "$@" --counts-to "$work/counts" >"$work/out" 2>&1 || code=$?
  cat "$work/counts" 2>/dev/null
  echo "exit $code"
}

mkdir -p "$work/project"
cat >"$work/project/CMakeLists.txt" <<'EOF_CMAKE'
cmake_minimum_required(VERSION 3.25)
project(counts NONE)
enable_testing()
add_test(NAME Disk.Passes COMMAND sh -c "echo written")
add_test(NAME Disk.Fails COMMAND sh -c "echo 'not written'; exit 1")
add_test(NAME Disk.Skips COMMAND sh -c "echo 'files_test.cpp:12: Skipped'; echo 'FullDisk: cannot mount a tmpfs <here> & there'; echo '[  SKIPPED ] Disk.Skips (0 ms)'")
add_test(NAME Disk.Missing COMMAND no-such-program-here)
set_tests_properties(Disk.Skips PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
EOF_CMAKE
cmake -S "$work/project" -B "$work/build" >/dev/null 2>&1
code=0
(cd "$work/build" && ctest --output-junit "$work/ctest.xml" >/dev/null 2>&1) || code=$?
got=$(counts junit "$work/ctest.xml" --exit-code "$code")
want="1 2 1
Disk.Skips: FullDisk: cannot mount a tmpfs <here> & there
Disk.Fails
Disk.Missing (Unable to find executable)
exit 1"
check_same "ctest: passed, failed, skipped with its reason, then the failures" "$want" "$got"
check "ctest: the failures are named" grep -q 'failed: Disk.Missing' "$work/out"

mkdir -p "$work/empty"
echo 'cmake_minimum_required(VERSION 3.25)
project(none NONE)
enable_testing()' >"$work/empty/CMakeLists.txt"
cmake -S "$work/empty" -B "$work/empty-build" >/dev/null 2>&1
(cd "$work/empty-build" && ctest --output-junit "$work/none.xml" >/dev/null 2>&1)
got=$(counts junit "$work/none.xml")
check_same "ctest: a run without tests fails" "0 1 0
no test ran
exit 1" "$got"

got=$(counts junit "$work/absent.xml")
check_same "a missing report fails" "0 1 0
no report at $work/absent.xml
exit 1" "$got"

# A report with only passing tests from a runner that exited non-zero.
(cd "$work/build" && ctest -R Disk.Passes --output-junit "$work/passing.xml" >/dev/null 2>&1)
got=$(counts junit "$work/passing.xml" --exit-code 8)
check_same "a runner's non-zero exit fails a report without failures" "1 1 0
the runner exited with 8 and no failure in its report
exit 1" "$got"

checks_end suite-counts
