# Helpers of the install and package checks (sourced): failing with a message, running a step
# quietly, and using an installed tarqdet as somebody else's program would.
# The caller sets CHECK_NAME (the prefix of its messages), and for build_consumer CMAKE,
# C_COMPILER and NM, optionally GENERATOR and MAKE_PROGRAM.

fail() {
    echo "${CHECK_NAME:-check}: $*" >&2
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

# The eleven exports of the module, sorted.
NCDETECT_EXPORTS="NcDetectCloseHandle NcDetectCreateHandle NcDetectFirstNext NcDetectIdentify
NcDetectOpenHandle NcDetectParamRange NcDetectQueryCfg NcDetectQueryMask
NcDetectQueryParameterName NcDetectResourceClaim NcDetectVerifyCfg"

# build_consumer SOURCE WORK NAME CMAKE-ARGS...: builds the consumer of tests/install/consumer,
# runs it, checks what it needs and imports, and prints its build folder.
build_consumer() {
    local src=$1 work=$2 name=$3
    shift 3
    local dir="$work/consumer $name"
    quiet "$CMAKE" -S "$src" -B "$dir" ${GENERATOR:+-G "$GENERATOR"} \
        ${MAKE_PROGRAM:+"-DCMAKE_MAKE_PROGRAM=$MAKE_PROGRAM"} "-DCMAKE_C_COMPILER=$C_COMPILER" \
        ${TOOLCHAIN_FILE:+"-DCMAKE_TOOLCHAIN_FILE=$TOOLCHAIN_FILE"} \
        -DCMAKE_BUILD_TYPE=Release "$@"
    quiet "$CMAKE" --build "$dir"
    local output
    output=$("$dir/consumer") || fail "the $name consumer failed"
    [ "$output" = DOZE16 ] || fail "the $name consumer printed '$output', expected DOZE16"
    # It needs the module (which brings netdtect) and calls nothing of ours but the exports.
    "${READELF:-readelf}" -d "$dir/consumer" | grep -q 'NEEDED.*\[libtarqdet\.so\.1\]' ||
        fail "the $name consumer does not need libtarqdet.so.1"
    if "${READELF:-readelf}" -d "$dir/consumer" | grep -q 'NEEDED.*libnetdtect'; then
        fail "the $name consumer links netdtect itself"
    fi
    local ours
    ours=$("$NM" -D --undefined-only "$dir/consumer" | awk '{ sub(/@.*/, "", $2); print $2 }' |
        grep -E '^(Nc|Nd|Detect)' || true)
    [ "$ours" = NcDetectIdentify ] || fail "the $name consumer imports '$ours' from us"
    echo "$dir"
}

# run_c_example SOURCE DIR MODULE CFLAGS...: builds the installed C example as its comment says
# and runs it on MODULE (the built-in simulated machine).
run_c_example() {
    local source=$1 dir=$2 module=$3
    shift 3
    mkdir -p "$dir"
    quiet "$C_COMPILER" -std=c11 -Wall -Wextra -Werror "$@" "$source" -o "$dir/list-adapters" -ldl
    local output
    output=$("$dir/list-adapters" "$module") || fail "the C example failed on $module"
    grep -qx 'DOZE16 (token 0, confidence 100): IOADDR 0xa20 IRQ 10 DMA 5' <<<"$output" &&
        grep -qx '4 found.' <<<"$output" || fail "the C example printed: $output"
}

# check_manual_pages MANDIR: ncdetect(3) and a page (or a link to one) for each export.
check_manual_pages() {
    local mandir=$1 name
    for name in ncdetect $NCDETECT_EXPORTS; do
        [ -e "$mandir/man3/$name.3" ] || [ -e "$mandir/man3/$name.3.gz" ] ||
            fail "no manual page $name(3) in $mandir"
    done
}
