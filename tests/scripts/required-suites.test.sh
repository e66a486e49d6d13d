#!/usr/bin/env bash
# The test command's check of the suites that must run (scripts/required-suites.mjs over
# tests/required-suites.txt), on a small tree of its own with a real CTest run: a deleted layer
# folder, a layer whose program ran no test, a missing end-to-end file, an emptied script suite
# and a page suite missing or without cases each fail the check by name; a suite that is there
# but not listed is named and fails nothing. Then the test command on a tree of fakes: its
# summary fails with those names.
# shellcheck source=tests/scripts/check.sh
. "$(dirname "$0")/check.sh"
suite_node

# The tree as it should be: two layers, two script suites, two end-to-end files, two page suites.
base="$work/base"
mkdir -p "$base"/tests/native/{alpha,beta,support} "$base"/tests/scripts "$base"/tests/e2e "$base"/web/src/lib "$base"/web/tests
touch "$base"/tests/native/alpha/alpha_test.cpp "$base"/tests/native/beta/beta_test.cpp
touch "$base"/tests/scripts/{one,two}.test.sh "$base"/tests/e2e/{first,second}.test.mjs
touch "$base"/web/src/lib/plot.test.ts "$base"/web/tests/flow.test.ts
cat >"$base/tests/required-suites.txt" <<'EOF_LIST'
# as the project's list
native alpha
native beta
script one
script two
e2e first.test.mjs
e2e second.test.mjs
pages src/lib/plot.test.ts
pages tests/flow.test.ts
EOF_LIST

# A CTest project whose tests run each layer's program, as gtest_discover_tests makes them.
# Its JUnit report and test list are the reports of the check.
ctest_reports() { # folder for the reports, layers whose programs have tests...
  local out=$1 layer
  shift
  mkdir -p "$out/project"
  {
    echo 'cmake_minimum_required(VERSION 3.25)'
    echo 'project(layers NONE)'
    echo 'enable_testing()'
    for layer in "$@"; do
      printf '%s\n' '#!/bin/sh' 'echo "[  PASSED  ] 1 test."' >"$out/project/kelvara_tests_$layer"
      chmod +x "$out/project/kelvara_tests_$layer"
      echo "add_test(NAME ${layer^}.Works COMMAND \${CMAKE_CURRENT_SOURCE_DIR}/kelvara_tests_$layer)"
      echo "add_test(NAME ${layer^}.AlsoWorks COMMAND \${CMAKE_CURRENT_SOURCE_DIR}/kelvara_tests_$layer)"
    done
    echo 'add_test(NAME Contract.Checked COMMAND sh -c true)'
  } >"$out/project/CMakeLists.txt"
  cmake -S "$out/project" -B "$out/build" >/dev/null 2>&1
  (cd "$out/build" && ctest --show-only=json-v1 >"$out/ctest-tests.json" 2>/dev/null)
  (cd "$out/build" && ctest --output-junit "$out/ctest.xml" >/dev/null 2>&1)
}
ctest_reports "$work/all" alpha beta
ctest_reports "$work/no-beta" alpha

# Vitest's JSON report, as its reporter writes the part that is read: each file and its cases.
vitest_report() { # tree, then "path:cases" for each file
  local tree=$1 item first=1
  shift
  printf '{"numTotalTests":0,"testResults":['
  for item in "$@"; do
    ((first)) || printf ','
    first=0
    printf '{"name":"%s","status":"passed","assertionResults":[' "$tree/web/${item%:*}"
    for ((i = 0; i < ${item##*:}; i++)); do
      ((i == 0)) || printf ','
      printf '{"title":"case %d","fullName":"case %d","status":"passed"}' "$i" "$i"
    done
    printf ']}'
  done
  printf ']}\n'
}

# Makes a copy of the tree, changes it with the command given, and runs the check over it with
# the CTest reports named and each script suite's counts ("passed failed").
check_case() { # name, want exit, text the output must hold, ctest reports, script counts, pages, command...
  local name=$1 want_code=$2 want_text=$3 ctest=$4 scripts=$5 pages=$6 tree="$work/case-$RANDOM$RANDOM" code=0 out s
  shift 6
  cp -r "$base" "$tree"
  (cd "$tree" && "$@")
  mkdir -p "$tree/counts"
  for s in $scripts; do echo "${s#*:}" | tr , ' ' >"$tree/counts/${s%%:*}.counts"; done
  # shellcheck disable=SC2086
  vitest_report "$tree" $pages >"$tree/vitest.json"
  out=$(node "$root/scripts/required-suites.mjs" "$tree/tests/required-suites.txt" --root "$tree" \
    ${ctest:+--ctest-tests "$work/$ctest/ctest-tests.json" --ctest-junit "$work/$ctest/ctest.xml"} \
    --vitest "$tree/vitest.json" --script-counts "$tree/counts" --counts-to "$tree/required.counts" 2>&1) || code=$?
  if [[ $code != "$want_code" || $out != *"$want_text"* ]]; then
    echo "  $name: exit $code (want $want_code); the output, which must hold '$want_text':"
    echo "$out" | sed 's/^/    /'
  fi
  check "$name" test "$code" = "$want_code" -a "${out/*"$want_text"*/found}" = found
}

ran="one:3,0 two:1,0"
pages="src/lib/plot.test.ts:2 tests/flow.test.ts:1"
check_case "all there and run" 0 "required suites: 8 passed, 0 failed, 0 skipped" all "$ran" "$pages" true
check_case "a layer's folder deleted" 1 "failed: the native suite tests/native/beta/ is missing" no-beta "$ran" "$pages" \
  rm -r tests/native/beta
check_case "a layer whose program ran no test" 1 "failed: the native suite tests/native/beta/ (kelvara_tests_beta) ran no test" \
  no-beta "$ran" "$pages" true
check_case "no CTest report" 1 "failed: the native suite tests/native/alpha/: no CTest report" "" "$ran" "$pages" true
check_case "an end-to-end file missing" 1 "failed: the end-to-end file tests/e2e/second.test.mjs is missing" all "$ran" "$pages" \
  rm tests/e2e/second.test.mjs
check_case "a script suite emptied" 1 "failed: the script suite tests/scripts/two.test.sh ran no check" all "one:3,0 two:0,0" "$pages" true
check_case "a script suite deleted" 1 "failed: the script suite tests/scripts/one.test.sh is missing" all "two:1,0" "$pages" \
  rm tests/scripts/one.test.sh
check_case "a script suite that gave no counts" 1 "failed: the script suite tests/scripts/one.test.sh gave no counts" all "two:1,0" "$pages" true
check_case "a page suite missing" 1 "failed: the page suite web/tests/flow.test.ts is missing" all "$ran" "src/lib/plot.test.ts:2" \
  rm web/tests/flow.test.ts
check_case "a page suite without cases" 1 "failed: the page suite web/tests/flow.test.ts ran no test" all "$ran" \
  "src/lib/plot.test.ts:2 tests/flow.test.ts:0" true
check_case "a suite not listed is named and fails nothing" 0 'note: "e2e third.test.mjs" runs but is not in tests/required-suites.txt' \
  all "$ran" "$pages" touch tests/e2e/third.test.mjs

# The counts file, as the test command's summary reads it: the counts, then each failure.
tree="$work/counts-file"
cp -r "$base" "$tree"
rm -r "$tree/tests/native/beta" "$tree/tests/e2e/first.test.mjs"
mkdir -p "$tree/counts"
echo "1 0" >"$tree/counts/one.counts"
echo "0 0" >"$tree/counts/two.counts"
vitest_report "$tree" src/lib/plot.test.ts:1 tests/flow.test.ts:1 >"$tree/vitest.json"
node "$root/scripts/required-suites.mjs" "$tree/tests/required-suites.txt" --root "$tree" \
  --ctest-tests "$work/no-beta/ctest-tests.json" --ctest-junit "$work/no-beta/ctest.xml" --vitest "$tree/vitest.json" \
  --script-counts "$tree/counts" --counts-to "$tree/required.counts" >/dev/null
check_same "the counts file names each failed suite" "5 3 0
the native suite tests/native/beta/ is missing
the script suite tests/scripts/two.test.sh ran no check
the end-to-end file tests/e2e/first.test.mjs is missing" "$(cat "$tree/required.counts")"

# The project's own list names every suite that is there.
code=0
out=$(node "$root/scripts/required-suites.mjs" "$root/tests/required-suites.txt" --root "$root" 2>&1) || code=$?
check_same "the project's list leaves no suite out" "" "$(grep 'note:' <<<"$out")"

# The test command itself on a tree of its own, with fakes for what installs, builds and runs
# the suites: its summary fails naming a required suite that is missing or ran no case, and a
# script suite that checked nothing, while the summary lines keep their form.
tree="$work/command"
mkdir -p "$tree"/scripts "$tree"/tests/{native/alpha,native/support,scripts,e2e} "$tree"/web/src "$tree"/build "$work/fakes"
cp "$root"/scripts/{test.sh,node-env.sh,heartbeat.sh,suite-counts.mjs,required-suites.mjs} "$tree/scripts/"
cp "$root/web/package-lock.json" "$tree/web/"
for step in install-deps build format-native; do printf '#!/bin/bash\n' >"$tree/scripts/$step.sh"; done
touch "$tree/tests/native/alpha/alpha_test.cpp" "$tree/tests/e2e/first.test.mjs" "$tree/web/src/plot.test.ts"
printf '%s\n' '#!/bin/bash' '. "$(dirname "$0")/check.sh"' 'check "works" true' 'checks_end one' >"$tree/tests/scripts/one.test.sh"
printf '%s\n' '#!/bin/bash' '. "$(dirname "$0")/check.sh"' 'checks_end emptied' >"$tree/tests/scripts/emptied.test.sh"
cp "$root/tests/scripts/check.sh" "$tree/tests/scripts/"
printf '%s\n' '#!/bin/bash' 'printf "3 0 0\n" >"$KELVARA_SUITE_COUNTS"' >"$tree/tests/e2e/run.sh"
printf '%s\n' native\ alpha native\ beta script\ one script\ emptied e2e\ first.test.mjs e2e\ second.test.mjs \
  pages\ src/plot.test.ts >"$tree/tests/required-suites.txt"
chmod +x "$tree"/scripts/*.sh "$tree"/tests/scripts/*.sh "$tree/tests/e2e/run.sh"
# ctest: one passing test of alpha's program; npx: the page checks pass, Vitest runs one case.
cat >"$work/fakes/ctest" <<'FAKE'
#!/bin/bash
if [[ $1 == --show-only=json-v1 ]]; then
  echo '{"tests":[{"name":"Alpha.Works","command":["/b/tests/kelvara_tests_alpha"]}]}'
  exit 0
fi
while (($#)); do [[ $1 == --output-junit ]] && junit=$2; shift; done
echo '<testsuite><testcase name="Alpha.Works" classname="Alpha.Works" time="0" status="run"></testcase></testsuite>' >"$junit"
FAKE
cat >"$work/fakes/npx" <<'FAKE'
#!/bin/bash
[[ $1 == vitest ]] || exit 0
for arg; do [[ $arg == --outputFile.json=* ]] && out=${arg#*=}; done
printf '{"testResults":[{"name":"%s","status":"passed","assertionResults":[{"fullName":"draws","status":"passed"}]}]}\n' "$PWD/src/plot.test.ts" >"$out"
FAKE
chmod +x "$work/fakes"/*
code=0
out=$(PATH="$work/fakes:$PATH" "$tree/scripts/test.sh" 2>&1) || code=$?
summary=$(sed -n '/^== summary$/,$p' <<<"$out")
check_same "the test command: it fails" 1 "$code"
check_same "the test command: the summary's lines" "== summary
  install scripts, emptied:            0 passed, 1 failed, 0 skipped
  install scripts, one:                1 passed, 0 failed, 0 skipped
  native formatting:                   1 passed, 0 failed, 0 skipped
  native suites (CTest):               1 passed, 0 failed, 0 skipped
  page formatting:                     1 passed, 0 failed, 0 skipped
  page lint:                           1 passed, 0 failed, 0 skipped
  page types:                          1 passed, 0 failed, 0 skipped
  page suites (Vitest):                1 passed, 0 failed, 0 skipped
  end-to-end:                          3 passed, 0 failed, 0 skipped
  required suites:                     0 passed, 3 failed, 0 skipped
failed:
  required suites: the native suite tests/native/beta/ is missing
  required suites: the script suite tests/scripts/emptied.test.sh ran no check
  required suites: the end-to-end file tests/e2e/second.test.mjs is missing
total: 10 passed, 4 failed, 0 skipped" "$summary"

checks_end required-suites
