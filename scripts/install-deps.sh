#!/usr/bin/env bash
# Installs what Kelvara needs on a Debian 12 machine, skipping what is already there:
# the Debian packages of deps/debian-packages.txt, Node.js and npm when they are missing, a Node
# in .node/ when the system's is outside the range the pages' packages need (node-env.sh), and
# the pages' npm packages (npm ci) when the lockfile changed since the last install. When
# another install holds the package manager's lock, this one waits for it.
# scripts/start.sh sources it, so that the Node chosen here is the one it goes on with.
set -euo pipefail
# The script's folder without a dirname process: each process counts on a busy machine.
here=${BASH_SOURCE[0]%/*}
[[ $here != "${BASH_SOURCE[0]}" ]] || here=.
root=$(cd "$here/.." && pwd)

sudo_cmd=()
[ "$EUID" -eq 0 ] || sudo_cmd=(sudo)

# Every package was there at the last check, and neither the list nor dpkg's record of what is
# installed has changed since: nothing to ask dpkg (a start with everything installed stays quick).
# (KELVARA_DPKG_STATUS names another record, for the install scripts' suites.)
debian_stamp="$root/build/debian-packages-checked"
dpkg_status=${KELVARA_DPKG_STATUS:-/var/lib/dpkg/status}
if [[ $debian_stamp -nt $root/deps/debian-packages.txt && $debian_stamp -nt $dpkg_status ]] &&
  command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then
  debian_current=1
else
  debian_current=0
fi

# awk that takes each line as it comes: mawk (Debian's awk) otherwise reads a pipe a buffer at a
# time, and says what apt or npm is at only when kilobytes of output have piled up. Asked only
# when something is installed.
line_awk() {
  if [[ -z ${line_awk_options+set} ]]; then
    line_awk_options=()
    if awk -W version 2>/dev/null | grep -q mawk; then line_awk_options=(-W interactive); fi
  fi
  awk "${line_awk_options[@]}" "$@"
}

# Reads apt's output with its status lines (APT::Status-Fd) and says what apt is at: its
# summary lines (how many packages, how much to download and to install, what was fetched),
# and once per stage, at each further tenth of it and whenever 30 s have passed since its last
# line, the status it is at: "dlstatus:<n>:<percent>:<text>" while downloading and
# "pmstatus:<package>:<percent>:<text>" while unpacking and setting up (a tenth of the unpacking
# may take minutes). Appends every line to the log named first.
# (KELVARA_APT_PROGRESS_EVERY sets the 30 s, for the install scripts' suite.)
kelvara_apt_progress() {
  line_awk -v logfile="$1" -v every="${KELVARA_APT_PROGRESS_EVERY:-30}" '
    {
      print >>logfile
      if (/newly installed|^Need to get|^After this operation|^Fetched /) {
        print "  apt: " $0
        fflush()
        next
      }
      split($0, f, ":")
      if (f[1] == "dlstatus") stage = "downloading"
      else if (f[1] == "pmstatus") stage = "unpacking and setting up"
      else next
      percent = f[3] + 0
      step = int(percent / 10)
      now = systime()
      if (stage != last || step > shown || now - said >= every) {
        text = $0
        sub(/^[^:]*:[^:]*:[^:]*:/, "", text)
        printf "  apt, %s: %d%% (%s)\n", stage, percent, text
        fflush()
        last = stage
        shown = step
        said = now
      }
    }'
}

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

  # Runs an apt-get command, saying what it is at (apt's status lines, a line each tenth of a
  # stage and at least every 30 s, and its summary lines), and waiting while another install holds the lock (apt waits
  # on the dpkg lock by itself; the package lists' lock is retried here). apt's whole output is
  # shown when it fails.
  apt_get() {
    local log attempt status
    log=$(mktemp)
    for attempt in $(seq 120); do
      status=0
      # The status lines come on descriptor 3, apt's own output on the others.
      DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -q -o DPkg::Lock::Timeout=600 \
        -o APT::Status-Fd=3 "$@" 3>&1 2>&1 | kelvara_apt_progress "$log" || status=$?
      if ((status == 0)); then
        rm -f "$log"
        return 0
      fi
      if grep -qE 'Could not get lock|Unable to lock|is another process using it' "$log"; then
        [ "$attempt" -eq 1 ] && echo "Waiting for another package install to finish"
        : >"$log"
        sleep 5
      else
        break
      fi
    done
    cat "$log" >&2
    rm -f "$log"
    return 1
  }

  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing Debian packages: ${missing[*]}"
    started=$SECONDS
    echo "Reading Debian's package lists"
    apt_get update
    # Without the packages' recommendations: what the build, the program and the suites need is
    # in the list by name.
    apt_get install -y --no-install-recommends "${missing[@]}"
    echo "Debian packages installed in $(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s"
  fi
  [[ -d $root/build ]] || mkdir -p "$root/build"
  : >"$debian_stamp"
fi

. "$root/scripts/node-env.sh"
kelvara_node_use install

stamp="$root/web/node_modules/.kelvara-lock"
if [ ! -f "$stamp" ] || ! cmp -s "$root/web/package-lock.json" "$stamp"; then
  echo "Installing the pages' npm packages"
  # npm says nothing for minutes while it fetches: its fetch lines are counted instead, a line
  # for every 50 packages; whatever else it says is shown as it comes.
  (cd "$root/web" && npm ci --no-audit --no-fund --loglevel=http 2>&1 | line_awk '
    /^npm http fetch / {
      if (/\.tgz /) {
        fetched++
        if (fetched % 50 == 0) { print "  npm: " fetched " packages fetched"; fflush() }
      }
      next
    }
    { print; fflush() }')
  cp "$root/web/package-lock.json" "$stamp"
fi
