# shellcheck shell=bash
# Sourced by build.sh: whether the built pages in web/build are those of the page build's
# inputs (its sources, static files, configuration and locked packages) as they are now.
#
# The inputs' contents are hashed only when a listing of them (each file's name, size and status
# change time, one `find`) differs from the one taken at the last check: an unchanged tree is told
# by one process, and a file that was only touched costs a hash, not a build. The status change
# time, unlike the modification time, no copy or unpacking can set back, so every write shows.
#
#   kelvara_pages_current WEB BUILD   succeeds when WEB/build holds the pages of WEB's inputs
#   kelvara_pages_record BUILD        after a page build: notes the inputs it was built from

kelvara_page_input_files=(src static package.json package-lock.json svelte.config.js vite.config.ts tsconfig.json)

# The listing, from the web folder; in the order `find` walks, which stays while nothing changes.
# This and the hash run in a command substitution, whose shell the `cd` leaves.
_kelvara_pages_listing() {
  cd "$1" && find "${kelvara_page_input_files[@]}" -type f -printf '%p\t%s\t%C@\n'
}

# A hash of the inputs' names and contents, from the web folder.
_kelvara_pages_hash() {
  cd "$1" || return 1
  {
    find src static -type f -print0 | sort -z | xargs -0 sha256sum
    sha256sum "${kelvara_page_input_files[@]:2}"
  } | sha256sum | cut -d' ' -f1
}

# Reads a stamp file into the variable named first (empty when there is none), without a process.
_kelvara_pages_read() {
  local -n into=$1
  into=""
  if [[ -f $2 ]]; then IFS= read -r -d '' into <"$2" || true; fi
  into=${into%$'\n'}
}

kelvara_pages_current() {
  local web=$1 stored
  _kelvara_pages_build=$2
  _kelvara_pages_list=$(_kelvara_pages_listing "$web")
  _kelvara_pages_sum=""
  if [[ -f $web/build/index.html ]]; then
    _kelvara_pages_read stored "$_kelvara_pages_build/pages-listing"
    [[ $stored == "$_kelvara_pages_list" ]] && return 0
  fi
  _kelvara_pages_sum=$(_kelvara_pages_hash "$web")
  [[ -f $web/build/index.html ]] || return 1
  _kelvara_pages_read stored "$_kelvara_pages_build/pages-inputs"
  [[ $stored == "$_kelvara_pages_sum" ]] || return 1
  # Only touched: the same pages; the new listing saves the hash next time.
  printf '%s' "$_kelvara_pages_list" >"$_kelvara_pages_build/pages-listing"
}

# After a check that failed. The listing and hash are those of that check, taken before the
# build, so that a file changed during the build counts as changed at the next check.
kelvara_pages_record() {
  printf '%s' "$_kelvara_pages_sum" >"$1/pages-inputs"
  printf '%s' "$_kelvara_pages_list" >"$1/pages-listing"
}
