#!/bin/sh
# make windows (.github/CONTRIBUTING.md).
set -u
cd "$(dirname "$0")/.." && . tools/lib.sh
target windows
apt_need g++-mingw-w64-x86-64-posix wine wine64

# Static runtime, so that Wine needs no MinGW DLLs; a fresh prefix, without
# Mono and Gecko, which are not needed and cannot be fetched.
export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
mkdir -p "$WINEPREFIX"
build_harness harness.exe x86_64-w64-mingw32-g++-posix -static &&
  harness wine "$(command -v wine || command -v wine64 || echo wine)" "$work/harness.exe"
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
[ -x "$wineserver" ] && "$wineserver" -k 2>/dev/null
finish
