#!/usr/bin/env bash
# The verdict of scripts/node-suite.sh (the end-to-end suite's runner) on small test files run
# by the real node test runner, under every Node the project may run with: each system Node in
# the pages' range and the pinned one in .node/ when it is installed (Node 20 and 22 report an
# empty or failed file differently). A hook that throws, a cancelled suite, a failing test, a
# file that does not load, one killed by a signal and a file without tests (alone or among
# others) fail the run whatever node's exit code; a skip is counted and named with its reason.
# Each file is given once by its absolute path and once by a path from the folder node runs in,
# as Node 22 names a file by the path it was given.
# shellcheck source=tests/scripts/check.sh
. "$(dirname "$0")/check.sh"
suite_node

# Every Node on the machine (one per program, whatever its links) that the pages' range admits.
nodes=()
declare -A seen=()
while IFS= read -r program; do
  [[ -n $program ]] || continue
  real=$(readlink -f "$program")
  [[ -z ${seen[$real]:-} ]] || continue
  seen[$real]=1
  version=$(_kelvara_node_version "$real")
  if [[ -z $version ]] || ! kelvara_node_missed "$version" >/dev/null; then
    echo "  (left out: $program, Node ${version:-that does not run}, outside the pages' range)"
    continue
  fi
  nodes+=("$real")
done < <(
  type -P -a node
  [[ ! -x $kelvara_node_dir/bin/node ]] || echo "$kelvara_node_dir/bin/node"
)
check "a Node in the pages' range is on the machine" test ${#nodes[@]} -gt 0
for program in "${nodes[@]}"; do echo "  with $program (Node $(_kelvara_node_version "$program"))"; done

# Writes the case's test file from standard input, runs it under each Node, and checks the exit
# code, the counts line and that the output names what it must.
verdict() { # name, expected exit code, expected counts, text the output must hold
  local name=$1 want_code=$2 want_counts=$3 want_text=$4 dir="$work/$1" program version how out code counts
  mkdir -p "$dir"
  cat >"$dir/case.test.mjs"
  for program in "${nodes[@]}"; do
    version=$(_kelvara_node_version "$program")
    for how in absolute relative; do
      rm -f "$dir/counts"
      code=0
      if [[ $how == absolute ]]; then
        out=$(PATH="${program%/*}:$PATH" KELVARA_SUITE_COUNTS="$dir/counts" \
          "$root/scripts/node-suite.sh" "$name" "$dir/case.test.mjs" 2>&1) || code=$?
      else
        out=$(cd "$dir" && PATH="${program%/*}:$PATH" KELVARA_SUITE_COUNTS="$dir/counts" \
          "$root/scripts/node-suite.sh" "$name" ./case.test.mjs 2>&1) || code=$?
      fi
      counts=$(head -n 1 "$dir/counts" 2>/dev/null)
      if [[ $code != "$want_code" || $counts != "$want_counts" || $out != *"$want_text"* ]]; then
        echo "  Node $version, $name ($how path): exit $code (want $want_code), counts '$counts' (want '$want_counts')"
        echo "$out" | tail -n 15 | sed 's/^/    /'
      fi
      check "Node $version, $name ($how path)" test "$code" = "$want_code" -a "$counts" = "$want_counts" -a "${out/*"$want_text"*/found}" = found
    done
  done
}

verdict passing 0 "2 0 0" "passing: 2 passed, 0 failed, 0 skipped" <<'EOF_TEST'
import { describe, it } from 'node:test';
describe('a suite', () => {
  it('one', () => {});
  it('two', async () => {});
});
EOF_TEST

# The after hook of a suite that cleans up late, as an end-to-end suite does.
verdict after-hook 1 "1 1 0" "a hook of" <<'EOF_TEST'
import { after, describe, it } from 'node:test';
describe('cleans up', () => {
  after(async () => {
    await new Promise((r) => setTimeout(r, 20));
    throw new Error('ENOTEMPTY: directory not empty');
  });
  it('works', () => {});
});
describe('the next suite', () => {});
EOF_TEST

verdict before-hook 1 "0 3 0" "a hook of" <<'EOF_TEST'
import { before, describe, it } from 'node:test';
describe('cannot start', () => {
  before(() => { throw new Error('no program'); });
  it('one', () => {});
  it('two', () => {});
});
EOF_TEST

verdict failing-test 1 "1 1 0" "failed: " <<'EOF_TEST'
import assert from 'node:assert/strict';
import { it } from 'node:test';
it('passes', () => {});
it('fails', () => assert.equal(1, 2));
EOF_TEST

verdict top-level-hook 1 "1 1 0" "top cleanup" <<'EOF_TEST'
import { after, it } from 'node:test';
after(() => { throw new Error('top cleanup'); });
it('passes', () => {});
EOF_TEST

verdict not-loading 1 "0 1 0" "failed: " <<'EOF_TEST'
import { it } from 'node:test';
throw new Error('the harness is missing');
EOF_TEST

verdict killed 1 "0 1 0" "killed by SIGSEGV" <<'EOF_TEST'
import { it } from 'node:test';
it('the program dies', () => { process.kill(process.pid, 'SIGSEGV'); });
EOF_TEST

verdict no-test 1 "0 1 0" "no test ran" <<'EOF_TEST'
// nothing here
EOF_TEST

verdict skipped 0 "1 0 1" "needs a window manager: skipped, no window manager here" <<'EOF_TEST'
import { it } from 'node:test';
it('runs', () => {});
it('needs a window manager', (t) => t.skip('no window manager here'));
EOF_TEST

# Several files, one of them empty (as an end-to-end file emptied by mistake): the run fails and
# names that file, under each Node.
mkdir -p "$work/several"
printf '%s\n' "import { it } from 'node:test';" "it('runs', () => {});" >"$work/several/full.test.mjs"
echo '// emptied' >"$work/several/emptied.test.mjs"
for program in "${nodes[@]}"; do
  version=$(_kelvara_node_version "$program")
  code=0
  out=$(cd "$work/several" && PATH="${program%/*}:$PATH" KELVARA_SUITE_COUNTS="$work/several/counts" \
    "$root/scripts/node-suite.sh" several ./full.test.mjs "$work/several/emptied.test.mjs" 2>&1) || code=$?
  check_same "Node $version, an emptied file among several: exit, counts and the failure named" \
    "1|1 1 0|$work/several/emptied.test.mjs: no test ran" \
    "$code|$(head -n 1 "$work/several/counts")|$(tail -n 1 "$work/several/counts")"
  [[ $out == *"failed: $work/several/emptied.test.mjs: no test ran"* ]] || echo "$out" | tail -n 8 | sed 's/^/    /'
done

checks_end node-suite
