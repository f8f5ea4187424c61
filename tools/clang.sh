#!/bin/sh
# make clang: builds the package with clang++ and with g++ at -Wall -Wextra
# -pedantic, with the default kernels and with the scalar one only, counting
# each build that has no warning located in our own sources (R's and Rcpp's
# headers may warn and are left out). The whole suite then runs on the
# default clang build.
set -u
cd "$(dirname "$0")/.." && . tools/lib.sh
target clang
builds="clang++:default clang++:scalar g++:default g++:scalar"

apt_need clang
command -v clang++ >/dev/null || { echo "clang: no clang++ (Debian clang)"; exit 1; }

# One private tree, library and Makevars per build, so the builds can run
# side by side; a variant's flags are those of its tools/<variant>.mk.
build() {
  cxx=$1 variant=$2 dir="$work/$1-$2"
  copy_tree "$dir/pkg"
  mkdir -p "$dir/lib"
  {
    for v in CXX CXX11 CXX14 CXX17 CXX20; do echo "$v = $cxx"; done
    echo "CXX = $cxx -std=gnu++14"
    for v in CXX CXX11 CXX14 CXX17 CXX20; do echo "${v}FLAGS = $warn_flags"; done
    [ "$variant" = default ] || cat "tools/$variant.mk"
  } > "$dir/Makevars"
  R_LIBS="$LIB" R_MAKEVARS_USER="$dir/Makevars" "$R" CMD INSTALL --preclean --no-multiarch \
    -l "$dir/lib" "$dir/pkg" > "$dir/install.log" 2>&1
  echo $? > "$dir/status"
}

# One compiler's variants at a time, side by side.
for cxx in clang++ g++; do
  for variant in $builds; do
    [ "${variant%%:*}" = "$cxx" ] && build "$cxx" "${variant#*:}" &
  done
  wait
done

for variant in $builds; do
  dir="$work/${variant%%:*}-${variant#*:}"
  if [ "$(cat "$dir/status")" != 0 ]; then
    echo "== $variant: the build failed"
    tail -n 30 "$dir/install.log"
    record "$variant" 1
  elif ! no_own_warnings "$dir/install.log" > "$dir/own.log"; then
    echo "== $variant: warnings in our sources"
    cat "$dir/own.log"
    record "$variant" 1
  elif grep -q "^${variant%%:*} .*$warn_flags" "$dir/install.log"; then
    # That line is the proof that the compiler and the flags took effect.
    echo "== $variant: no warning in our sources ($(grep -c ": warning:" "$dir/install.log") elsewhere)"
    record "$variant" 0
  else
    echo "== $variant: the build did not use ${variant%%:*} with $warn_flags"
    record "$variant" 1
  fi
done

dir="$work/clang++-default"
if [ "$(cat "$dir/status")" = 0 ]; then
  echo "== test suite on the clang++ build"
  (cd "$dir/pkg" && suite clang++ env R_LIBS="$dir/lib:$LIB" "$R")
else
  record clang++ 1
fi
finish
