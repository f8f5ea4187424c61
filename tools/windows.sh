#!/bin/sh
# make windows: the kernel harness (tools/kernel-harness.cpp) cross-compiled
# with MinGW-w64 at -O2 and run under Wine, and natively with g++ and
# clang++. GCC on Win64 cannot align the stack for 256-bit values, so the
# exe also fails the check if its AVX2 code moves a ymm register to or from
# the stack with an aligned instruction, which would fault there.
# Writes $OUT/windows.counts (kernel x table combinations of every run, plus
# the instruction check) and ends with "N passed, N failed".
set -u
OUT=${OUT:-$PWD/.check}
mingw=x86_64-w64-mingw32-g++-posix
objdump=x86_64-w64-mingw32-objdump

missing=
command -v "$mingw" >/dev/null || missing="$missing g++-mingw-w64-x86-64-posix"
command -v "$objdump" >/dev/null || missing="$missing binutils-mingw-w64-x86-64"
command -v wine >/dev/null || command -v wine64 >/dev/null || missing="$missing wine wine64"
command -v clang++ >/dev/null || missing="$missing clang"
command -v g++ >/dev/null || missing="$missing g++"
if [ -n "$missing" ] && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing
fi

mkdir -p "$OUT"
counts="$OUT/windows.counts"
rm -f "$counts"
work=$(mktemp -d "${TMPDIR:-/tmp}/seqturn-windows.XXXXXX")
trap 'rm -rf "$work"' EXIT
src=tools/kernel-harness.cpp
: > "$work/results"

# Adds one run's "N passed, N failed" line to the results; a run with no
# such line, or whose exit status says it failed, adds a failure.
record() {  # record NAME EXIT-STATUS LOG
  line=$(sed -n -E 's/^([0-9]+) passed, ([0-9]+) failed\r?$/\1 \2/p' "$3" | tail -n 1)
  set -- "$1" "$2" ${line:-0 1}
  [ "$2" != 0 ] && [ "$4" = 0 ] && set -- "$1" "$2" "$3" 1
  echo "$1: $3 passed, $4 failed"
  echo "$3 $4" >> "$work/results"
}

for cxx in g++ clang++; do
  echo "== harness built with $cxx"
  if "$cxx" -std=c++14 -O2 -Wall -Wextra -pedantic -Isrc "$src" -o "$work/harness-$cxx" \
       > "$work/$cxx.log" 2>&1; then
    "$work/harness-$cxx" >> "$work/$cxx.log" 2>&1
    rc=$?
  else
    rc=1
  fi
  grep -v ' 0 of [0-9]* calls wrong$' "$work/$cxx.log"
  record "$cxx" "$rc" "$work/$cxx.log"
done

echo "== harness cross-compiled with $mingw"
exe="$work/harness.exe"
# Static runtime, so that Wine needs no MinGW DLLs.
if "$mingw" -std=c++14 -O2 -Wall -Wextra -pedantic -static -Isrc "$src" -o "$exe" \
     > "$work/mingw.log" 2>&1; then
  cat "$work/mingw.log"

  # The AVX2 kernel and the helpers it may keep out of line; the whole text
  # section if none of them can be found by name.
  "$objdump" -d -C --no-show-raw-insn "$exe" > "$work/exe.s"
  awk '/^[0-9a-f]+ <.*>:$/ { keep = ($0 ~ /avx2|_256/) } keep' "$work/exe.s" > "$work/avx2.s"
  if [ -s "$work/avx2.s" ]; then
    scope="the AVX2 functions ($(grep -c '^[0-9a-f]* <' "$work/avx2.s") of them)"
  else
    cp "$work/exe.s" "$work/avx2.s"
    scope="the whole text section"
  fi
  aligned='vmov(dqa|dqa32|dqa64|aps|apd)[[:space:]].*%ymm.*\(%r[sb]p\)|vmov(dqa|dqa32|dqa64|aps|apd)[[:space:]].*\(%r[sb]p\).*%ymm'
  if grep -Eq "$aligned" "$work/avx2.s"; then
    echo "aligned ymm moves to or from the stack in $scope:"
    grep -E "$aligned" "$work/avx2.s" | head -n 20
    echo "0 1" >> "$work/results"
  else
    echo "no aligned ymm move to or from the stack in $scope"
    echo "1 0" >> "$work/results"
  fi

  wine=$(command -v wine || command -v wine64)
  if [ -n "$wine" ]; then
    # A fresh prefix; Mono and Gecko are not needed and cannot be fetched.
    prefix="$work/wineprefix"
    mkdir -p "$prefix"
    WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY= \
      "$wine" "$exe" > "$work/wine.log" 2>&1 < /dev/null
    rc=$?
    tr -d '\r' < "$work/wine.log" | grep -v ' 0 of [0-9]* calls wrong$'
    record "wine" "$rc" "$work/wine.log"
    wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
    [ -x "$wineserver" ] && WINEPREFIX="$prefix" "$wineserver" -k 2>/dev/null
  else
    echo "no wine to run the exe"
    echo "0 1" >> "$work/results"
  fi
else
  cat "$work/mingw.log"
  echo "0 1" >> "$work/results"
fi

awk '{p += $1; f += $2} END {print p, f}' "$work/results" > "$counts"
awk '{printf "%d passed, %d failed\n", $1, $2}' "$counts"
[ "$(cut -d' ' -f2 "$counts")" = 0 ]
