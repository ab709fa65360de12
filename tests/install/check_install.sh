#!/usr/bin/env bash
# Installs the build into a fresh prefix whose path holds spaces, then uses it as others would:
# the files and their sonames and run paths, the module's dynamic symbols, a consumer program
# built through find_package and through pkg-config, and the installed tarqdet run with no
# LD_LIBRARY_PATH, with --module, and after the whole tree has been moved.
# Usage: check_install.sh BUILD_DIR WORK_DIR CONSUMER_SOURCE_DIR (layout and tools in the
# environment, see CMakeLists.txt).
set -euo pipefail
build=$1 work_root=$2 consumer_src=$3
unset LD_LIBRARY_PATH

fail() {
    echo "install test: $*" >&2
    exit 1
}
# Runs a command quietly, showing its output only when it fails.
quiet() {
    local log
    log=$(mktemp)
    if ! "$@" >"$log" 2>&1; then
        cat "$log" >&2
        rm -f "$log"
        fail "failed: $*"
    fi
    rm -f "$log"
}

mkdir -p "$work_root"
work=$(mktemp -d "$work_root/install test.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix with space/usr"

quiet "$CMAKE" --install "$build" --prefix "$prefix" ${CONFIG:+--config "$CONFIG"}

# --- The installed files -------------------------------------------------------------------------
lib="$prefix/$LIBDIR"
major=${VERSION%%.*}
for file in "$BINDIR/tarqdet" "$INCLUDEDIR/tarqdet/ncdetect.h" "$MANDIR/man1/tarqdet.1" \
    "$LIBDIR/libtarqdet.so.$VERSION" "$LIBDIR/libnetdtect.so.$VERSION" \
    "$LIBDIR/cmake/tarqdet/tarqdetConfig.cmake" "$LIBDIR/cmake/tarqdet/tarqdetConfigVersion.cmake" \
    "$LIBDIR/cmake/tarqdet/tarqdetTargets.cmake" "$LIBDIR/pkgconfig/tarqdet.pc" \
    "$DATADIR/bash-completion/completions/tarqdet"; do
    [ -f "$prefix/$file" ] || fail "not installed: $file"
done
for name in tarqdet netdtect; do
    [ "$(readlink "$lib/lib$name.so.$major")" = "lib$name.so.$VERSION" ] ||
        fail "lib$name.so.$major does not link to lib$name.so.$VERSION"
    [ "$(readlink "$lib/lib$name.so")" = "lib$name.so.$major" ] ||
        fail "lib$name.so does not link to lib$name.so.$major"
done
shopt -s nullglob
examples=("$SOURCE_DIR"/examples/*.json)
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
exports="NcDetectCloseHandle NcDetectCreateHandle NcDetectFirstNext NcDetectIdentify
NcDetectOpenHandle NcDetectParamRange NcDetectQueryCfg NcDetectQueryMask
NcDetectQueryParameterName NcDetectResourceClaim NcDetectVerifyCfg"
# Defined symbols other than the version-script's own absolute marker.
defined=$("$NM" -D --defined-only "$lib/libtarqdet.so.$major" | awk '$2 != "A" { sub(/@.*/, "", $3); print $3 }' | sort)
[ "$defined" = "$(echo $exports | tr ' ' '\n')" ] ||
    fail "the installed module defines $(echo $defined), expected exactly the eleven exports"

# --- Consumers ------------------------------------------------------------------------------------
build_consumer() {
    local name=$1
    shift
    local dir="$work/consumer $name"
    quiet "$CMAKE" -S "$consumer_src" -B "$dir" ${GENERATOR:+-G "$GENERATOR"} \
        ${MAKE_PROGRAM:+"-DCMAKE_MAKE_PROGRAM=$MAKE_PROGRAM"} "-DCMAKE_C_COMPILER=$C_COMPILER" \
        ${TOOLCHAIN_FILE:+"-DCMAKE_TOOLCHAIN_FILE=$TOOLCHAIN_FILE"} \
        -DCMAKE_BUILD_TYPE=Release "$@"
    quiet "$CMAKE" --build "$dir"
    local output
    output=$("$dir/consumer") || fail "the $name consumer failed"
    [ "$output" = DOZE16 ] || fail "the $name consumer printed '$output', expected DOZE16"
    # It needs the module (which brings netdtect) and calls nothing of ours but the exports.
    dynamic "$dir/consumer" | grep -q 'NEEDED.*\[libtarqdet\.so\.'"$major"'\]' ||
        fail "the $name consumer does not need libtarqdet.so.$major"
    if dynamic "$dir/consumer" | grep -q 'NEEDED.*libnetdtect'; then
        fail "the $name consumer links netdtect itself"
    fi
    local ours
    ours=$("$NM" -D --undefined-only "$dir/consumer" | awk '{ sub(/@.*/, "", $2); print $2 }' |
        grep -E '^(Nc|Nd|Detect)' || true)
    [ "$ours" = NcDetectIdentify ] || fail "the $name consumer imports '$ours' from us"
    echo "$dir"
}

cmake_consumer=$(build_consumer find_package "-DCMAKE_PREFIX_PATH=$prefix")
grep -qF "tarqdet_DIR:PATH=$lib/cmake/tarqdet" "$cmake_consumer/CMakeCache.txt" ||
    fail "find_package(tarqdet) found another tarqdet: $(grep tarqdet_DIR "$cmake_consumer/CMakeCache.txt")"

[ -n "${PKG_CONFIG:-}" ] || fail "pkg-config is not installed"
export PKG_CONFIG_PATH="$lib/pkgconfig" PKG_CONFIG_LIBDIR="$lib/pkgconfig"
[ "$("$PKG_CONFIG" --modversion tarqdet)" = "$VERSION" ] ||
    fail "pkg-config says tarqdet $("$PKG_CONFIG" --modversion tarqdet)"
build_consumer pkg-config -DCONSUMER_USE_PKG_CONFIG=ON "-DPKG_CONFIG_EXECUTABLE=$PKG_CONFIG" >/dev/null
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
