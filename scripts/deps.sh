#!/usr/bin/env bash
# Installs what the build and the tests need that a fresh machine may lack.
# The oracle tools (ssconvert, wpd2text, python3-dbfread, LibreOffice with
# KELVARO_OFFICE_DEPS=1) are optional: their tests skip without them.
# nulib2 reads ShrinkIt archives for kelvaro convert.
set -euo pipefail
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
[ -e /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
command -v ssconvert >/dev/null || need+=(gnumeric)
command -v wpd2text >/dev/null || need+=(libwpd-tools)
# dBase files are read back with dbfread under the system Python.
{ [ -x /usr/bin/python3 ] && /usr/bin/python3 -c 'import dbfread' 2>/dev/null; } || need+=(python3-dbfread)
command -v nulib2 >/dev/null || need+=(nulib2)
# The OpenDocument writers (wordsodt, sheetods, baseods) are built on
# librevenge and libodfgen; docin, calcin and calcdb read through
# librevenge's libraries (libwpd, libwps, libmwaw) and our zip and XML
# readers. Their tests read the packages with expat and odfpy, make inputs
# with python3-docx and python3-openpyxl, and take LibreOffice as the
# oracle (they skip without them).
pkg-config --exists libodfgen-0.1 librevenge-0.0 2>/dev/null || need+=(pkg-config librevenge-dev libodfgen-dev)
for h in librevenge-0.0/librevenge/librevenge.h:librevenge-dev libwpd-0.10/libwpd/libwpd.h:libwpd-dev \
         libwps-0.4/libwps/libwps.h:libwps-dev libmwaw-0.3/libmwaw/libmwaw.hxx:libmwaw-dev expat.h:libexpat1-dev \
         zlib.h:zlib1g-dev; do
  [ -e "/usr/include/${h%%:*}" ] || need+=("${h##*:}")
done
command -v pkg-config >/dev/null || need+=(pkg-config)
{ [ -x /usr/bin/python3 ] && /usr/bin/python3 -c 'import odf' 2>/dev/null; } || need+=(python3-odf)
{ [ -x /usr/bin/python3 ] && /usr/bin/python3 -c 'import docx, openpyxl' 2>/dev/null; } || need+=(python3-docx python3-openpyxl)
command -v soffice >/dev/null || need+=(libreoffice-writer-nogui libreoffice-calc-nogui)
if [ "${KELVARO_OFFICE_DEPS:-0}" = 1 ]; then
  command -v pdftoppm >/dev/null || need+=(poppler-utils)
fi
# GNU parallel shards a collection of images over jobs and machines (its test skips without it).
command -v parallel >/dev/null || need+=(parallel)
if [ "${KELVARO_FUZZ_DEPS:-0}" = 1 ]; then
  command -v clang++ >/dev/null || need+=(clang)
  ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || need+=(libclang-rt-dev)
fi
if [ "${KELVARO_BENCH_DEPS:-0}" = 1 ]; then
  command -v hyperfine >/dev/null || need+=(hyperfine)
fi
[ ${#need[@]} -eq 0 ] && exit 0
if [ "$(id -u)" != 0 ] || ! command -v apt-get >/dev/null; then
  echo "deps: please install: ${need[*]}" >&2
  exit 0
fi
echo "deps: installing ${need[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
