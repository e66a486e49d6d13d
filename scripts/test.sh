#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test suite: the install scripts' suite, the
# native code's formatting, the native suites (CTest), the pages' formatting and lint, the pages'
# suites (Vitest) and the end-to-end suite of the real program under Xvfb.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
# install-deps.sh has said which Node the pages' steps run with.
. "$root/scripts/node-env.sh"
kelvara_node_use quiet
"$root/scripts/build.sh"

status=0
echo "== install scripts"
"$root/tests/scripts/node-env.test.sh" || status=1
"$root/tests/scripts/page-inputs.test.sh" || status=1

echo "== native formatting"
"$root/scripts/format-native.sh" --check || status=1

echo "== native suites"
(cd "$root/build" && ctest --output-on-failure --parallel "$(nproc)") || status=1

echo "== page formatting and lint"
(cd "$root/web" && npx prettier --check . && npx eslint .) || status=1

echo "== page types"
(cd "$root/web" && npx svelte-check --tsconfig ./tsconfig.json --threshold error) || status=1

echo "== page suites"
(cd "$root/web" && npx vitest run) || status=1

if [ -x "$root/tests/e2e/run.sh" ]; then
  echo "== end-to-end suite"
  "$root/tests/e2e/run.sh" || status=1
fi
exit $status
