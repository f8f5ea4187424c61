#!/bin/sh
# make check: R CMD check --as-cran on the built tarball, with the GC torture
# and interrupt tests switched on, then the suite again on a build with the
# vector kernels compiled out and on one that uses SSSE3 where AVX2 would be
# chosen. Ends with "N passed, N failed" over all three runs.
# Expects R, RSCRIPT, OUT, PKG, TARBALL, MANUAL and LIB from the Makefile.
set -u
status=0
export NOT_CRAN=true SEQTURN_GCTORTURE=true

(cd "$OUT" && "$R" CMD check --as-cran $MANUAL "$TARBALL") || status=1
rcheck="$OUT/$PKG.Rcheck"
[ -f "$rcheck/tests/testthat.Rout.fail" ] && tail -n 40 "$rcheck/tests/testthat.Rout.fail"
tools/check-status.sh "$rcheck/00check.log" || status=1
tools/count-check.sh "$rcheck" > "$OUT/check.counts"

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

tools/summary.sh "$OUT/check.counts" "$OUT/scalar.counts" "$OUT/ssse3.counts"
exit $status
