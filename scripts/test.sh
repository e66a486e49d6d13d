#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test suite: the install scripts' suite, the
# native code's formatting, the native suites (CTest), the pages' formatting and lint, the pages'
# suites (Vitest) and the end-to-end suite of the real program under Xvfb. A suite whose runner
# is missing fails the run, and so does one of tests/required-suites.txt that is missing or ran
# no case. Ends with one line per suite (its passed, failed and skipped cases), every skipped
# case with its reason, every failure the counting named, and the totals.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
# install-deps.sh has said which Node the pages' steps run with.
. "$root/scripts/node-env.sh"
kelvara_node_use quiet
# A line every 30 s through the steps that say nothing while they work (eslint, svelte-check).
. "$root/scripts/heartbeat.sh"
"$root/scripts/build.sh"

reports=$(mktemp -d)
trap 'rm -rf "$reports"' EXIT
counts="$root/scripts/suite-counts.mjs"
status=0
summary=()
skips=()
failures=()

# Notes a suite's counts: name, passed, failed, skipped.
record() {
  summary+=("$(printf '  %-32s %5d passed, %d failed, %d skipped' "$1:" "$2" "$3" "$4")")
  ((${3} == 0)) || status=1
}
# A suite that is one check: it passes when the command does.
check_suite() {
  local name=$1
  shift
  if "$@"; then record "$name" 1 0 0; else record "$name" 0 1 0; fi
}
# Notes the counts that scripts/suite-counts.mjs wrote ("passed failed skipped", then the
# skips, then the failures); a suite that wrote none failed before it could count.
record_counts() {
  local name=$1 file=$2 passed failed skipped line n=0
  if [[ ! -s $file ]] || ! read -r passed failed skipped <"$file"; then
    record "$name" 0 1 0
    return
  fi
  record "$name" "$passed" "$failed" "$skipped"
  while IFS= read -r line; do
    if ((n++ < skipped)); then skips+=("  $name: $line"); else failures+=("  $name: $line"); fi
  done < <(tail -n +2 "$file")
}
# A suite's runner that is missing is a failure, said as such.
present() {
  local name=$1 path=$2
  if [[ -x $path ]]; then return 0; fi
  echo "error: $name: $path is missing or not executable, so the suite cannot run" >&2
  record "$name" 0 1 0
  return 1
}

echo "== install scripts"
shopt -s nullglob
script_suites=("$root"/tests/scripts/*.test.sh)
shopt -u nullglob
if ((${#script_suites[@]} == 0)); then
  echo "error: install scripts: no suites (tests/scripts/*.test.sh)" >&2
  record "install scripts" 0 1 0
fi
mkdir -p "$reports/scripts"
for suite in "${script_suites[@]}"; do
  name="install scripts, $(basename "$suite" .test.sh)"
  present "$name" "$suite" || continue
  code=0
  "$suite" | tee "$reports/script.out" || code=$?
  # Each ends with "<name>: N passed, N failed" (tests/scripts/check.sh); one that checked
  # nothing failed, as any suite that ran no case does.
  if line=$(grep -E '^[^ ]+: [0-9]+ passed, [0-9]+ failed$' "$reports/script.out" | tail -n 1); then
    read -r passed failed < <(sed -E 's/^[^ ]+: ([0-9]+) passed, ([0-9]+) failed$/\1 \2/' <<<"$line")
    echo "$passed $failed" >"$reports/scripts/$(basename "$suite" .test.sh).counts"
    ((code == 0 || failed > 0)) || failed=1
    if ((passed + failed == 0)); then
      echo "error: $name: no check ran" >&2
      failed=1
    fi
    record "$name" "$passed" "$failed" 0
  else
    record "$name" 0 1 0
  fi
done

echo "== native formatting"
check_suite "native formatting" "$root/scripts/format-native.sh" --check

echo "== native suites"
code=0
# Which program each test runs, by which the required suites know each layer's cases.
(cd "$root/build" && ctest --show-only=json-v1 >"$reports/ctest-tests.json") || true
(cd "$root/build" && ctest --output-on-failure --parallel "$(nproc)" --output-junit "$reports/ctest.xml") || code=$?
node "$counts" junit "$reports/ctest.xml" --name "native suites" --exit-code "$code" \
  --counts-to "$reports/native.counts" || true
record_counts "native suites (CTest)" "$reports/native.counts"

echo "== page formatting and lint"
check_suite "page formatting" kelvara_heartbeat "page formatting" bash -c 'cd "$1/web" && npx prettier --check .' _ "$root"
check_suite "page lint" kelvara_heartbeat "page lint" bash -c 'cd "$1/web" && npx eslint .' _ "$root"

echo "== page types"
check_suite "page types" kelvara_heartbeat "page types" bash -c 'cd "$1/web" && npx svelte-check --tsconfig ./tsconfig.json --threshold error' _ "$root"

echo "== page suites"
code=0
(cd "$root/web" && npx vitest run --reporter=default --reporter=json --outputFile.json="$reports/vitest.json") || code=$?
node "$counts" vitest "$reports/vitest.json" --name "page suites" --exit-code "$code" \
  --counts-to "$reports/pages.counts" || true
record_counts "page suites (Vitest)" "$reports/pages.counts"

echo "== end-to-end suite"
if present "end-to-end" "$root/tests/e2e/run.sh"; then
  KELVARA_SUITE_COUNTS="$reports/e2e.counts" "$root/tests/e2e/run.sh" || true
  record_counts "end-to-end" "$reports/e2e.counts"
fi

echo "== required suites"
node "$root/scripts/required-suites.mjs" "$root/tests/required-suites.txt" --root "$root" \
  --ctest-tests "$reports/ctest-tests.json" --ctest-junit "$reports/ctest.xml" \
  --vitest "$reports/vitest.json" --script-counts "$reports/scripts" \
  --counts-to "$reports/required.counts" || true
# One check, as formatting and lint are, so that the totals stay counts of cases; each suite
# that failed it is named among the failures.
if read -r _ failed _ <"$reports/required.counts" 2>/dev/null; then
  record "required suites" $((failed == 0)) "$failed" 0
  while IFS= read -r line; do failures+=("  required suites: $line"); done < <(tail -n +2 "$reports/required.counts")
else
  record "required suites" 0 1 0
fi

echo "== summary"
printf '%s\n' "${summary[@]}"
if ((${#skips[@]})); then
  echo "skipped:"
  printf '%s\n' "${skips[@]}"
fi
if ((${#failures[@]})); then
  echo "failed:"
  printf '%s\n' "${failures[@]}"
fi
total_passed=0 total_failed=0 total_skipped=0
for line in "${summary[@]}"; do
  read -r p f s < <(sed -E 's/.* ([0-9]+) passed, ([0-9]+) failed, ([0-9]+) skipped$/\1 \2 \3/' <<<"$line")
  total_passed=$((total_passed + p)) total_failed=$((total_failed + f)) total_skipped=$((total_skipped + s))
done
echo "total: $total_passed passed, $total_failed failed, $total_skipped skipped"
exit $status
