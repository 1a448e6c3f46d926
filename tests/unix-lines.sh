#!/bin/bash
# Runs a command (a Windows test program under wine) with its standard
# output's CR LF line ends made LF, which CTest's listing of the test cases
# needs; the exit status stays the command's own.
set -o pipefail
"$@" | tr -d '\r'
