#!/bin/sh
# make windows: the kernel harness (tools/kernel-harness.cpp) cross-compiled
# with MinGW-w64 at -O2 and run under Wine, and natively with g++ and
# clang++, where it also turns strings of lengths up to INT_MAX (--top); the
# clang++ build traps on signed overflow, which g++ folds away in the
# kernels' loop bounds.
set -u
cd "$(dirname "$0")/.." && . tools/lib.sh
target windows
apt_need g++ clang g++-mingw-w64-x86-64-posix wine wine64

# compile NAME COMPILER...: the harness as $work/NAME.exe; a failed run if
# it does not build.
compile() {
  name=$1
  shift
  "$@" $harness_flags -Isrc tools/kernel-harness.cpp -o "$work/$name.exe" ||
    { record "$name" 1; return 1; }
}

overflow_trap="-fsanitize=signed-integer-overflow -fsanitize-trap=signed-integer-overflow"
echo "== harness built with g++"
compile g++ g++ && harness g++ "$work/g++.exe" --top
echo "== harness built with clang++, trapping on signed overflow"
compile clang++ clang++ $overflow_trap && harness clang++ "$work/clang++.exe" --top

# Static runtime, so that Wine needs no MinGW DLLs; a fresh prefix, without
# Mono and Gecko, which are not needed and cannot be fetched.
echo "== harness cross-compiled with MinGW-w64, run under Wine"
export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
mkdir -p "$WINEPREFIX"
compile wine x86_64-w64-mingw32-g++-posix -static &&
  harness wine "$(command -v wine || command -v wine64 || echo wine)" "$work/wine.exe"
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
[ -x "$wineserver" ] && "$wineserver" -k 2>/dev/null
finish
