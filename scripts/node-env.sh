# shellcheck shell=bash
# Sourced by every script that runs a step of the pages: chooses the Node those steps run with.
# The pages' packages say in their "engines" which Node they need; the lockfile carries that for
# every package, so the choice holds before `npm ci` has run. The system's Node is used when it
# is in every such range; otherwise the one that install-deps.sh puts into .node/ (the npm
# registry's per-platform Node package, so that no other download site is needed).
#
#   kelvara_node_use          put the chosen Node first on PATH and say which it is and why, or
#                             fail saying what is needed
#   kelvara_node_use install  the same, installing the pinned Node first when none fits
#   kelvara_node_use quiet    the same without the line, for a script that has had it said
#                             (the scripts it starts then keep quiet too)
#
# Reads no Node for the choice itself: the Node at hand may be too old to run anything.

kelvara_root=${BASH_SOURCE[0]%/*}
[[ $kelvara_root != "${BASH_SOURCE[0]}" ]] || kelvara_root=.
kelvara_root=$(cd "$kelvara_root/.." && pwd)
# The Node installed when the system's is missing or too old: an LTS line the pages run on.
kelvara_node_pin=22.24.0
kelvara_node_dir=${KELVARA_NODE_DIR:-$kelvara_root/.node}

# Prints "name<TAB>range" for the root package and each direct dependency of the pages that
# declares engines.node in the lockfile. The lockfile is JSON as npm writes it: one member a
# line, which is all this reader relies on (not on the indentation).
kelvara_node_ranges() {
  awk '
    function unquote(s) { sub(/^"/, "", s); sub(/"$/, "", s); gsub(/\\"/, "\"", s); return s }
    {
      line = $0
      sub(/^[ \t]+/, "", line)
      sub(/[ \t]*,?[ \t\r]*$/, "", line)
      key = ""
      rest = line
      if (match(line, /^"([^"\\]|\\.)*"[ \t]*:[ \t]*/)) {
        key = substr(line, 1, RLENGTH)
        sub(/[ \t]*:[ \t]*$/, "", key)
        key = unquote(key)
        rest = substr(line, RLENGTH + 1)
      }
      if (rest == "{" || rest == "[") { path[++depth] = key; next }
      if (rest ~ /^[}\]]$/) { depth--; next }
      if (depth == 4 && path[2] == "packages" && path[3] == "" &&
          (path[4] == "dependencies" || path[4] == "devDependencies")) {
        direct["node_modules/" key] = 1
      } else if (depth == 4 && path[2] == "packages" && path[4] == "engines" && key == "node") {
        ranges[++count] = path[3]
        range[path[3]] = unquote(rest)
      }
    }
    END {
      for (i = 1; i <= count; i++) {
        p = ranges[i]
        if (p == "") print "web/package.json\t" range[p]
        else if (p in direct) print substr(p, 14) "\t" range[p]
      }
    }
  ' "$1"
}

# The version as one number that compares as versions do, into the variable named first;
# missing parts count as 0. Here and below without a subshell: a busy machine pays for each.
_kelvara_semver_key() {
  local major minor patch
  IFS=. read -r major minor patch _ <<<"$2"
  printf -v "$1" '%d' $(((10#${major:-0} * 1000000 + 10#${minor:-0}) * 1000000 + 10#${patch:-0}))
}

# Whether VERSION (such as 20.20.2 or v20.20.2) is in RANGE (npm's range syntax: "||" between
# alternatives, comparators within one, "^", "~", "x" parts, "a - b").
kelvara_semver_satisfies() {
  local version=${1#v} rest=$2 alternative key
  version=${version%%[-+]*}
  _kelvara_semver_key key "$version"
  [[ $rest =~ ^[[:space:]]*$ ]] && return 0
  while [[ -n $rest ]]; do
    if [[ $rest == *'||'* ]]; then
      alternative=${rest%%'||'*}
      rest=${rest#*'||'}
    else
      alternative=$rest
      rest=""
    fi
    # An operator and its version joined: ">= 20" is ">=20".
    while [[ $alternative =~ (^|[[:space:]])(<=|>=|<|>|=|~>|~|\^)[[:space:]]+ ]]; do
      alternative=${alternative/"${BASH_REMATCH[0]}"/"${BASH_REMATCH[1]}${BASH_REMATCH[2]}"}
    done
    if [[ $alternative =~ ^[[:space:]]*([^[:space:]]+)[[:space:]]+-[[:space:]]+([^[:space:]]+)[[:space:]]*$ ]]; then
      alternative=">=${BASH_REMATCH[1]} <=${BASH_REMATCH[2]}"
    fi
    if _kelvara_semver_all "$key" "$alternative"; then
      return 0
    fi
  done
  return 1
}

# Whether KEY meets every comparator of one alternative.
_kelvara_semver_all() {
  local key=$1 comparator op rest part n major minor patch low high low_key high_key
  local -a comparators split parts
  read -r -a comparators <<<"$2"
  for comparator in "${comparators[@]}"; do
    [[ $comparator =~ ^(<=|>=|<|>|=|~>|~|\^)?v?(.*)$ ]] || return 1
    op=${BASH_REMATCH[1]}
    rest=${BASH_REMATCH[2]%%[-+]*}
    # The given parts up to the first wildcard; a part that is not a number is no range.
    parts=()
    IFS=. read -r -a split <<<"$rest"
    for part in "${split[@]}"; do
      [[ $part == [xX*] ]] && break
      [[ $part =~ ^[0-9]+$ ]] || return 1
      parts+=("$part")
    done
    n=${#parts[@]} major=${parts[0]:-0} minor=${parts[1]:-0} patch=${parts[2]:-0}
    low="$major.$minor.$patch"
    high=""
    # Each comparator as "at least low" and "below high".
    case "$op" in
      '^')
        if ((n == 0)); then low=0.0.0
        elif ((10#$major > 0 || n == 1)); then high="$((10#$major + 1)).0.0"
        elif ((10#$minor > 0 || n == 2)); then high="0.$((10#$minor + 1)).0"
        else high="0.0.$((10#$patch + 1))"; fi
        ;;
      '~' | '~>')
        if ((n <= 1)); then high="$((10#$major + 1)).0.0"
        else high="$major.$((10#$minor + 1)).0"; fi
        ;;
      '>=') ;;
      '>')
        if ((n == 0)); then return 1
        elif ((n == 1)); then low="$((10#$major + 1)).0.0"
        elif ((n == 2)); then low="$major.$((10#$minor + 1)).0"
        else low="$major.$minor.$((10#$patch + 1))"; fi
        ;;
      '<' | '<=')
        if ((n == 0)); then [[ $op == '<=' ]] || return 1; continue; fi
        if [[ $op == '<' ]]; then high=$low
        elif ((n == 1)); then high="$((10#$major + 1)).0.0"
        elif ((n == 2)); then high="$major.$((10#$minor + 1)).0"
        else high="$major.$minor.$((10#$patch + 1))"; fi
        low=0.0.0
        ;;
      '' | '=')
        if ((n == 1)); then high="$((10#$major + 1)).0.0"
        elif ((n == 2)); then high="$major.$((10#$minor + 1)).0"
        elif ((n == 3)); then high="$major.$minor.$((10#$patch + 1))"; fi
        ;;
    esac
    _kelvara_semver_key low_key "$low"
    ((key >= low_key)) || return 1
    if [[ -n $high ]]; then
      _kelvara_semver_key high_key "$high"
      ((key < high_key)) || return 1
    fi
  done
  return 0
}

# Prints the ranges (with the package that needs each) that VERSION is outside, one line, and
# fails when there is any.
kelvara_node_missed() {
  local version=$1 name range missed=()
  while IFS=$'\t' read -r name range; do
    kelvara_semver_satisfies "$version" "$range" || missed+=("$range ($name)")
  done < <(kelvara_node_ranges "$kelvara_root/web/package-lock.json")
  local IFS=';'
  local text="${missed[*]}"
  echo "${text//;/, }"
  [[ ${#missed[@]} -eq 0 ]]
}

# PATH without the local Node's folder, so that "the system's Node" is not our own.
_kelvara_system_path() {
  local entry out=() IFS=:
  for entry in $PATH; do
    [[ $entry == "$kelvara_node_dir/bin" ]] || out+=("$entry")
  done
  echo "${out[*]}"
}

# The version a node program reports, without the "v"; empty when it does not run.
_kelvara_node_version() {
  local text
  text=$("$1" --version 2>/dev/null) || return 0
  text=${text#v}
  if [[ $text =~ ^[0-9]+\.[0-9]+\.[0-9]+ ]]; then echo "$text"; fi
}

# Sets kelvara_node_choice (system, local or install), kelvara_node_bin (the folder to put
# first on PATH, empty for the system's) and kelvara_node_why (one line for the user).
kelvara_node_choose() {
  local system version missed local_version
  system=$(PATH=$(_kelvara_system_path) command -v node || true)
  kelvara_node_bin=""
  if [[ -n $system ]]; then
    version=$(_kelvara_node_version "$system")
    if [[ -n $version ]] && missed=$(kelvara_node_missed "$version"); then
      kelvara_node_choice=system
      kelvara_node_why="Node $version (the system's, $system): in the range of every page package that declares one"
      return 0
    fi
    if [[ -z $version ]]; then
      missed="the system's $system does not run"
    else
      missed="the system's Node $version is outside $missed"
    fi
  else
    missed="there is no system Node"
  fi
  if [[ -x $kelvara_node_dir/bin/node ]]; then
    local_version=$(_kelvara_node_version "$kelvara_node_dir/bin/node")
    if [[ -n $local_version ]] && kelvara_node_missed "$local_version" >/dev/null; then
      kelvara_node_choice=local
      kelvara_node_bin=$kelvara_node_dir/bin
      kelvara_node_why="Node $local_version ($kelvara_node_bin/node): $missed"
      return 0
    fi
  fi
  kelvara_node_choice=install
  kelvara_node_why=$missed
}

# Installs the pinned Node into the local folder with the system's npm, from the npm registry.
kelvara_node_install() {
  local arch
  case $(uname -m) in
    x86_64) arch=x64 ;;
    aarch64 | arm64) arch=arm64 ;;
    *)
      echo "error: no Node package for this machine ($(uname -m)); install Node in the range the pages need" >&2
      return 1
      ;;
  esac
  local package=node-linux-$arch stage="$kelvara_node_dir.new"
  rm -rf "$stage"
  mkdir -p "$stage/bin"
  if ! PATH=$(_kelvara_system_path) npm install --prefix "$stage" --no-save --no-package-lock \
    --no-audit --no-fund --loglevel=error "$package@$kelvara_node_pin"; then
    rm -rf "$stage"
    echo "error: npm could not install $package@$kelvara_node_pin from the npm registry" >&2
    return 1
  fi
  ln -s "../node_modules/$package/bin/node" "$stage/bin/node"
  rm -rf "$kelvara_node_dir"
  mv "$stage" "$kelvara_node_dir"
}

kelvara_node_use() {
  kelvara_node_choose
  if [[ $kelvara_node_choice == install ]]; then
    if [[ ${1:-} != install ]]; then
      echo "error: no Node to build the pages with: $kelvara_node_why; scripts/install-deps.sh installs one" >&2
      return 1
    fi
    echo "Installing Node $kelvara_node_pin into $kelvara_node_dir: $kelvara_node_why"
    kelvara_node_install || return 1
    kelvara_node_choose
    if [[ $kelvara_node_choice == install ]]; then
      local version missed
      version=$(_kelvara_node_version "$kelvara_node_dir/bin/node")
      missed=$(kelvara_node_missed "${version:-0.0.0}" || true)
      echo "error: the installed Node ${version:-(does not run)} in $kelvara_node_dir is still outside what the pages need: $missed" >&2
      return 1
    fi
  fi
  if [[ -n $kelvara_node_bin ]]; then
    PATH="$kelvara_node_bin:$(_kelvara_system_path)"
    export PATH
  fi
  if [[ ${1:-} != quiet && ${KELVARA_NODE_SAID:-} != "$kelvara_node_why" ]]; then
    echo "Using $kelvara_node_why"
  fi
  export KELVARA_NODE_SAID=$kelvara_node_why
}
