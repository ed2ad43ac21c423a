# Sourced by scripts/web.sh: librevenge and libodfgen for the page's
# OpenDocument writers, from Debian's source packages unpacked under
# build-web/office through a private sources list (nothing under /etc or
# /var/lib/apt changes), their sources compiled straight with em++.
#
# Needs from web.sh: $out, $obj, $jobs_file, apt_install and apt_source. Appends the compile lines of the
# libraries to $jobs_file and sets office_flags, the flags a file that
# uses librevenge and libodfgen compiles with, and office_archives (below).

office=$out/office
# The headers the two compile against.
office_need=()
[ -d /usr/include/boost ] || office_need+=(libboost-dev)
[ -d /usr/include/libxml2/libxml ] || office_need+=(libxml2-dev)
[ ${#office_need[@]} -eq 0 ] || apt_install "${office_need[@]}"
office_src() { ls -d "$office"/"$1"-[0-9]*/ 2>/dev/null | head -1; }
# The readers of today's documents, with librevenge's streams, zlib for
# the zip streams and expat for our own package readers. Of the three
# libraries only libwpd goes in: gzip -9 of the module grows by 136 KB with
# libwpd, 596 KB with libwps and 1895 KB with libmwaw (their parse entry
# points called, -O2; -Oz saves under 10%), and the page stays under 1 MB.
# KELVARO_WEB_READERS names others to build all the same.
read -r -a office_readers <<<"${KELVARO_WEB_READERS-libwpd}"
office_pkgs=(librevenge libodfgen zlib expat "${office_readers[@]}")
office_missing=()
for p in "${office_pkgs[@]}"; do [ -n "$(office_src "$p")" ] || office_missing+=("$p"); done
if [ ${#office_missing[@]} -gt 0 ]; then
  echo "web: fetching the sources of ${office_missing[*]}"
  apt_source "$office" "${office_missing[@]}"
fi
rv=$(office_src librevenge)
og=$(office_src libodfgen)
zl=$(office_src zlib)
ex=$(office_src expat)
rv=${rv%/}
og=${og%/}
zl=${zl%/}
ex=${ex%/}


# Boost through a folder that holds it alone, so that nothing else of
# /usr/include reaches emscripten's compiler; libxml2's headers copied
# without ICU, whose headers the browser build lacks: libodfgen reads XML
# only for equations, which the writers never insert (web/office_stubs.cpp).
mkdir -p "$office/boost" "$office/xml/libxml" "$office/config"
[ -e "$office/boost/boost" ] || ln -s /usr/include/boost "$office/boost/boost"
if [ ! -f "$office/xml/libxml/xmlversion.h" ]; then
  cp /usr/include/libxml2/libxml/*.h "$office/xml/libxml/"
  sed -i 's/^#define LIBXML_ICU_ENABLED$/#undef LIBXML_ICU_ENABLED/' "$office/xml/libxml/xmlversion.h"
fi
echo "#define VERSION \"${og##*-}\"" >"$office/config/config.h.new"
cmp -s "$office/config/config.h.new" "$office/config/config.h" || mv "$office/config/config.h.new" "$office/config/config.h"
rm -f "$office/config/config.h.new"

office_flags=(-I"$rv/inc" -I"$og/inc" -isystem "$office/boost")
lib_flags=(-std=c++17 -O2 -fexceptions -w "${office_flags[@]}")
for f in RVNGBinaryData RVNGMemoryStream RVNGProperty RVNGPropertyList RVNGPropertyListVector RVNGString \
  RVNGStringVector RVNGSVGDrawingGenerator; do
  echo "em++ ${lib_flags[*]} -DLIBREVENGE_BUILD -DBOOST_ERROR_CODE_HEADER_ONLY -I$rv/src/lib -MMD -c $rv/src/lib/$f.cpp -o $obj/librevenge_$f.o" >>"$jobs_file"
done
for f in "$og"/src/*.cxx; do
  echo "em++ ${lib_flags[*]} -DHAVE_CONFIG_H -DLIBODFGEN_BUILD -I$office/config -I$office/xml -I$og/src -MMD -c $f -o $obj/libodfgen_$(basename "$f" .cxx).o" >>"$jobs_file"
done

# The libraries the readers link with go into archives under $lib_dir, so
# that the module takes only what it calls: office_archives lists them and
# their objects are compiled as the other objects; office_reader_flags are
# the flags the readers compile with.
lib_dir=$out/lib
office_archives=()
office_reader_flags=(-I"$rv/inc" -isystem "$office/boost" -I"$zl" -I"$ex/expat/lib")
office_archive() {  # name, compile command prefix, sources...
  local name=$1 cc=$2 f
  shift 2
  mkdir -p "$lib_dir/$name"
  for f in "$@"; do
    echo "$cc -MMD -c $f -o $lib_dir/$name/$(basename "${f%.*}").o" >>"$jobs_file"
  done
  office_archives+=("$name")
}
office_archive librevenge-stream "em++ ${lib_flags[*]} -DLIBREVENGE_STREAM_BUILD -I$rv/src/lib -I$zl" \
  "$rv"/src/lib/RVNG{StreamImplementation,OLEStream,ZipStream,DirectoryStream}.cpp
office_archive zlib "emcc -O2 -w" "$zl"/{adler32,crc32,inflate,inftrees,inffast,zutil}.c
# expat as its configure would set it up for this machine's byte order,
# reading its hash salt from /dev/urandom as the module provides it.
mkdir -p "$office/expat"
printf '%s\n' '#define BYTEORDER 1234' '#define XML_CONTEXT_BYTES 1024' '#define XML_DTD 1' '#define XML_NS 1' \
  '#define XML_DEV_URANDOM 1' '#define HAVE_MEMMOVE 1' >"$office/expat/expat_config.h"
office_archive expat "emcc -O2 -w -DHAVE_EXPAT_CONFIG_H -I$office/expat" "$ex"/expat/lib/{xmlparse,xmlrole,xmltok}.c
for p in libwps libmwaw; do
  case " ${office_readers[*]} " in *" $p "*) ;; *) office_reader_flags+=(-DKELVARO_WITHOUT_${p^^}) ;; esac
done
for p in "${office_readers[@]}"; do
  d=$(office_src "$p")
  d=${d%/}
  office_reader_flags+=(-I"$d/inc")
  office_archive "$p" "em++ ${lib_flags[*]} -I$d/inc -I$d/src/lib -I$zl" "$d"/src/lib/*.c*
done
