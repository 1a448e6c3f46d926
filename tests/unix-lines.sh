#!/bin/bash
# Runs a Windows test program under wine ("$1" is wine) with its standard
# output's CR LF line ends made LF, which CTest's listing of the test cases
# needs; the exit status stays the program's own.
#
# When no wine server runs yet (the listing comes before the wine.start
# test), one is started detached to last a while, and wine's own background
# processes with it: started by the program instead, they would keep its
# output open and CTest would wait for them to end.
set -o pipefail
if wineserver -p30 </dev/null >/dev/null 2>&1; then
    "$1" cmd /c exit </dev/null >/dev/null 2>&1
fi
"$@" | tr -d '\r'
