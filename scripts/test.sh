#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test suite: the install scripts' suite, the
# native code's formatting, the native suites (CTest), the pages' formatting and lint, the pages'
# suites (Vitest) and the end-to-end suite of the real program under Xvfb. A suite whose runner
# is missing fails the run. Ends with one line per suite (its passed, failed and skipped cases),
# every skipped case with its reason, and the totals.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
# install-deps.sh has said which Node the pages' steps run with.
. "$root/scripts/node-env.sh"
kelvara_node_use quiet
"$root/scripts/build.sh"

reports=$(mktemp -d)
trap 'rm -rf "$reports"' EXIT
counts="$root/scripts/suite-counts.mjs"
status=0
summary=()
skips=()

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
# skips); a suite that wrote none failed before it could count.
record_counts() {
  local name=$1 file=$2 passed failed skipped line
  if [[ ! -s $file ]] || ! read -r passed failed skipped <"$file"; then
    record "$name" 0 1 0
    return
  fi
  record "$name" "$passed" "$failed" "$skipped"
  while IFS= read -r line; do skips+=("  $name: $line"); done < <(tail -n +2 "$file")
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
for suite in "${script_suites[@]}"; do
  name="install scripts, $(basename "$suite" .test.sh)"
  present "$name" "$suite" || continue
  code=0
  "$suite" | tee "$reports/script.out" || code=$?
  # Each ends with "<name>: N passed, N failed" (tests/scripts/check.sh).
  if line=$(grep -E '^[^ ]+: [0-9]+ passed, [0-9]+ failed$' "$reports/script.out" | tail -n 1); then
    read -r passed failed < <(sed -E 's/^[^ ]+: ([0-9]+) passed, ([0-9]+) failed$/\1 \2/' <<<"$line")
    ((code == 0 || failed > 0)) || failed=1
    record "$name" "$passed" "$failed" 0
  else
    record "$name" 0 1 0
  fi
done

echo "== native formatting"
check_suite "native formatting" "$root/scripts/format-native.sh" --check

echo "== native suites"
code=0
(cd "$root/build" && ctest --output-on-failure --parallel "$(nproc)" --output-junit "$reports/ctest.xml") || code=$?
node "$counts" junit "$reports/ctest.xml" --name "native suites" --exit-code "$code" \
  --counts-to "$reports/native.counts" || true
record_counts "native suites (CTest)" "$reports/native.counts"

echo "== page formatting and lint"
check_suite "page formatting" bash -c 'cd "$1/web" && npx prettier --check .' _ "$root"
check_suite "page lint" bash -c 'cd "$1/web" && npx eslint .' _ "$root"

echo "== page types"
check_suite "page types" bash -c 'cd "$1/web" && npx svelte-check --tsconfig ./tsconfig.json --threshold error' _ "$root"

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

echo "== summary"
printf '%s\n' "${summary[@]}"
if ((${#skips[@]})); then
  echo "skipped:"
  printf '%s\n' "${skips[@]}"
fi
total_passed=0 total_failed=0 total_skipped=0
for line in "${summary[@]}"; do
  read -r p f s < <(sed -E 's/.* ([0-9]+) passed, ([0-9]+) failed, ([0-9]+) skipped$/\1 \2 \3/' <<<"$line")
  total_passed=$((total_passed + p)) total_failed=$((total_failed + f)) total_skipped=$((total_skipped + s))
done
echo "total: $total_passed passed, $total_failed failed, $total_skipped skipped"
exit $status
