#!/bin/sh
# Runs a Windows program under Wine in a prefix of the build tree's own.
#   wine-run.sh PREFIX DLLDIR [PROGRAM [ARG...]]
# The prefix is made on first use, under a lock, so that tests started in parallel do not race
# to create it.  DLLDIR is searched for DLLs that do not sit beside the program.
set -eu
prefix=$(realpath -m "$1")
dlldir=$(realpath -m "$2")
shift 2
WINEPREFIX=$prefix
WINEDEBUG=${WINEDEBUG:--all}
WINEPATH=$dlldir
WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINEPREFIX WINEDEBUG WINEPATH WINEDLLOVERRIDES
wine=${TARQDET_WINE:-wine}
if [ ! -f "$prefix/system.reg" ]; then
    mkdir -p "$(dirname "$prefix")"
    (
        flock 9
        if [ ! -f "$prefix/system.reg" ]; then
            wineboot -i >/dev/null 2>&1 || true
            wineserver -w || true
        fi
    ) 9>"$prefix.lock"
fi
# Without a program: only make the prefix (the build does this, before any test runs).
[ $# -gt 0 ] || exit 0
exec "$wine" "$@"
