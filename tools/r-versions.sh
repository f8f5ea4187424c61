#!/usr/bin/env bash
# make r-versions (.github/CONTRIBUTING.md). The roots are built and tested
# side by side, one process each (tools/r-versions.sh --root SUITE, with its
# own log and counts in $OUT).
set -uo pipefail
cd "$(dirname "$0")/.." && . tools/debian-root.sh

suites="bullseye trixie sid"
oldest=${suites%% *}
roots=${R_VERSIONS_ROOTS:-/var/tmp}
roots=$(realpath -m "$roots")
packages="r-base-core r-base-dev r-cran-rcpp r-cran-testthat g++ make"

# The lowest Rcpp release that DESCRIPTION accepts (its LinkingTo).
rcpp_floor() {
  sed -n '/^LinkingTo:/,/^[^[:space:]]/p' DESCRIPTION |
    sed -n -E 's/.*Rcpp[[:space:]]*\(>=[[:space:]]*([0-9.-]+)\).*/\1/p' | head -n 1
}

# Installs Rcpp VERSION from CRAN (its archive, or the current release) into
# LIB, a path inside ROOT.
install_rcpp() {  # install_rcpp ROOT VERSION LIB
  local cran=https://cloud.r-project.org/src/contrib file=Rcpp_$2.tar.gz
  { curl -fsS -o "$1/build/$file" "$cran/Archive/Rcpp/$file" ||
      curl -fsS -o "$1/build/$file" "$cran/$file"; } &&
    debian_root_run "$1" env MAKEFLAGS=-j$cores R CMD INSTALL -l "$3" "/build/$file"
}

# One root, start to end.
one_root() {  # one_root SUITE
  local suite=$1 root=$roots/seqturn-$1-root
  local t rc extra= manual= rlib=/build/lib
  target "r-versions-$suite"
  debian_root_claim "$root" || exit 1
  [ "$suite" = sid ] && extra=" clang"
  t=$SECONDS
  debian_root_make "$root" "$suite" amd64 $packages$extra
  rc=$?
  record "$suite root" "$rc"
  [ "$rc" = 0 ] || exit 1
  echo "== $suite: root ready in $((SECONDS - t)) s"

  rm -rf "$root/build"
  copy_tree "$root/build/pkg"
  mkdir -p "$root/build/lib"
  debian_root_mount "$root"
  inr() { debian_root_run "$root" "$@"; }

  # The oldest root runs the lowest Rcpp that DESCRIPTION accepts: Debian's
  # own if that is the one, else the release R_VERSIONS_RCPP names (the floor
  # by default, for when it is on CRAN but does not build there).
  if [ "$suite" = "$oldest" ]; then
    floor=$(rcpp_floor)
    want=${R_VERSIONS_RCPP:-$floor}
    have=$(inr Rscript -e 'cat(format(packageVersion("Rcpp")))')
    echo "== $suite: DESCRIPTION accepts Rcpp >= ${floor:-(no floor)}; Debian has $have"
    if [ -z "$floor" ]; then
      record "$suite: DESCRIPTION declares an Rcpp floor" 1
    elif [ "$have" != "$want" ]; then
      install_rcpp "$root" "$want" /build/lib > "$root/build/rcpp.log" 2>&1
      rc=$?
      [ "$rc" = 0 ] || tail -n 20 "$root/build/rcpp.log"
      record "$suite: Rcpp $want from CRAN" "$rc"
    fi
  fi
  rcpp=$(inr env R_LIBS=$rlib Rscript -e 'cat(format(packageVersion("Rcpp")))')
  echo "== $suite: $(inr R --version | head -n 1), Rcpp $rcpp, $(inr g++ --version | head -n 1)"

  t=$SECONDS
  inr sh -c "cd /build && R CMD build --no-manual pkg"
  rc=$?
  record "$suite R CMD build" "$rc"
  echo "== $suite: R CMD build took $((SECONDS - t)) s"
  tarball=$(cd "$root/build" && ls seqturn_*.tar.gz 2>/dev/null | head -n 1)
  [ -n "$tarball" ] || exit 1

  inr sh -c 'command -v pdflatex >/dev/null' || manual=--no-manual
  t=$SECONDS
  inr env R_LIBS=$rlib _R_CHECK_CRAN_INCOMING_=false _R_CHECK_SYSTEM_CLOCK_=FALSE MAKEFLAGS=-j$cores \
    $tests_all sh -c "cd /build && R CMD check --as-cran $manual $tarball"
  rc=$?
  check=$(grep '^Status:' "$root/build/seqturn.Rcheck/00check.log" 2>/dev/null)
  echo "== $suite: R CMD check took $((SECONDS - t)) s: ${check:-no status}"
  record "$suite R CMD check ($check)" "$([ "$check" = "Status: OK" ]; echo $?)"
  check_suite "$suite suite (R $(inr Rscript -e 'cat(format(getRversion()))'), Rcpp $rcpp)" \
    "$rc" "$root/build/seqturn.Rcheck"

  # warning_builds (tools/lib.sh), run in the root.
  if [ "$suite" = sid ]; then
    t=$SECONDS
    inr env LIB=$rlib OUT=/build/out sh -c \
      'cd /build/pkg && . tools/lib.sh && target clang && warning_builds clang++:default; finish'
    record "$suite clang++ build and the suite on it" $? "$root/build/out/clang.counts"
    echo "== $suite: clang build and suite took $((SECONDS - t)) s"
  fi
  debian_root_unmount "$root"
  finish
}

if [ "${1:-}" = --root ]; then
  one_root "$2"
  exit
fi

target r-versions
# Installed once here, so that the roots do not run apt side by side.
apt_need debootstrap curl
# All roots at once, whatever the cores: much of building a root is a wait
# for downloads.
declare -A pid
for suite in $suites; do
  with_sigint "$0" --root "$suite" > "$OUT/r-versions-$suite.log" 2>&1 &
  pid[$suite]=$!
done
# An interrupted run stops the roots, each of which unmounts its own.
at_exit 'for p in "${pid[@]}"; do kill "$p" 2>/dev/null; done; wait'
for suite in $suites; do
  wait "${pid[$suite]}"
  rc=$?
  echo "==== $suite ($OUT/r-versions-$suite.log)"
  cat "$OUT/r-versions-$suite.log"
  record "$suite" "$rc" "$OUT/r-versions-$suite.counts"
done
finish
