#!/usr/bin/env bash
# The page build's up-to-date check of scripts/page-inputs.sh on a small web folder of its own:
# a first build, an unchanged tree, a touched file, a changed, added or removed file, changed
# configuration and missing built pages.
# shellcheck source=tests/scripts/check.sh
. "$(dirname "$0")/check.sh"
. "$root/scripts/page-inputs.sh"

web="$work/web"
build="$work/build"
mkdir -p "$web/src/lib" "$web/static" "$build"
for f in package.json package-lock.json svelte.config.js vite.config.ts tsconfig.json; do echo "$f" >"$web/$f"; done
echo 'a' >"$web/src/a.ts"
echo 'b' >"$web/src/lib/b.ts"
echo 'icon' >"$web/static/icon.png"

# What the check says, as "current" or "build"; a "build" is done and recorded, as build.sh does.
builds=0
state() {
  if kelvara_pages_current "$web" "$build"; then
    echo current
  else
    mkdir -p "$web/build"
    echo page >"$web/build/index.html"
    kelvara_pages_record "$build"
    builds=$((builds + 1))
    echo build
  fi
}
# Runs a change in the web folder, then the check twice: the second must find the pages current.
after() { # name, expected first answer, change command...
  local name=$1 want=$2 got again
  shift 2
  "$@"
  got=$(state)
  [[ $got == build ]] && { mkdir -p "$web/build" && echo page >"$web/build/index.html"; }
  again=$(state)
  check "$name: $want" test "$got" = "$want"
  check "$name: current afterwards" test "$again" = current
}

after "first check" build true
after "nothing changed" current true
touch_later() { touch -d '+1 minute' "$@"; }
after "a source touched, its content the same" current touch_later "$web/src/a.ts"
check "a touched source leaves the listing noted again" grep -q "src/a.ts" "$build/pages-listing"
after "a source changed, size and time kept" build bash -c 'cp -p "$1" "$1.keep"; echo z >"$1"; touch -r "$1.keep" "$1"; rm "$1.keep"' _ "$web/src/a.ts"
after "a source changed" build bash -c 'echo changed >"$1"' _ "$web/src/a.ts"
after "a source added" build bash -c 'echo c >"$1"' _ "$web/src/lib/c.ts"
after "a source removed" build rm "$web/src/lib/c.ts"
after "a static file changed" build bash -c 'echo icon2 >"$1"' _ "$web/static/icon.png"
after "the lockfile changed" build bash -c 'echo more >>"$1"' _ "$web/package-lock.json"
after "the built pages removed" build rm -r "$web/build"
# The inputs noted are those of the check before the build: a change during it is seen next.
echo before >"$web/src/lib/b.ts"
kelvara_pages_current "$web" "$build"
check "a change before the build is seen" test $? = 1
echo during >"$web/src/lib/b.ts"
touch_later "$web/src/lib/b.ts"
kelvara_pages_record "$build"
check "a change during the build is built at the next check" test "$(state)" = build

checks_end page-inputs
