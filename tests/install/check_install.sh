#!/usr/bin/env bash
# Installs the build into a fresh prefix whose path holds spaces, then uses it as others would:
# the files and their sonames and run paths, the module's dynamic symbols, a consumer program
# built through find_package and through pkg-config, the C example built from its installed
# source, and the installed tarqdet run with no
# LD_LIBRARY_PATH, with --module, and after the whole tree has been moved.
# Usage: check_install.sh BUILD_DIR WORK_DIR CONSUMER_SOURCE_DIR (layout and tools in the
# environment, see CMakeLists.txt).
set -euo pipefail
build=$1 work_root=$2 consumer_src=$3
unset LD_LIBRARY_PATH

CHECK_NAME="install test"
. "$(dirname "$0")/lib.sh"

mkdir -p "$work_root"
work=$(mktemp -d "$work_root/install test.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix with space/usr"

quiet "$CMAKE" --install "$build" --prefix "$prefix" ${CONFIG:+--config "$CONFIG"}

# --- The installed files -------------------------------------------------------------------------
lib="$prefix/$LIBDIR"
major=${VERSION%%.*}
for file in "$BINDIR/tarqdet" "$INCLUDEDIR/tarqdet/ncdetect.h" "$MANDIR/man1/tarqdet.1" \
    "$INCLUDEDIR/tarqdet/netdtect/control.h" "$INCLUDEDIR/tarqdet/netdtect/netdtect.h" \
    "$LIBDIR/libtarqdet.so.$VERSION" "$LIBDIR/libnetdtect.so.$VERSION" \
    "$LIBDIR/cmake/tarqdet/tarqdetConfig.cmake" "$LIBDIR/cmake/tarqdet/tarqdetConfigVersion.cmake" \
    "$LIBDIR/cmake/tarqdet/tarqdetTargets.cmake" "$LIBDIR/pkgconfig/tarqdet.pc" \
    "$DATADIR/bash-completion/completions/tarqdet"; do
    [ -f "$prefix/$file" ] || fail "not installed: $file"
done
for name in tarqdet netdtect; do
    [ "$(readlink "$lib/lib$name.so.$major")" = "lib$name.so.$VERSION" ] ||
        fail "lib$name.so.$major does not link to lib$name.so.$VERSION"
done
for name in tarqdet netdtect; do
    [ "$(readlink "$lib/lib$name.so")" = "lib$name.so.$major" ] ||
        fail "lib$name.so does not link to lib$name.so.$major"
done
check_manual_pages "$prefix/$MANDIR"
# The platform library's control interface compiles from its installed headers alone.
printf '#include <tarqdet/netdtect/control.h>\nint main(void) { NdUseBuiltinMachine(); return 0; }\n' \
    >"$work/control.c"
quiet "$C_COMPILER" -std=c11 -Wall -Wextra -Werror -c "-I$prefix/$INCLUDEDIR" "$work/control.c" \
    -o "$work/control.o"
shopt -s nullglob
examples=("$SOURCE_DIR"/examples/*.json "$SOURCE_DIR"/examples/*.c)
for example in "${examples[@]}"; do
    cmp -s "$example" "$prefix/$DATADIR/tarqdet/examples/$(basename "$example")" ||
        fail "example machine file not installed: $(basename "$example")"
done
installed_examples=("$prefix/$DATADIR"/tarqdet/examples/*)
[ ${#installed_examples[@]} -eq ${#examples[@]} ] ||
    fail "installed ${#installed_examples[@]} example files, the source has ${#examples[@]}"
shopt -u nullglob

# Sonames, and run paths relative to the files themselves.
dynamic() { "$READELF" -d "$1"; }
field() { dynamic "$1" | grep -E "\(($2)\)" | sed 's/.*\[\(.*\)\]$/\1/'; }
[ "$(field "$lib/libtarqdet.so.$VERSION" SONAME)" = "libtarqdet.so.$major" ] ||
    fail "module soname is '$(field "$lib/libtarqdet.so.$VERSION" SONAME)'"
[ "$(field "$lib/libnetdtect.so.$VERSION" SONAME)" = "libnetdtect.so.$major" ] ||
    fail "netdtect soname is '$(field "$lib/libnetdtect.so.$VERSION" SONAME)'"
module_runpath=$(field "$lib/libtarqdet.so.$VERSION" 'RUNPATH|RPATH')
[ "$module_runpath" = '$ORIGIN' ] || fail "module run path is '$module_runpath', not \$ORIGIN"
host_runpath=$(field "$prefix/$BINDIR/tarqdet" 'RUNPATH|RPATH')
expected_host_runpath="\$ORIGIN/$(realpath -m --relative-to="/$BINDIR" "/$LIBDIR")"
[ "$host_runpath" = "$expected_host_runpath" ] ||
    fail "tarqdet run path is '$host_runpath', not $expected_host_runpath"

# --- The module shows the eleven exports and nothing else of ours --------------------------------
exports=$NCDETECT_EXPORTS
# Defined symbols other than the version-script's own absolute marker.
defined=$("$NM" -D --defined-only "$lib/libtarqdet.so.$major" | awk '$2 != "A" { sub(/@.*/, "", $3); print $3 }' | sort)
[ "$defined" = "$(echo $exports | tr ' ' '\n')" ] ||
    fail "the installed module defines $(echo $defined), expected exactly the eleven exports"

# --- Consumers ------------------------------------------------------------------------------------
cmake_consumer=$(build_consumer "$consumer_src" "$work" find_package "-DCMAKE_PREFIX_PATH=$prefix")
grep -qF "tarqdet_DIR:PATH=$lib/cmake/tarqdet" "$cmake_consumer/CMakeCache.txt" ||
    fail "find_package(tarqdet) found another tarqdet: $(grep tarqdet_DIR "$cmake_consumer/CMakeCache.txt")"

[ -n "${PKG_CONFIG:-}" ] || fail "pkg-config is not installed"
export PKG_CONFIG_PATH="$lib/pkgconfig" PKG_CONFIG_LIBDIR="$lib/pkgconfig"
[ "$("$PKG_CONFIG" --modversion tarqdet)" = "$VERSION" ] ||
    fail "pkg-config says tarqdet $("$PKG_CONFIG" --modversion tarqdet)"
build_consumer "$consumer_src" "$work" pkg-config -DCONSUMER_USE_PKG_CONFIG=ON \
    "-DPKG_CONFIG_EXECUTABLE=$PKG_CONFIG" >/dev/null
# The C example, built from its installed source with the installed header only.
run_c_example "$prefix/$DATADIR/tarqdet/examples/list-adapters.c" "$work/list adapters" \
    "$lib/libtarqdet.so.$major" "-I$prefix/$INCLUDEDIR" ${C_FLAGS:-}
unset PKG_CONFIG_PATH PKG_CONFIG_LIBDIR

# --- The installed program ------------------------------------------------------------------------
check_types() {
    local program=$1
    shift
    local output
    output=$("$program" "$@" types) || fail "'$program $* types' failed"
    grep -q DOZE16 <<<"$output" && grep -q VODU32 <<<"$output" ||
        fail "'$program $* types' printed: $output"
}
check_types "$prefix/$BINDIR/tarqdet"

# --module wins over the installed module: a copy elsewhere works, a missing file is refused.
mkdir "$work/other modules"
# (With the platform library beside it, for a host that does not itself load netdtect.)
cp "$lib/libtarqdet.so.$VERSION" "$work/other modules/copy of module.so"
cp "$lib/libnetdtect.so.$VERSION" "$work/other modules/libnetdtect.so.$major"
check_types "$prefix/$BINDIR/tarqdet" --module "$work/other modules/copy of module.so"
status=0
error=$("$prefix/$BINDIR/tarqdet" --module "$work/other modules/none.so" types 2>&1 >/dev/null) ||
    status=$?
[ $status -eq 2 ] || fail "tarqdet with a missing --module exited $status, expected 2"
grep -qF "$work/other modules/none.so" <<<"$error" ||
    fail "tarqdet with a missing --module said: $error"

# The tree works wherever it is put.
mv "$work/prefix with space" "$work/moved prefix"
check_types "$work/moved prefix/usr/$BINDIR/tarqdet"

echo "install test: all checks passed"
