#!/bin/sh
# make clang: builds the package with clang++ and with g++ at -Wall -Wextra
# -pedantic, for the default kernels and for the SSSE3-only and scalar-only
# builds, failing on any warning located in our own sources (R's and Rcpp's
# headers may warn and are left out). The whole suite then runs on the
# default clang build. Writes $OUT/clang.counts: the suite's counts plus one
# per build that was clean. Ends with "N passed, N failed".
# Expects R, RSCRIPT, OUT and LIB (with Rcpp and testthat) from the Makefile.
set -u
R=${R:-R}
RSCRIPT=${RSCRIPT:-Rscript}
OUT=${OUT:-$PWD/.check}
LIB=${LIB:-$PWD/.lib}
flags="-g -O2 -Wall -Wextra -pedantic"
builds="clang++:default clang++:ssse3 clang++:scalar g++:default g++:ssse3 g++:scalar"

if ! command -v clang++ >/dev/null && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq clang
fi
command -v clang++ >/dev/null || { echo "clang: no clang++ (Debian clang)"; exit 1; }

mkdir -p "$OUT"
rm -f "$OUT/clang.counts"
work=$(mktemp -d "${TMPDIR:-/tmp}/seqturn-clang.XXXXXX")
trap 'rm -rf "$work"' EXIT

# One private tree, library and Makevars per build, so the builds can run
# side by side.
build() {
  cxx=$1 variant=$2 dir="$work/$1-$2"
  tools/copy-tree.sh "$dir/pkg"
  mkdir -p "$dir/lib"
  {
    for v in CXX CXX11 CXX14 CXX17 CXX20; do echo "$v = $cxx"; done
    echo "CXX = $cxx -std=gnu++14"
    for v in CXX CXX11 CXX14 CXX17 CXX20; do echo "${v}FLAGS = $flags"; done
    case $variant in
      ssse3) echo "PKG_CPPFLAGS = -DSEQTURN_NO_AVX2" ;;
      scalar) echo "PKG_CPPFLAGS = -DSEQTURN_SCALAR_ONLY" ;;
    esac
  } > "$dir/Makevars"
  R_LIBS="$LIB" R_MAKEVARS_USER="$dir/Makevars" "$R" CMD INSTALL --preclean --no-multiarch \
    -l "$dir/lib" "$dir/pkg" > "$dir/install.log" 2>&1
  echo $? > "$dir/status"
}

# Three builds at a time: one compiler's variants side by side.
for cxx in clang++ g++; do
  for variant in $builds; do
    [ "${variant%%:*}" = "$cxx" ] && build "$cxx" "${variant#*:}" &
  done
  wait
done

# Our sources are the files in src/; a warning is ours when its location
# names one of them, whatever the directory the compiler prints.
# RcppExports.cpp is Rcpp's generated glue, and g++ warns about its
# registration casts as it does in every Rcpp package.
own=$(cd src && ls | grep -v -e '^RcppExports[.]cpp$' -e '[.]s\?o$' | sed 's/[.]/[.]/g' | paste -sd'|' -)
pattern="^([^:]*/)?($own):[0-9]+(:[0-9]+)?: warning:"

status=0 passed=0 failed=0
for variant in $builds; do
  dir="$work/${variant%%:*}-${variant#*:}"
  if [ "$(cat "$dir/status")" != 0 ]; then
    echo "== $variant: the build failed"
    tail -n 30 "$dir/install.log"
    failed=$((failed + 1))
  elif grep -Eq "$pattern" "$dir/install.log"; then
    echo "== $variant: warnings in our sources"
    grep -E -A 3 "$pattern" "$dir/install.log"
    failed=$((failed + 1))
  else
    # Proof that the compiler and the flags took effect.
    if grep -q "^${variant%%:*} .*$flags" "$dir/install.log"; then
      others=$(grep -c ": warning:" "$dir/install.log")
      echo "== $variant: no warning in our sources ($others elsewhere)"
      passed=$((passed + 1))
    else
      echo "== $variant: the build did not use ${variant%%:*} with $flags"
      failed=$((failed + 1))
    fi
  fi
done
[ "$failed" = 0 ] || status=1

suite="$work/suite.counts"
if [ "$(cat "$work/clang++-default/status")" = 0 ]; then
  echo "== test suite on the clang++ build"
  (cd "$work/clang++-default/pkg" &&
    R_LIBS="$work/clang++-default/lib:$LIB" NOT_CRAN=true SEQTURN_GCTORTURE=true \
      "$RSCRIPT" tools/test-installed.R "$suite") || status=1
fi
[ -s "$suite" ] || { echo "0 1" > "$suite"; status=1; }
awk -v p="$passed" -v f="$failed" '{print $1 + p, $2 + f}' "$suite" > "$OUT/clang.counts"
awk '{printf "%d passed, %d failed\n", $1, $2}' "$OUT/clang.counts"
exit $status
