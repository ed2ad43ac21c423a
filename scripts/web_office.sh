# Sourced by scripts/web.sh: librevenge and libodfgen for the page's
# OpenDocument writers, from Debian's source packages unpacked under
# build-web/office through a private sources list (nothing under /etc or
# /var/lib/apt changes), their sources compiled straight with em++.
#
# Needs from web.sh: $out, $obj, $jobs_file and apt_install. Appends the compile lines of the
# two libraries to $jobs_file and sets office_flags, the flags a file that
# uses them compiles with.

office=$out/office
# The headers the two compile against.
office_need=()
[ -d /usr/include/boost ] || office_need+=(libboost-dev)
[ -d /usr/include/libxml2/libxml ] || office_need+=(libxml2-dev)
[ ${#office_need[@]} -eq 0 ] || apt_install "${office_need[@]}"
office_src() { ls -d "$office"/"$1"-[0-9]*/ 2>/dev/null | head -1; }
if [ -z "$(office_src librevenge)" ] || [ -z "$(office_src libodfgen)" ]; then
  apt_dir=$office/apt
  mkdir -p "$apt_dir/parts" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main" \
    >"$apt_dir/sources.list"
  office_apt=(-o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts="$apt_dir/parts"
    -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache" -o APT::Sandbox::User="$(id -un)")
  echo "web: fetching the sources of librevenge and libodfgen"
  apt-get "${office_apt[@]}" update -qq
  (cd "$office" && apt-get "${office_apt[@]}" source -qq librevenge libodfgen >/dev/null 2>&1)
fi
rv=$(office_src librevenge)
og=$(office_src libodfgen)
rv=${rv%/}
og=${og%/}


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
