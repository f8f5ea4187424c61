#!/bin/sh
# make check (.github/CONTRIBUTING.md); PKG, TARBALL and MANUAL come from the
# Makefile.
set -u
cd "$(dirname "$0")/.." && . tools/lib.sh
target check
status=0

rcheck="$OUT/$PKG.Rcheck"
echo "== R CMD check --as-cran $TARBALL, with every test (a few minutes)"
(cd "$OUT" && env $tests_all "$R" CMD check --as-cran $MANUAL "$TARBALL")
rc=$?
check_status=$(grep '^Status:' "$rcheck/00check.log")
echo "R CMD check: $check_status"
[ "$check_status" = "Status: OK" ] || status=1
check_suite "suite in R CMD check" "$rc" "$rcheck"

lib="$work/scalar-lib"
mkdir -p "$lib"
echo "== the scalar build: seqturn with the vector kernels compiled out, the loop other CPUs run"
if R_MAKEVARS_USER="$PWD/tools/scalar.mk" "$R" CMD INSTALL -l "$lib" "$OUT/$TARBALL" >"$work/scalar-install.log" 2>&1; then
  echo "== the build set of the suite, on the scalar build"
  suite "suite on the scalar build" build env R_LIBS="$lib:$LIB" "$R"
  if nm -C "$lib/$PKG/libs/$PKG.so" | grep -q turn_ssse3; then
    echo "the scalar build still has the vector kernels"
    status=1
  fi
else
  cat "$work/scalar-install.log"
  record "scalar build" 1
fi

# Knitted with the package R CMD check installed, into a scratch file.
echo "== README.md against README.Rmd knitted again"
knitted="$work/README.knitted.md"
if R_LIBS="$rcheck:$LIB" "$RSCRIPT" -e 'knitr::knit("README.Rmd", commandArgs(TRUE)[1], quiet = TRUE)' \
     "$knitted" >/dev/null && cmp -s "$knitted" README.md; then
  echo "README.md is what README.Rmd knits to"
else
  echo "README.md is not what README.Rmd knits to: run make readme"
  diff README.md "$knitted" | head -n 20
  status=1
fi

echo "== the total adds up the expectations of the two runs of the suite"
finish "$status"
