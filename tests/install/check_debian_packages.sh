#!/usr/bin/env bash
# Builds the Debian packages libtarqdet1, libtarqdet-dev and tarqdet from a copy of the source
# (debian/, dpkg-buildpackage), checks them with lintian (no error, no warning) and their
# control data, installs them with dpkg, runs the installed program, builds the consumers and
# the C example against the installed files, then purges the packages and checks that none of
# their files is left.  Needs root (dpkg -i); run by `scripts/check package`.
# Usage: check_package.sh WORK_DIR   (JOBS in the environment: parallel build jobs)
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mkdir -p "$1" && cd "$1" && pwd)
CHECK_NAME="package test"
. "$source_dir/tests/install/lib.sh"
unset LD_LIBRARY_PATH
export CMAKE=cmake C_COMPILER=cc NM=nm READELF=readelf
[ "$(id -u)" -eq 0 ] || fail "needs root, to install and purge the packages"

packages=(libtarqdet1 libtarqdet-dev tarqdet)
step() { echo "package test: $*"; }

# A machine that still holds the packages from an earlier run starts clean.
for p in "${packages[@]}"; do
    if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
        quiet dpkg --purge "${packages[@]}"
        break
    fi
done

# --- Build ---------------------------------------------------------------------------------------
rm -rf "$work/src" "$work"/*.deb "$work"/*.changes "$work"/*.buildinfo
mkdir -p "$work/src"
# The files git knows of, as they are in the working tree.
(cd "$source_dir" && git ls-files -z --cached --others --exclude-standard) |
    (cd "$source_dir" && tar --null -T - -cf -) | tar -xf - -C "$work/src"
version=$(cd "$work/src" && dpkg-parsechangelog -SVersion)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
step "building ${packages[*]} $version (log: $work/build.log)"
start=$SECONDS
if ! (cd "$work/src" && DEB_BUILD_OPTIONS="noautodbgsym parallel=${JOBS:-4}" \
    dpkg-buildpackage -b -uc -us) >"$work/build.log" 2>&1; then
    tail -n 40 "$work/build.log" >&2
    fail "dpkg-buildpackage failed"
fi
debs=()
for p in "${packages[@]}"; do
    deb=$(ls "$work/${p}_${version}_"*.deb 2>/dev/null) || fail "no package $p was built"
    debs+=("$deb")
done
step "built in $((SECONDS - start))s: $(cd "$work" && echo *.deb)"

# --- lintian -------------------------------------------------------------------------------------
# Errors and warnings fail; informational tags are shown.
lintian_log="$work/lintian.log"
if ! lintian --fail-on error,warning --display-info --tag-display-limit 0 "${debs[@]}" \
    >"$lintian_log" 2>&1; then
    cat "$lintian_log" >&2
    fail "lintian reports errors or warnings"
fi
grep -v 'running with root privileges' "$lintian_log" | sed 's/^/  lintian: /' || true
step "lintian: no error, no warning"

# --- Control data --------------------------------------------------------------------------------
field() { dpkg-deb -f "$1" "$2"; }
dev_deb=${debs[1]} host_deb=${debs[2]} lib_deb=${debs[0]}
grep -qF "libtarqdet1 (= $version)" <<<"$(field "$dev_deb" Depends)" ||
    fail "libtarqdet-dev does not depend on libtarqdet1 (= $version): $(field "$dev_deb" Depends)"
grep -qF "libtarqdet1 (= $version)" <<<"$(field "$host_deb" Depends)" ||
    fail "tarqdet does not depend on libtarqdet1 (= $version): $(field "$host_deb" Depends)"
# Computed by dpkg-shlibdeps from what the binaries link.
for dep in libc6 libstdc++6; do
    grep -q "$dep (>=" <<<"$(field "$lib_deb" Depends)" ||
        fail "libtarqdet1 does not depend on $dep: $(field "$lib_deb" Depends)"
done
for deb in "${debs[@]}"; do
    maintainer=$(field "$deb" Maintainer)
    ! grep -qiE '@([^>]*\.)?example(\.(com|org|net))?>' <<<"$maintainer" ||
        fail "$(basename "$deb") has an example maintainer: $maintainer"
done
control=$(dpkg-deb --ctrl-tarfile "$lib_deb" | tar -t)
grep -qx './symbols' <<<"$control" && grep -qx './shlibs' <<<"$control" ||
    fail "libtarqdet1 has no symbols and shlibs files: $control"
# No maintainer script runs ldconfig: the package activates libc's ldconfig trigger instead.
mkdir -p "$work/control"
dpkg-deb -e "$lib_deb" "$work/control"
grep -qx 'activate-noawait ldconfig' "$work/control/triggers" ||
    fail "libtarqdet1 does not activate the ldconfig trigger"
for script in preinst postinst prerm postrm; do
    if [ -f "$work/control/$script" ] && grep -q ldconfig "$work/control/$script"; then
        fail "the $script of libtarqdet1 runs ldconfig"
    fi
done
rm -rf "$work/control"
# No installed ELF file carries a run path.
mkdir -p "$work/unpacked"
for deb in "${debs[@]}"; do
    dpkg-deb -x "$deb" "$work/unpacked"
done
while IFS= read -r -d '' file; do
    if file -b "$file" | grep -q '^ELF' && readelf -d "$file" | grep -qE '\((RPATH|RUNPATH)\)'; then
        fail "${file#"$work/unpacked"} has a run path: $(readelf -d "$file" | grep -E 'R(UN)?PATH')"
    fi
done < <(find "$work/unpacked" -type f -print0)
rm -rf "$work/unpacked"

# --- Installed -----------------------------------------------------------------------------------
step "installing with dpkg -i"
trap 'dpkg --purge "${packages[@]}" >/dev/null 2>&1 || true' EXIT
quiet dpkg -i "${debs[@]}"
lib=/usr/lib/$multiarch
for file in "$lib/libtarqdet.so.1" "$lib/libnetdtect.so.1" /usr/include/tarqdet/ncdetect.h \
    /usr/share/man/man1/tarqdet.1.gz /usr/share/man/man3/ncdetect.3.gz \
    /usr/share/doc/tarqdet/examples/list-adapters.c /usr/share/doc/tarqdet/copyright \
    /usr/share/doc/libtarqdet1/changelog.Debian.gz /usr/share/bash-completion/completions/tarqdet; do
    [ -e "$file" ] || fail "not installed: $file"
done
check_manual_pages /usr/share/man
# The loader finds the libraries without a run path, and tarqdet finds its module.
output=$(/usr/bin/tarqdet detect) || fail "the installed tarqdet detect failed"
grep -q '^4 adapters found' <<<"$output" || fail "the installed tarqdet detect printed: $output"
apropos=$(man -k ncdetect 2>&1) || fail "man -k ncdetect found nothing: $apropos"
for name in ncdetect $NCDETECT_EXPORTS; do
    grep -q "^$name (3)" <<<"$apropos" || fail "man -k ncdetect does not list $name(3): $apropos"
done

consumer_src=$source_dir/tests/install/consumer
build_consumer "$consumer_src" "$work" find_package >/dev/null
build_consumer "$consumer_src" "$work" pkg-config -DCONSUMER_USE_PKG_CONFIG=ON >/dev/null
# shellcheck disable=SC2046  # pkg-config's flags are words
run_c_example /usr/share/doc/tarqdet/examples/list-adapters.c "$work/example" \
    "$lib/libtarqdet.so.1" $(pkg-config --cflags tarqdet)
step "installed: tarqdet detect, man -k, consumers (find_package, pkg-config) and the C example"

# --- Purged --------------------------------------------------------------------------------------
files=$(dpkg -L "${packages[@]}" | sort -u)
quiet dpkg --purge "${packages[@]}"
trap - EXIT
left=()
while IFS= read -r path; do
    [ -n "$path" ] || continue
    # Directories that other packages share (/usr/lib/<triplet>, ...) may stay; ours go.
    if [ -d "$path" ] && [ ! -L "$path" ]; then
        case $path in
        */tarqdet | */tarqdet/* | /usr/share/doc/libtarqdet*) left+=("$path") ;;
        esac
    elif [ -e "$path" ] || [ -L "$path" ]; then
        left+=("$path")
    fi
done <<<"$files"
[ ${#left[@]} -eq 0 ] || fail "left after purging: ${left[*]}"
step "purged; no file of the packages is left"
echo "package test: all checks passed"
