#!/usr/bin/env bash
# Builds the Debian package with CPack and checks it: its control fields, the main files in its
# contents listing, and that the program unpacked from it runs.
# Usage: check_package.sh BUILD_DIR WORK_DIR   (layout and tools in the environment)
set -euo pipefail
build=$1 work_root=$2
unset LD_LIBRARY_PATH

fail() {
    echo "package test: $*" >&2
    exit 1
}

mkdir -p "$work_root"
work=$(mktemp -d "$work_root/package test.XXXXXX")
trap 'rm -rf "$work"' EXIT

log="$work/cpack.log"
"$CPACK" --config "$build/CPackConfig.cmake" -B "$work/out" ${CONFIG:+-C "$CONFIG"} >"$log" 2>&1 ||
    { cat "$log" >&2; fail "cpack failed"; }
shopt -s nullglob
packages=("$work"/out/*.deb)
[ ${#packages[@]} -eq 1 ] || { cat "$log" >&2; fail "cpack made ${#packages[@]} .deb files"; }
deb=${packages[0]}
echo "package test: built $(basename "$deb")"

field() { "$DPKG_DEB" -f "$deb" "$1"; }
[ "$(field Package)" = tarqdet ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$VERSION" ] || fail "Version is '$(field Version)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ "$(field Description | head -n 1)" = "Net Card Detection For Tarquel Cards" ] ||
    fail "Description starts '$(field Description | head -n 1)'"
# The width it carries: the build's, in the architecture and in the description.
[ "$(field Architecture)" = "$ARCHITECTURE" ] ||
    fail "Architecture is '$(field Architecture)', expected $ARCHITECTURE"
grep -qF "the $BITS-bit build" <<<"$(field Description)" ||
    fail "the description does not say the package holds the $BITS-bit build"
# The program and libraries need the C and C++ runtimes, whichever way the list was made.
grep -q 'libc6' <<<"$(field Depends)" && grep -q 'libstdc++6' <<<"$(field Depends)" ||
    fail "Depends is '$(field Depends)'"

contents=$("$DPKG_DEB" -c "$deb")
major=${VERSION%%.*}
for file in "$BINDIR/tarqdet" "$LIBDIR/libtarqdet.so.$VERSION" "$LIBDIR/libtarqdet.so.$major" \
    "$LIBDIR/libnetdtect.so.$VERSION" "$LIBDIR/libnetdtect.so.$major" \
    "$INCLUDEDIR/tarqdet/ncdetect.h" "$MANDIR/man1/tarqdet.1" \
    "$LIBDIR/cmake/tarqdet/tarqdetConfig.cmake" "$LIBDIR/pkgconfig/tarqdet.pc"; do
    grep -qE " \./usr/$file( -> |\$)" <<<"$contents" || fail "the package lacks /usr/$file"
done
for example in "$SOURCE_DIR"/examples/*.json; do
    grep -qF "./usr/$DATADIR/tarqdet/examples/$(basename "$example")" <<<"$contents" ||
        fail "the package lacks the example $(basename "$example")"
done

# Unpacked anywhere, the program finds its module and libraries.
"$DPKG_DEB" -x "$deb" "$work/unpacked root"
output=$("$work/unpacked root/usr/$BINDIR/tarqdet" types) || fail "the unpacked tarqdet failed"
grep -q DOZE16 <<<"$output" || fail "the unpacked tarqdet printed: $output"
echo "package test: all checks passed"
