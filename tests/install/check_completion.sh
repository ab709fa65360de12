#!/usr/bin/env bash
# The bash completion offers the commands, every option each command's --help lists, the
# adapter types, the values of --bus, and files for the options that name one.
# Usage: check_completion.sh COMPLETION_SCRIPT TARQDET_PROGRAM EXAMPLES_DIR
set -euo pipefail
script=$1 program=$2 examples=$3
# shellcheck source=/dev/null
source "$script"

failed=0
fail() {
    echo "completion test: $*" >&2
    failed=1
}

# The words offered for a command line whose last word is being completed ("" for a new word).
offered() {
    local line=$1
    read -r -a COMP_WORDS <<<"$line"
    if [[ $line == *" " ]]; then
        COMP_WORDS+=("")
    fi
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _tarqdet
    printf '%s\n' "${COMPREPLY[@]}" | sort
}

expect() {
    local line=$1 want=$2 got
    got=$(offered "$line" | tr '\n' ' ' | sed 's/ $//')
    [ "$got" = "$want" ] || fail "'$line': expected '$want', got '$got'"
}

expect "tarqdet " "--bus --bus-number --explain --help --html --json --module --quiet --record --replay --trace --verbose --version -V -h -q -v claim detect explain types verify"
expect "tarqdet de" "detect"
expect "tarqdet --json ver" "verify"
expect "tarqdet detect --ty" "--type"
expect "tarqdet detect --type " "DOZE16 VODU32"
expect "tarqdet claim --type V" "VODU32"
expect "tarqdet verify " "DOZE16 VODU32"
expect "tarqdet verify DOZE16 I" "IOADDR= IRQ="
expect "tarqdet verify --bus eisa DOZE16 IOADDR=0xa20 D" "DMA="
expect "tarqdet detect --bus " "eisa isa"
expect "tarqdet detect --bus-backend p" "ports"
expect "tarqdet detect --machine $examples/ei" "$examples/eisa.json"
expect "tarqdet --module $examples/de" "$examples/demo.json"
expect "tarqdet explain --tr" "--trace"

# Every command that tarqdet --help lists is offered, and every option a command's --help lists
# is offered after "-".
commands=$("$program" --help | sed -n '/^Subcommands:/,/^$/p' |
    sed -n -E 's/^  ([A-Za-z][A-Za-z0-9-]*)( .*)?$/\1/p')
[ -n "$commands" ] || fail "$program --help lists no commands"
for command in $commands; do
    offered "tarqdet " | grep -qx -- "$command" ||
        fail "tarqdet --help lists the command $command, which completion does not offer"
done
for command in "" $commands; do
    help=$("$program" $command --help)
    options=$(grep -E '^  -' <<<"$help" | sed -E 's/^ +//; s/  .*//; s/ .*//' | tr ',' '\n' |
        grep -E '^-' | sort -u)
    words=$(offered "tarqdet $command${command:+ }-")
    for option in $options; do
        grep -qx -- "$option" <<<"$words" ||
            fail "tarqdet $command --help lists $option, which completion does not offer"
    done
done
exit $failed
