#!/bin/sh
# make check: R CMD check --as-cran on the built tarball, with the GC torture
# and interrupt tests switched on; the suite again on a build with the vector
# kernels compiled out and on one that uses SSSE3 where AVX2 would be chosen;
# then a check that README.md is what README.Rmd knits to.
# Each suite run writes "<passed> <failed>" to $OUT/<run>.counts (a run that
# never finished leaves no file and counts as one failure), and the script
# ends with one "N passed, N failed" line over the three.
# Expects R, RSCRIPT, OUT, PKG, TARBALL, MANUAL and LIB from the Makefile.
set -u
status=0
export NOT_CRAN=true SEQTURN_GCTORTURE=true

(cd "$OUT" && "$R" CMD check --as-cran $MANUAL "$TARBALL") || status=1
rcheck="$OUT/$PKG.Rcheck"
[ -f "$rcheck/tests/testthat.Rout.fail" ] && tail -n 40 "$rcheck/tests/testthat.Rout.fail"

check_status=$(grep '^Status:' "$rcheck/00check.log")
echo "R CMD check: $check_status"
[ "$check_status" = "Status: OK" ] || status=1

# testthat's closing "[ FAIL n | WARN n | SKIP n | PASS n ]" line, as
# "<passed> <failed>".
rout=$(ls "$rcheck/tests/testthat.Rout" "$rcheck/tests/testthat.Rout.fail" 2>/dev/null | head -n 1)
rm -f "$OUT/check.counts"
[ -n "$rout" ] && grep -E '^\[ FAIL [0-9]+ \| WARN [0-9]+ \| SKIP [0-9]+ \| PASS [0-9]+ \]' "$rout" |
  tail -n 1 | sed -E 's/.*FAIL ([0-9]+).*PASS ([0-9]+).*/\2 \1/' > "$OUT/check.counts"

for kernel in scalar ssse3; do
  lib="$OUT/$kernel-lib"
  mkdir -p "$lib"
  rm -f "$OUT/$kernel.counts"
  if R_MAKEVARS_USER="$PWD/tools/$kernel.mk" "$R" CMD INSTALL -l "$lib" "$OUT/$TARBALL"; then
    echo "== test suite on the $kernel build"
    R_LIBS="$lib:$LIB" "$RSCRIPT" tools/test-installed.R "$OUT/$kernel.counts" || status=1
  else
    status=1
  fi
done
if nm -C "$OUT/scalar-lib/$PKG/libs/$PKG.so" | grep -q turn_avx2; then
  echo "the scalar build still has the vector kernels"
  status=1
fi

# Knitted with the package R CMD check installed, into a scratch file.
knitted="$OUT/README.knitted.md"
if R_LIBS="$rcheck:$LIB" "$RSCRIPT" -e 'knitr::knit("README.Rmd", commandArgs(TRUE)[1], quiet = TRUE)' \
     "$knitted" >/dev/null && cmp -s "$knitted" README.md; then
  echo "README.md is what README.Rmd knits to"
else
  echo "README.md is not what README.Rmd knits to: run make readme"
  diff README.md "$knitted" | head -n 20
  status=1
fi

for run in check scalar ssse3; do
  if [ -s "$OUT/$run.counts" ]; then cat "$OUT/$run.counts"; else echo "0 1"; fi
done | awk '{p += $1; f += $2} END {printf "%d passed, %d failed\n", p, f}'
exit $status
