#!/usr/bin/env bash
# Records the fixtures of the replay tests again, from live runs of the host on the simulated
# machines listed in fixtures/machines.txt, and derives the altered recording from the built-in
# machine's.  fixtures/version-1/ and version-2/ keep recordings of the older formats (version 2's
# made before the header named the machine's own bus or what others hold), which are not
# regenerated: they show that old recordings still replay.  Run it after a change to the module's port dialogue or to a machine, look at the
# difference (git diff tests/replay/fixtures) and commit it with the change.
#
#   tests/replay/regenerate.sh [PATH-TO-TARQDET]    (default: build/default/bin/tarqdet)
#
# The host runs from the top of the source tree with relative machine paths, as the tests do, so
# that the recorded machine names read the same in both.
set -euo pipefail
cd "$(dirname "$0")/../.."
tarqdet=${1:-build/default/bin/tarqdet}
fixtures=tests/replay/fixtures

while read -r name machine options; do
    case "$name" in '' | '#'*) continue ;; esac
    args=(detect)
    if [ "$machine" != "-" ]; then
        args+=(--machine "$machine")
    fi
    # shellcheck disable=SC2206 # the options are words
    args+=($options --record "$fixtures/$name.rec")
    "$tarqdet" "${args[@]}" >/dev/null
    echo "recorded $fixtures/$name.rec: tarqdet ${args[*]}"
done <"$fixtures/machines.txt"

# A verification and a test of claims on the built-in machine (the claims exit 1: one range is
# held by another driver).
"$tarqdet" verify DOZE16 IOADDR=0xa20 IRQ=10 DMA=5 --record "$fixtures/verify.rec" >/dev/null
echo "recorded $fixtures/verify.rec"
"$tarqdet" claim --test 0x300:32 0x320-0x32f --record "$fixtures/claim.rec" >/dev/null || [ $? -eq 1 ]
echo "recorded $fixtures/claim.rec"

# The altered recording: the built-in machine's detection without the usage check of the first
# pair's window, as a module that went straight to the window's registers would have recorded.
# Its replay must stop at the line where the check is missing.
source=$fixtures/builtin.rec
check="usage bus 1/0 port 0x0a30 length 0x10 -> free status 0x0"
at=$(grep -n -x -F "$check" "$source" | head -n 1 | cut -d: -f1)
calls=$(sed -n 's/^end calls 0x\([0-9a-f]*\)$/\1/p' "$source")
stop=$((at + 2)) # the line after the check, moved down by the two lines of the note
{
    head -n 1 "$source"
    echo "# Altered on purpose: the usage check of the window at 0xa30 is taken out (it stood"
    echo "# before line $stop).  The module makes the check, so its replay stops at line $stop."
    sed -n "2,$((at - 1))p" "$source"
    sed -n "$((at + 1)),\$p" "$source" | sed "s/^end calls 0x.*/end calls $(printf '0x%x' $((16#$calls - 1)))/"
} >"$fixtures/skipped-usage-check.rec"
echo "derived $fixtures/skipped-usage-check.rec"
