#!/usr/bin/env bash
# The Node choice of scripts/node-env.sh: version ranges, the lockfile's engines, and which Node
# the page steps get with a system Node too old, new enough or missing. No network: npm is a
# fake that lays out the package as the registry's would be.

# The range functions are pure: check.sh takes them into this shell.
# shellcheck source=tests/scripts/check.sh
. "$(dirname "$0")/check.sh"
env_script="$root/scripts/node-env.sh"

# --- ranges: version, range, 1 when inside
while read -r version expected range; do
  [[ -z $version || $version == '#'* ]] && continue
  got=0
  kelvara_semver_satisfies "$version" "$range" && got=1
  check_same "range $version '$range'" "$expected" "$got"
done <<'EOF'
18.20.4  0  ^20.19.0 || >=22.12.0
20.18.3  0  ^20.19.0 || >=22.12.0
20.19.0  1  ^20.19.0 || >=22.12.0
20.20.2  1  ^20.19.0 || >=22.12.0
21.7.0   0  ^20.19.0 || >=22.12.0
22.11.0  0  ^20.19.0 || >=22.12.0
22.12.0  1  ^20.19.0 || >=22.12.0
v24.1.0  1  ^20.19.0 || >=22.12.0
23.9.0   0  ^20.19 || ^22.12 || >=24
22.12.0  1  ^20.19 || ^22.12 || >=24
20.9.0   1  ^18.18.0 || ^20.9.0 || >=21.1.0
21.0.9   0  ^18.18.0 || ^20.9.0 || >=21.1.0
19.9.0   0  >= 20.0.0
20.0.0   1  >= 20.0.0
20.0.0   0  >20
21.0.0   1  >20
20.5.0   0  >20
20.4.5   1  ~>20.4
20.4.9   0  >20.4
20.5.0   1  >20.4
20.4.3   1  >20.4.2
20.4.2   0  >20.4.2
20.99.0  1  <=20
21.0.0   0  <=20
20.4.99  1  <=20.4
20.5.0   0  <=20.4
19.9.9   1  <20
20.0.0   0  <20
0.3.9    1  ^0.3.1
0.4.0    0  ^0.3.1
0.0.3    0  ^0.0.2
0.0.2    1  ^0.0.2
20.4.9   1  ~20.4.1
20.5.0   0  ~20.4.1
20.9.0   1  ~20
21.0.0   0  ~20
20.1.5   1  20.x
21.0.0   0  20.x
20.1.0   0  20.2
20.2.7   1  20.2
20.2.7   0  =20.2.6
20.2.6   1  =20.2.6
18.0.0   1  *
18.0.0   1  18.0.0 - 20
20.9.9   1  18.0.0 - 20
21.0.0   0  18.0.0 - 20
17.9.9   0  18.0.0 - 20
20.1.0   1  >=18 <20.2
20.2.0   0  >=18 <20.2
20.20.2-nightly  1  >=20.20.2
EOF

# --- the lockfile's engines: the root's and the direct dependencies' own, nothing else
cat >"$work/lock.json" <<'EOF'
{
  "name": "pages",
  "lockfileVersion": 3,
  "packages": {
    "": {
      "name": "pages",
      "dependencies": {
        "direct-a": "^1.0.0"
      },
      "devDependencies": {
        "direct-b": "^2.0.0",
        "direct-c": "^1.0.0"
      },
      "engines": {
        "node": ">=18"
      }
    },
    "node_modules/direct-a": {
      "version": "1.0.0",
      "engines": {
        "node": "^20.19.0 || >=22.12.0"
      }
    },
    "node_modules/direct-a/node_modules/direct-b": {
      "engines": { "node": ">=99" }
    },
    "node_modules/direct-b": {
      "bin": {
        "node": "bin/node"
      },
      "engines": {
          "npm": ">=9"
      }
    },
    "node_modules/direct-c": {
    "engines": {
    "node": ">= 20.0.0"
    }
    },
    "node_modules/indirect": {
      "engines": {
        "node": ">=30"
      }
    }
  }
}
EOF
kelvara_node_ranges "$work/lock.json" >"$work/ranges.txt"
printf 'web/package.json\t>=18\ndirect-a\t^20.19.0 || >=22.12.0\ndirect-c\t>= 20.0.0\n' >"$work/ranges.want"
check "ranges read from the lockfile" diff "$work/ranges.want" "$work/ranges.txt"
kelvara_node_ranges "$root/web/package-lock.json" >"$work/pages.txt"
check "the pages' lockfile gives vite's range" grep -qxF $'vite\t^20.19.0 || >=22.12.0' "$work/pages.txt"

# --- the choice. A PATH of the tools the script needs, a fake system node when asked for one,
# and a fake npm that writes the package as an install from the registry would.
tools="$work/tools"
mkdir -p "$tools"
for tool in awk uname mkdir rm ln mv dirname chmod; do
  ln -s "$(command -v "$tool")" "$tools/$tool"
done
cat >"$tools/npm" <<'EOF'
#!/bin/bash
echo "$*" >>"$NPM_CALLS"
[[ -n ${NPM_FAILS:-} ]] && exit 1
prefix=$3
spec=${!#}
package=${spec%@*}
mkdir -p "$prefix/node_modules/$package/bin"
printf '#!/bin/sh\necho v%s\n' "${NPM_GIVES:-${spec##*@}}" >"$prefix/node_modules/$package/bin/node"
chmod +x "$prefix/node_modules/$package/bin/node"
EOF
chmod +x "$tools/npm"
case $(uname -m) in x86_64) arch=x64 ;; *) arch=arm64 ;; esac
pin=$kelvara_node_pin
pages_need_18="^20.19 || ^22.12 || >=24 (@sveltejs/vite-plugin-svelte), >=20 (prettier-plugin-svelte), >= 20.0.0 (selenium-webdriver), ^20.19.0 || >=22.12.0 (vite)"

# Runs the choice as the scripts do, in a fresh case folder: case name, the system node's
# version ("none" for no node), the mode of kelvara_node_use, and the local Node's version
# already installed ("" for none). Leaves out (output and the node then found on PATH), rc.
run_choice() {
  local case=$1 system=$2 mode=$3 local_version=${4:-}
  dir="$work/$case"
  mkdir -p "$dir/system"
  if [[ $system != none ]]; then
    printf '#!/bin/sh\necho v%s\n' "$system" >"$dir/system/node"
    chmod +x "$dir/system/node"
  fi
  if [[ -n $local_version ]]; then
    mkdir -p "$dir/.node/bin"
    printf '#!/bin/sh\necho v%s\n' "$local_version" >"$dir/.node/bin/node"
    chmod +x "$dir/.node/bin/node"
  fi
  : >"$dir/npm-calls"
  out=$(cd "$dir" && env -u KELVARA_NODE_SAID PATH="${CHOICE_PATH:-$dir/system:$tools}" \
    KELVARA_NODE_DIR="$dir/.node" NPM_CALLS="$dir/npm-calls" /bin/bash -c '
      set -euo pipefail
      . "$1"
      kelvara_node_use $2
      echo "chosen: $(command -v node) $(node --version)"' _ "$env_script" "$mode" 2>&1)
  rc=$?
}
has() { [[ $out == *"$1"* ]] || { echo "  output: $out"; return 1; }; }
lacks() { [[ $out != *"$1"* ]] || { echo "  output: $out"; return 1; }; }

run_choice new-enough 20.20.2 install
check "a system Node 20.20.2 is used as it is" has "chosen: $dir/system/node v20.20.2"
check "which Node and why, said for 20.20.2" has "Using Node 20.20.2 (the system's, $dir/system/node): in the range of every page package that declares one"
check "nothing installed for 20.20.2" test ! -s "$dir/npm-calls" -a ! -e "$dir/.node"

run_choice too-old 18.20.4 install
check "a system Node 18.20.4 leads to the pinned one" has "chosen: $dir/.node/bin/node v$pin"
check "the install says why" has "Installing Node $pin into $dir/.node: the system's Node 18.20.4 is outside $pages_need_18"
check "the Node used says why" has "Using Node $pin ($dir/.node/bin/node): the system's Node 18.20.4 is outside $pages_need_18"
check "the registry's package for this machine, at the pin" grep -q "^install --prefix $dir/.node.new .*node-linux-$arch@$pin\$" "$dir/npm-calls"
check "no staging folder left" test ! -e "$dir/.node.new"

run_choice none none install
check "with no system Node the pinned one is installed and used" has "chosen: $dir/.node/bin/node v$pin"
check "and the line says there was none" has "Using Node $pin ($dir/.node/bin/node): there is no system Node"

run_choice installed-before 18.20.4 install 22.12.0
check "a fitting Node in .node/ is used without installing" has "chosen: $dir/.node/bin/node v22.12.0"
check "nothing installed when .node/ fits" test ! -s "$dir/npm-calls"

run_choice old-local 18.20.4 install 20.18.0
check "a .node/ that no longer fits is replaced by the pin" has "chosen: $dir/.node/bin/node v$pin"

run_choice build-without 18.20.4 ""
check "a page step without a fitting Node fails" test "$rc" -ne 0
check "and says what it needs" has "error: no Node to build the pages with: the system's Node 18.20.4 is outside $pages_need_18; scripts/install-deps.sh installs one"
check "and installs nothing itself" test ! -s "$dir/npm-calls"

NPM_GIVES=20.18.0 run_choice still-old 18.20.4 install
check "an installed Node still outside the range fails" test "$rc" -ne 0
check "loudly, with the range" has "error: the installed Node 20.18.0 in $dir/.node is still outside what the pages need: ^20.19 || ^22.12 || >=24 (@sveltejs/vite-plugin-svelte), ^20.19.0 || >=22.12.0 (vite)"
check "and uses none" lacks "chosen: "

NPM_FAILS=1 run_choice offline 18.20.4 install
check "a failed download fails the install" test "$rc" -ne 0
check "and says so" has "error: npm could not install node-linux-$arch@$pin from the npm registry"
check "leaving no half-made folder" test ! -e "$dir/.node" -a ! -e "$dir/.node.new"

# A shell that already has .node/bin first (the scripts export it) still judges the system's.
dir="$work/on-path"
CHOICE_PATH="$dir/.node/bin:$dir/system:$tools" run_choice on-path 18.20.4 "" 22.12.0
check "the local Node on PATH is not taken for the system's" has "Using Node 22.12.0 ($dir/.node/bin/node): the system's Node 18.20.4 is outside"

run_choice quiet 20.20.2 quiet
check "quiet says nothing" test "$out" = "chosen: $dir/system/node v20.20.2"

# A script started by one that has said which Node it uses keeps quiet.
dir="$work/nested"
mkdir -p "$dir"
printf '#!/bin/sh\necho v20.20.2\n' >"$dir/node"
chmod +x "$dir/node"
out=$(PATH="$dir:$tools" KELVARA_NODE_DIR="$dir/.node" /bin/bash -c '
  set -euo pipefail
  . "$1"
  kelvara_node_use quiet
  /bin/bash -c ". \"\$1\"; kelvara_node_use; echo nested done" _ "$1"' _ "$env_script" 2>&1)
check "a nested script keeps quiet" test "$out" = "nested done"

checks_end node-env
