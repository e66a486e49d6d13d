#!/usr/bin/env bash
# What scripts/install-deps.sh asks of dpkg, apt and npm on a second run, on a copy of the scripts
# with fake tools: nothing when nothing changed, and the install of what is missing when the
# package list, dpkg's record of what is installed or the pages' lockfile changed.
# shellcheck source=tests/scripts/check.sh
. "$(dirname "$0")/check.sh"

copy="$work/root"
mkdir -p "$copy/scripts" "$copy/deps" "$copy/web" "$work/bin"
cp "$root/scripts/install-deps.sh" "$root/scripts/node-env.sh" "$copy/scripts/"
printf '# build tools\npkg-a\n\npkg-b\n' >"$copy/deps/debian-packages.txt"
printf '{\n  "name": "pages",\n  "lockfileVersion": 3,\n  "packages": {}\n}\n' >"$copy/web/package-lock.json"
status="$work/dpkg-status"
installed="$work/installed"
calls="$work/calls"
printf 'pkg-a\n' >"$installed"
: >"$status"

# The fakes note each call in $calls; dpkg-query answers from $installed, apt-get's install adds
# to it and writes dpkg's record, as the real ones do.
cat >"$work/bin/dpkg-query" <<'FAKE'
#!/bin/bash
echo "dpkg-query" >>"$FAKE_CALLS"
for arg in "$@"; do
  if grep -qxF "$arg" "$FAKE_INSTALLED"; then printf '%s\tinstall ok installed\n' "$arg"; fi
done
FAKE
cat >"$work/bin/apt-get" <<'FAKE'
#!/bin/bash
args=()
while (($#)); do
  case $1 in
    -o) shift ;;
    -*) ;;
    *) args+=("$1") ;;
  esac
  shift
done
echo "apt-get ${args[*]}" >>"$FAKE_CALLS"
# The status lines of $FAKE_APT_STEPS on apt's status descriptor, a "sleep N" line pausing.
if [[ ${args[0]} == install && -n ${FAKE_APT_STEPS:-} ]]; then
  while IFS= read -r step; do
    if [[ $step == sleep* ]]; then sleep "${step#sleep }"; else echo "$step" >&3; fi
  done <"$FAKE_APT_STEPS"
fi
if [[ ${args[0]} == install ]]; then
  printf '%s\n' "${args[@]:1}" >>"$FAKE_INSTALLED"
  # A second back: the file times' ticks are coarse, and a real install ends well before the
  # script notes its check.
  echo written >>"$FAKE_STATUS"
  touch -d '-1 second' "$FAKE_STATUS"
fi
FAKE
cat >"$work/bin/npm" <<'FAKE'
#!/bin/bash
echo "npm $1" >>"$FAKE_CALLS"
mkdir -p node_modules
FAKE
cat >"$work/bin/node" <<'FAKE'
#!/bin/bash
echo v20.20.2
FAKE
printf '#!/bin/bash\nexec "$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin"/*

# One run; prints the calls it made, one a line ("" for none).
run() {
  : >"$calls"
  FAKE_CALLS=$calls FAKE_INSTALLED=$installed FAKE_STATUS=$status KELVARA_DPKG_STATUS=$status \
    PATH="$work/bin:$PATH" "$copy/scripts/install-deps.sh" >"$work/out" 2>&1 || echo "failed: $(cat "$work/out")"
  cat "$calls"
}
older() { touch -d '-2 hours' "$@"; }
# The last check an hour ago, after the list and dpkg's record were last written; then the change
# (now), a run with the calls wanted, and a second run that must find nothing to do.
after() { # name, calls wanted, change command...
  local name=$1 want=$2
  shift 2
  older "$copy/deps/debian-packages.txt" "$status"
  [[ -f $copy/build/debian-packages-checked ]] && touch -d '-1 hour' "$copy/build/debian-packages-checked"
  "$@"
  check_same "$name" "$want" "$(run)"
  check_same "$name: nothing to do afterwards" "" "$(run)"
}

after "first run" $'dpkg-query\napt-get update\napt-get install pkg-b\nnpm ci' true
check "the lockfile installed is noted" cmp -s "$copy/web/package-lock.json" "$copy/web/node_modules/.kelvara-lock"
after "nothing changed" "" true
after "a package removed" $'dpkg-query\napt-get update\napt-get install pkg-a' \
  bash -c 'grep -vx pkg-a "$1" >"$1.new"; mv "$1.new" "$1"; echo removed >>"$2"' _ "$installed" "$status"
after "another package installed, ours all there" "dpkg-query" bash -c 'echo written >>"$1"' _ "$status"
after "a package added to the list" $'dpkg-query\napt-get update\napt-get install pkg-c' \
  bash -c 'echo pkg-c >>"$1"' _ "$copy/deps/debian-packages.txt"
after "the lockfile changed" "npm ci" bash -c 'echo " " >>"$1"' _ "$copy/web/package-lock.json"
after "the lockfile changed, its time set back" "npm ci" \
  bash -c 'cp -p "$1" "$1.keep"; sed -i s/pages/kelvara/ "$1"; touch -r "$1.keep" "$1"; rm "$1.keep"' _ "$copy/web/package-lock.json"
after "the installed packages removed" "npm ci" rm -r "$copy/web/node_modules"

# What apt's unpacking says: the first status line of a stage, the first of each further tenth,
# and one whenever the set time (here 2 s, else 30 s) has passed since the last line shown,
# though the tenth is the same. The lines that come together are within one second.
older "$copy/deps/debian-packages.txt" "$status"
touch -d '-1 hour' "$copy/build/debian-packages-checked"
echo pkg-d >>"$copy/deps/debian-packages.txt"
printf '%s\n' 'pmstatus:pkg-d:0:Preparing pkg-d' 'pmstatus:pkg-d:2:Unpacking pkg-d' 'sleep 2.5' \
  'pmstatus:pkg-d:4:Still unpacking pkg-d' 'pmstatus:pkg-d:6:Preparing to configure pkg-d' \
  'pmstatus:pkg-e:60:Setting up pkg-e' 'pmstatus:pkg-e:62:Setting up pkg-e more' >"$work/apt-steps"
(export FAKE_APT_STEPS="$work/apt-steps" KELVARA_APT_PROGRESS_EVERY=2 && run >/dev/null)
check_same "apt's unpacking: a line each tenth and after the set time" \
  "  apt, unpacking and setting up: 0% (Preparing pkg-d)
  apt, unpacking and setting up: 4% (Still unpacking pkg-d)
  apt, unpacking and setting up: 60% (Setting up pkg-e)" "$(grep '^  apt, ' "$work/out")"

# scripts/start.sh goes on with the Node chosen here: the build finds it first on PATH and is not
# told again which it is; the program gets the start's arguments. The system's Node (20.20.2) is
# too old for this lockfile, so the one in .node/ is chosen.
start="$work/start"
mkdir -p "$start/scripts" "$start/deps" "$start/web/node_modules" "$start/.node/bin" "$start/build"
cp "$root/scripts/install-deps.sh" "$root/scripts/node-env.sh" "$root/scripts/start.sh" "$start/scripts/"
echo pkg-a >"$start/deps/debian-packages.txt"
printf '{\n  "packages": {\n    "": {\n      "engines": {\n        "node": ">=22"\n      }\n    }\n  }\n}\n' >"$start/web/package-lock.json"
cp "$start/web/package-lock.json" "$start/web/node_modules/.kelvara-lock"
printf '#!/bin/bash\necho v22.12.0\n' >"$start/.node/bin/node"
printf '#!/bin/bash\necho "build $* with $(command -v node), told ${KELVARA_NODE_SAID:+so}"\n' >"$start/scripts/build.sh"
printf '#!/bin/bash\necho "program $*"\n' >"$start/build/kelvara"
chmod +x "$start/.node/bin/node" "$start/scripts/build.sh" "$start/build/kelvara"
: >"$calls"
got=$(FAKE_CALLS=$calls FAKE_INSTALLED=$installed FAKE_STATUS=$status KELVARA_DPKG_STATUS=$status \
  PATH="$work/bin:$PATH" "$start/scripts/start.sh" --automation 2>&1)
check_same "start: the Node said once, the build and the program run with it" \
  "Using Node 22.12.0 ($start/.node/bin/node): the system's Node 20.20.2 is outside >=22 (web/package.json)
build kelvara quorsix with $start/.node/bin/node, told so
program --automation" "$got"

checks_end install-deps
