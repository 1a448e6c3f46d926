#!/bin/bash
# Runs a Windows test program under wine ("$1" is wine) with its standard
# output's CR LF line ends made LF, which CTest's listing of the test cases
# needs; the exit status stays the program's own.
#
# When no wine server runs yet (the listing comes before the wine.start
# test), one is started detached to last a while, and wine's own background
# processes with it: started by the program instead, they would keep its
# output open and CTest would wait for them to end.
#
# A test program flushes a line naming its test before the test's body
# runs, so a failure with no output at all never reached the test: wine
# failing to start it, seen rarely on a loaded machine after a hundredth of
# a second. That run is tried once more, and said so; a failure after any
# output is not.
set -o pipefail
if wineserver -p30 </dev/null >/dev/null 2>&1; then
    "$1" cmd /c exit </dev/null >/dev/null 2>&1
fi
printed=$(mktemp)
trap 'rm -f "$printed"' EXIT
"$@" | tr -d '\r' | tee "$printed"
status=$?
if [ "$status" -ne 0 ] && [ ! -s "$printed" ]; then
    echo "unix-lines.sh: the program ended with status $status before printing anything; running it again" >&2
    "$@" | tr -d '\r'
    status=$?
fi
exit "$status"
