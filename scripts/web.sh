#!/usr/bin/env bash
# Builds the page: the converters, kelvaro convert and nulib2 in one
# WebAssembly module, and the static site in build-web/.
#
#   bash scripts/web.sh            # then: cd build-web && python3 -m http.server
#
# Installs Debian's emscripten (and npm) when missing. NufxLib and nulib2
# come from Debian's nulib2 source package, unpacked under build-web/, never
# into the project's own files.
set -euo pipefail
cd "$(dirname "$0")/.."
# The compile lines below are shell text and autoconf's scripts break on a
# quote or a blank in a path: a checkout whose path holds one is built
# through a link of a plain name to it, removed at the end.
case $PWD in
  *[!A-Za-z0-9/._+-]*)
    plain=$(mktemp -d /tmp/kelvaro-web-XXXXXX)
    trap 'rm -f "$plain/src"; rmdir "$plain"' EXIT
    ln -s "$PWD" "$plain/src"
    cd "$plain/src"
    ;;
esac
root=$PWD
out=$root/build-web
site=$out
jobs=${KELVARO_WEB_JOBS:-4}

apt_install() {
  if [ "$(id -u)" != 0 ] || ! command -v apt-get >/dev/null; then
    echo "web: please install: $*" >&2
    exit 1
  fi
  echo "web: installing $*"
  export DEBIAN_FRONTEND=noninteractive
  [ -n "${apt_updated:-}" ] || { apt-get update -qq; apt_updated=1; }
  apt-get install -y -qq --no-install-recommends "$@" >/dev/null
}

need=()
command -v em++ >/dev/null || need+=(emscripten)
command -v npm >/dev/null || need+=(npm)
command -v dpkg-source >/dev/null || need+=(dpkg-dev)
[ ${#need[@]} -eq 0 ] || apt_install "${need[@]}"
# emscripten's tools load Debian's node modules (acorn and others).
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

# ---- NufxLib and nulib2 from Debian's source package ----
src=$(ls -d "$out"/nufxlib/nulib2-*/ 2>/dev/null | head -1 || true)
# A sources file that an earlier version of this script left under /etc/apt.
old_sources=/etc/apt/sources.list.d/kelvaro-deb-src.sources
if [ -f "$old_sources" ] && [ "$(id -u)" = 0 ] && grep -qs '^Types: deb-src' "$old_sources"; then
  rm -f "$old_sources"
  echo "web: removed $old_sources, which an earlier build left"
fi
# Debian source packages into folder $1: through a private sources list and
# package lists under build-web/apt (read once a run), so nothing under /etc
# or /var/lib/apt changes and no root is needed.
apt_source() {
  local into=$1
  shift
  local apt_dir=$out/apt
  local apt_private=(-o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts="$apt_dir/parts"
    -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache" -o APT::Sandbox::User="$(id -un)")
  if [ -z "${apt_lists_read:-}" ]; then
    mkdir -p "$apt_dir/parts" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main" \
      >"$apt_dir/sources.list"
    apt-get "${apt_private[@]}" update -qq
    apt_lists_read=1
  fi
  mkdir -p "$into"
  (cd "$into" && apt-get "${apt_private[@]}" source -qq "$@" >/dev/null 2>&1)
}
if [ -z "$src" ]; then
  apt_source "$out/nufxlib" nulib2
  src=$(ls -d "$out"/nufxlib/nulib2-*/ | head -1)
fi
src=${src%/}
if [ ! -f "$src/nufxlib/libnufx.a" ]; then
  echo "web: building NufxLib"
  # Its config.sub predates wasm32: configure for a 32-bit host, which
  # also keeps configure from running what it compiles.
  (cd "$src/nufxlib" && emconfigure ./configure --host=i686-pc-linux-gnu >/dev/null &&
    emmake make -j"$jobs" libnufx.a >/dev/null 2>&1)
fi
if [ ! -f "$src/nulib2/config.h" ]; then
  (cd "$src/nulib2" && emconfigure ./configure --host=i686-pc-linux-gnu >/dev/null)
fi

# ---- The module ----
obj=$out/obj
mkdir -p "$obj" "$site"
# The host's library but its process starter, which web/process.cpp takes
# the place of, and its main.
cxx_sources=(framework/*.cpp text/*.cpp words/*.cpp base/*.cpp sheet/*.cpp web/*.cpp)
[ -d office ] && cxx_sources+=(office/*.cpp office/into/*.cpp)
for f in host/*.cpp; do
  case $f in host/spawn.cpp | host/kelvaro.cpp) ;; *) cxx_sources+=("$f") ;; esac
done
cxxflags=(-std=c++20 -O2 -fexceptions -Wall -Wextra -Wpedantic -I"$root")
# nulib2's main and its exit() become calls the module makes and ends.
cflags=(-O2 -DHAVE_CONFIG_H -Dmain=nulib2_main -Dexit=nulib2_exit -I"$src/nulib2" -I"$src/nufxlib" -w)

jobs_file=$out/compile.list
: >"$jobs_file"
. "$root/scripts/web_office.sh"
for f in "${cxx_sources[@]}"; do
  case $f in *_main.cpp) continue ;; esac
  o=$obj/$(echo "$f" | tr / _).o
  extra=""
  # What the browser's C library lacks of the host's system layer.
  [ "$f" = host/sys_posix.cpp ] && extra="-include $root/web/syscall.hpp"
  case $f in
    office/into/*) extra="${office_reader_flags[*]}" ;;
    office/*) extra="${office_flags[*]}" ;;
  esac
  echo "em++ ${cxxflags[*]} $extra -MMD -c $root/$f -o $o" >>"$jobs_file"
done
for f in "$src"/nulib2/*.c; do
  echo "emcc ${cflags[*]} -MMD -c $f -o $obj/nulib2_$(basename "$f").o" >>"$jobs_file"
done
echo "web: compiling with emscripten"
# Each object is remade when it or a header it includes changed, or the
# line that compiles it (kept beside it).
while read -r line; do
  o=${line##* -o }
  d=${o%.o}.d
  c=${o%.o}.cmd
  was=""
  [ -f "$c" ] && IFS= read -r was <"$c"
  if [ -f "$o" ] && [ -f "$d" ] && [ "$was" = "$line" ] &&
    [ -z "$(find $(sed -e 's/^[^:]*://' -e 's/\\$//' "$d") -newer "$o" 2>/dev/null | head -1)" ]; then
    continue
  fi
  rm -f "$o"
  printf '%s\n' "$line" >"$c"
  echo "$line"
done <"$jobs_file" | xargs -P"$jobs" -I{} sh -c '{} || exit 255'

# Only the objects of today's sources: one whose source was renamed or
# removed stays behind in the folder.
mapfile -t objects < <(sed -e 's/.* -o //' "$jobs_file")
module_objects=()
for o in "${objects[@]}"; do [ "${o%/*}" = "$obj" ] && module_objects+=("$o"); done
archives=()
for a in "${office_archives[@]}"; do
  members=()
  for o in "${objects[@]}"; do [ "${o%/*}" = "$lib_dir/$a" ] && members+=("$o"); done
  rm -f "$lib_dir/$a.a"
  emar rcs "$lib_dir/$a.a" "${members[@]}"
  archives+=("$lib_dir/$a.a")
done
em++ -O2 -fexceptions "${module_objects[@]}" "${archives[@]}" "$src/nufxlib/libnufx.a" -o "$site/kelvaro.js" \
  -sMODULARIZE=1 -sEXPORT_NAME=createKelvaro -sENVIRONMENT=worker,node \
  -sALLOW_MEMORY_GROWTH=1 -sFORCE_FILESYSTEM=1 -sEXIT_RUNTIME=0 \
  -sEXPORTED_FUNCTIONS=_kelvaro_convert,_renameat2,_malloc,_free -sEXPORTED_RUNTIME_METHODS=FS

# ---- The zip library, pinned by web/package-lock.json ----
if [ ! -f "$out/npm/node_modules/fflate/package.json" ] ||
  ! cmp -s web/package-lock.json "$out/npm/package-lock.json"; then
  mkdir -p "$out/npm"
  cp web/package.json web/package-lock.json "$out/npm/"
  (cd "$out/npm" && npm ci --silent --no-audit --no-fund >/dev/null)
fi
cp "$out/npm/node_modules/fflate/umd/index.js" "$site/fflate.js"

cp web/index.html web/style.css web/app.js web/preview.js web/worker.js "$site/"
# The converters in one piece, for the page opened as a file.
node web/offline.mjs "$site"
echo "web: site in $site (serve it with: cd $site && python3 -m http.server)"
