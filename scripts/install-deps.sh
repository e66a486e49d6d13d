#!/usr/bin/env bash
# Installs what Kelvara needs on a Debian 12 machine, skipping what is already there:
# the Debian packages of deps/debian-packages.txt, Node.js and npm when they are missing, a Node
# in .node/ when the system's is outside the range the pages' packages need (node-env.sh), and
# the pages' npm packages (npm ci) when the lockfile changed since the last install. When
# another install holds the package manager's lock, this one waits for it.
set -euo pipefail
# The script's folder without a dirname process: each process counts on a busy machine.
here=${0%/*}
[[ $here != "$0" ]] || here=.
root=$(cd "$here/.." && pwd)

sudo_cmd=()
[ "$EUID" -eq 0 ] || sudo_cmd=(sudo)

# Every package was there at the last check, and neither the list nor dpkg's record of what is
# installed has changed since: nothing to ask dpkg (a start with everything installed stays quick).
debian_stamp="$root/build/debian-packages-checked"
if [[ $debian_stamp -nt $root/deps/debian-packages.txt && $debian_stamp -nt /var/lib/dpkg/status ]] &&
  command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then
  debian_current=1
else
  debian_current=0
fi

if ((debian_current == 0)); then
  mapfile -t wanted < <(grep -vE '^\s*(#|$)' "$root/deps/debian-packages.txt")
  # Debian's Node may be too old for the pages; it is still what installs a newer one into .node/.
  command -v node >/dev/null 2>&1 || wanted+=(nodejs)
  command -v npm >/dev/null 2>&1 || wanted+=(npm)
  # One query for all of them: a start with everything installed stays quick.
  mapfile -t installed < <(dpkg-query -W -f='${Package}\t${Status}\n' "${wanted[@]}" 2>/dev/null |
    awk -F'\t' '$2 == "install ok installed" { print $1 }')
  missing=()
  for pkg in "${wanted[@]}"; do
    [[ " ${installed[*]} " == *" ${pkg%%:*} "* ]] || missing+=("$pkg")
  done

  # Runs an apt-get command, waiting while another install holds the lock (apt waits on the
  # dpkg lock by itself; the package lists' lock is retried here).
  apt_get() {
    local output attempt
    for attempt in $(seq 120); do
      if output=$(DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 "$@" 2>&1); then
        return 0
      fi
      if grep -qE 'Could not get lock|Unable to lock|is another process using it' <<<"$output"; then
        [ "$attempt" -eq 1 ] && echo "Waiting for another package install to finish"
        sleep 5
      else
        echo "$output" >&2
        return 1
      fi
    done
    echo "$output" >&2
    return 1
  }

  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing Debian packages: ${missing[*]}"
    apt_get update -qq
    apt_get install -y -qq "${missing[@]}"
  fi
  [[ -d $root/build ]] || mkdir -p "$root/build"
  : >"$debian_stamp"
fi

. "$root/scripts/node-env.sh"
kelvara_node_use install

stamp="$root/web/node_modules/.kelvara-lock"
if [ ! -f "$stamp" ] || ! cmp -s "$root/web/package-lock.json" "$stamp"; then
  echo "Installing the pages' npm packages"
  (cd "$root/web" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$root/web/package-lock.json" "$stamp"
fi
