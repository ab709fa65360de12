#!/usr/bin/env bash
# The examples of a document are real output: every fenced block that starts with
# "$ tarqdet ..." is run from the top of the source tree, and what it prints on standard output
# must be the rest of the block.
# Usage: check_doc_examples.sh TARQDET_PROGRAM SOURCE_DIR DOCUMENT
set -uo pipefail
program=$1 source=$2 document=$3
cd "$source" || exit 1

failed=0 in_block=0 command="" expected=""
while IFS= read -r line; do
    if [[ $line == '```'* ]]; then
        if ((in_block)) && [ -n "$command" ]; then
            # shellcheck disable=SC2086 # the example's words
            actual=$("$program" $command 2>/dev/null)
            if [ "$actual" != "${expected%$'\n'}" ]; then
                echo "$document: the output of 'tarqdet $command' differs from the example:" >&2
                diff <(printf '%s\n' "${expected%$'\n'}") <(printf '%s\n' "$actual") >&2
                failed=1
            fi
        fi
        in_block=$((!in_block)) command="" expected=""
        continue
    fi
    if ((in_block)); then
        if [ -z "$command" ] && [ -z "$expected" ] && [[ $line == '$ tarqdet '* ]]; then
            command=${line#'$ tarqdet '}
        elif [ -n "$command" ]; then
            expected+="$line"$'\n'
        fi
    fi
done <"$document"
exit $failed
