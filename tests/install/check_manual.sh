#!/usr/bin/env bash
# The manual page keeps up with the program: every command that `tarqdet --help` lists has an
# entry, and every option that the program's or a command's --help shows appears in the page.
# The page must also format without groff warnings.
# Usage: check_manual.sh TARQDET_PROGRAM MANUAL_PAGE   (GROFF in the environment, may be empty)
set -euo pipefail
program=$1 page=$2

fail() {
    echo "manual test: $*" >&2
    exit 1
}

if [ -n "${GROFF:-}" ]; then
    warnings=$("$GROFF" -man -ww -z "$page" 2>&1) || fail "groff failed on $page"
    [ -z "$warnings" ] || fail "groff warns about $page:"$'\n'"$warnings"
fi

# The page as words: roff's escaped hyphens made plain, font changes dropped.
text=$(sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\c//g' -e 's/\\(dq/"/g' "$page")

# Options in a help text: the option column of each option line (short and long forms), and any
# long option that a description mentions.
options_of() {
    {
        grep -E '^ +-' <<<"$1" | sed -E 's/^ +//; s/  .*//' | grep -oE -- '(^|[ ,])--?[A-Za-z][A-Za-z0-9-]*' |
            sed -E 's/^[ ,]//'
        grep -oE -- '(^|[^A-Za-z0-9-])--[A-Za-z][A-Za-z0-9-]*' <<<"$1" | sed -E 's/^[^-]//'
    } | sort -u
}
commands_of() {
    # A command's name stands two columns in; its wrapped description lines further in.
    sed -n '/^Subcommands:/,/^$/p' <<<"$1" | sed -n -E 's/^  ([A-Za-z][A-Za-z0-9-]*)( .*)?$/\1/p'
}

help=$("$program" --help) || fail "$program --help failed"

# The page's footer names the version that --version prints.
version=$("$program" --version) || fail "$program --version failed"
grep -qE "^\.TH [A-Z]+ 1 \"[^\"]*\" \"$version\"" "$page" ||
    fail "the footer of $page does not name \"$version\" (from --version): $(grep '^\.TH' "$page")"

# Every exit status and the variables have their section.
for section in "EXIT STATUS" ENVIRONMENT; do
    grep -qx "\.SH $section" "$page" || fail "$page has no $section section"
done
missing=()
check_options() {
    local where=$1 help_text=$2 option
    for option in $(options_of "$help_text"); do
        grep -qE -- "(^|[^A-Za-z0-9-])$option([^A-Za-z0-9-]|\$)" <<<"$text" ||
            missing+=("$option (from $where --help)")
    done
}
check_options tarqdet "$help"

commands=$(commands_of "$help")
[ -n "$commands" ] || fail "found no commands in the help of $program:"$'\n'"$help"
for command in $commands; do
    grep -qE "^\.(B|BR|BI) $command( |\$)" <<<"$text" || missing+=("command $command")
    command_help=$("$program" "$command" --help) || fail "$program $command --help failed"
    check_options "tarqdet $command" "$command_help"
done

if [ ${#missing[@]} -gt 0 ]; then
    fail "$page does not document:"$'\n'"$(printf '  %s\n' "${missing[@]}")"
fi
echo "manual test: the page covers the commands $(echo $commands) and their options"
