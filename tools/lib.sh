# Shared steps of the developer scripts, sourced from the package root:
#   cd "$(dirname "$0")/.." && . tools/lib.sh
# POSIX sh, and safe under bash's set -euo pipefail.
#
# A target (make check, make clang, ...) adds up the runs it makes into
# $OUT/<target>.counts, one "N passed, N failed" line: the same line the
# test suite and the kernel harness print. Two rules hold for every run and
# every target: one that leaves no such line counts as one failure, and one
# whose exit status says it failed counts at least one failure.

R=${R:-R}
RSCRIPT=${RSCRIPT:-Rscript}
OUT=${OUT:-$PWD/.check}
LIB=${LIB:-$PWD/.lib}
mkdir -p "$OUT"
# How many jobs a script runs side by side: the CPUs this process may use
# (nproc follows taskset and cgroup limits, where the CPU count does not).
cores=$(nproc 2>/dev/null || getconf _NPROCESSORS_ONLN 2>/dev/null || echo 1)

# Scratch folder, removed at exit after the commands given to at_exit.
work=$(mktemp -d "${TMPDIR:-/tmp}/seqturn.XXXXXX")
: > "$work/results"
lib_at_exit=
lib_target=
at_exit() {  # at_exit COMMAND: eval'd at exit, the last one added first
  lib_at_exit="$1
$lib_at_exit"
}
lib_exit() {
  set +e
  eval "$lib_at_exit"
  rm -rf "$work"
  exit "$1"
}
trap 'lib_exit $?' EXIT
# So that an interrupted run still cleans up.
trap 'exit 130' INT
trap 'exit 143' TERM

# A command started with & ignores SIGINT, and so would the R it runs: no
# Ctrl-C, and no interrupt for the suite's interrupt tests. Each suite, and
# whatever runs in the background, is started through this.
with_sigint() {  # with_sigint COMMAND...
  env --default-signal=INT "$@"
}

# apt-get update runs at most once per run: scripts started from one that
# sourced this file share its stamp.
SEQTURN_APT_STAMP=${SEQTURN_APT_STAMP:-$work/apt-updated}
export SEQTURN_APT_STAMP

apt_need() {  # apt_need [--why REASON] DEBIAN-PACKAGE...: installs the missing ones as root
  lib_why=
  if [ "${1:-}" = --why ]; then lib_why=": $2"; shift 2; fi
  set -- $(for p in "$@"; do
    dpkg-query -W -f '${Status}\n' "$p" 2>/dev/null | grep -q ' installed$' || echo "$p"
  done)
  [ $# != 0 ] || return 0
  if [ "$(id -u)" != 0 ] || ! command -v apt-get >/dev/null; then
    echo "missing Debian packages (installed when run as root): $*$lib_why"
    return 0
  fi
  echo "apt-get install $*$lib_why"
  # Targets run side by side may install at the same time: wait for dpkg's
  # lock rather than fail on it.
  if [ ! -e "$SEQTURN_APT_STAMP" ]; then
    apt-get -o DPkg::Lock::Timeout=600 update -qq && : > "$SEQTURN_APT_STAMP"
  fi
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq "$@"
}

# Copies the working tree into DEST, uncommitted changes included, so that a
# build never writes objects into src/ here: the files git tracks or would
# add (a deleted tracked file is left out), without objects from a host
# build. Outside a git checkout, everything but .git, .check and .lib.
copy_tree() (  # copy_tree DEST
  set -e
  mkdir -p "$1"
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -co --exclude-standard | while IFS= read -r f; do
      case "$f" in *.o|*.so|*.dll) continue ;; esac
      if [ -f "$f" ]; then printf '%s\n' "$f"; fi
    done | tar -cf - -T - | tar -xf - -C "$1"
  else
    tar -cf - --exclude=./.git --exclude=./.check --exclude=./.lib . | tar -xf - -C "$1"
  fi
)

# The flags our own sources must build with and not warn under, for the
# package and for the kernel harness (tools/kernel-harness.cpp).
warn_flags="-g -O2 -Wall -Wextra -pedantic"
harness_flags="-std=c++14 -O2 -Wall -Wextra -pedantic"

# Fails, showing them, when the compiler output in LOG has warnings located
# in our own sources: the files in src/, whatever directory the compiler
# prints, but for RcppExports.cpp, Rcpp's generated glue, whose registration
# casts g++ warns about in every Rcpp package. R's and Rcpp's headers may warn.
no_own_warnings() {  # no_own_warnings LOG
  lib_own=$(cd src && ls | grep -v -e '^RcppExports[.]cpp$' -e '[.]s\?o$' | sed 's/[.]/[.]/g' | paste -sd'|' -)
  lib_pattern="^([^:]*/)?($lib_own):[0-9]+(:[0-9]+)?: warning:"
  if grep -Eq "$lib_pattern" "$1"; then
    grep -E -A 3 "$lib_pattern" "$1"
    return 1
  fi
}

# A script that stops before its finish still writes them, as a failure.
target() {  # target NAME: this script writes $OUT/NAME.counts
  lib_target=$1
  # One left by an earlier run must not stand in for this one.
  rm -f "$OUT/$1.counts"
  at_exit '[ -s "$OUT/$lib_target.counts" ] || finish 1'
}

# Prints "LABEL: P passed, F failed" for the last "N passed, N failed" line
# of FILE under the two rules, and leaves "P passed, F failed" in lib_counts.
lib_tally() {  # lib_tally LABEL STATUS FILE
  lib_note=
  lib_c=
  if [ -f "$3" ]; then
    lib_c=$(tr -d '\r' < "$3" | sed -n -E 's/^([0-9]+) passed, ([0-9]+) failed$/\1 \2/p' | tail -n 1)
  fi
  if [ -z "$lib_c" ]; then lib_c="0 1" lib_note=" (no counts)"; fi
  lib_f=${lib_c#* }
  if [ "$2" != 0 ] && [ "$lib_f" = 0 ]; then lib_f=1 lib_note=" (exit status $2)"; fi
  lib_counts="${lib_c% *} passed, $lib_f failed"
  echo "$1: $lib_counts$lib_note"
}

# One run of the target: its counts from FILE or, without FILE, one check
# that passed if STATUS is 0.
record() {  # record LABEL STATUS [FILE]
  if [ $# -lt 3 ]; then
    if [ "$2" = 0 ]; then echo "1 passed, 0 failed"; else echo "0 passed, 1 failed"; fi \
      > "$work/one-check"
    set -- "$1" 0 "$work/one-check"
  fi
  lib_tally "$@"
  echo "$lib_counts" >> "$work/results"
}

# The environment of each set of tests (.github/CONTRIBUTING.md, "Tests").
tests_all="NOT_CRAN=true SEQTURN_GCTORTURE=true"
tests_build="NOT_CRAN=true SEQTURN_TESTS=build"

# The test suite run by R-COMMAND (an R front end and its options) against
# the seqturn first on R_LIBS, with SET all or build (tests_all or
# tests_build above).
suite() {  # suite LABEL SET R-COMMAND...
  lib_label=$1
  eval "lib_set=\$tests_$2"
  shift 2
  if with_sigint env $lib_set "$@" --no-echo --no-restore \
       -f tools/test-installed.R --args "$work/$lib_label.counts"; then
    set -- 0
  else
    set -- $?
  fi
  record "$lib_label" "$1" "$work/$lib_label.counts"
}

# The suite that R CMD check ran into RCHECK (its seqturn.Rcheck folder),
# from testthat's closing "[ FAIL n | WARN n | SKIP n | PASS n ]" line;
# STATUS is R CMD check's. A failing suite's last lines are shown.
check_suite() {  # check_suite LABEL STATUS RCHECK
  if [ -f "$3/tests/testthat.Rout.fail" ]; then tail -n 40 "$3/tests/testthat.Rout.fail"; fi
  cat "$3/tests/testthat.Rout" "$3/tests/testthat.Rout.fail" 2>/dev/null |
    sed -n -E 's/^\[ FAIL ([0-9]+) \| WARN [0-9]+ \| SKIP [0-9]+ \| PASS ([0-9]+) \]$/\2 passed, \1 failed/p' \
    > "$work/check-suite.counts"
  record "$1" "$2" "$work/check-suite.counts"
}

# The kernel harness (tools/kernel-harness.cpp) built by COMPILER (a command
# and its own options) as $work/NAME; a failed run when it does not build.
build_harness() {  # build_harness NAME COMPILER...
  lib_name=$1
  shift
  "$@" $harness_flags -Isrc tools/kernel-harness.cpp -o "$work/$lib_name" ||
    { record "$lib_name built" 1; return 1; }
}

# The kernel harness run by COMMAND (the program, or qemu or wine with it),
# shown without the tables that passed and without its own closing line.
harness() {  # harness LABEL COMMAND...
  lib_log="$work/$1.log"
  lib_label=$1
  shift
  if "$@" < /dev/null > "$lib_log" 2>&1; then set -- 0; else set -- $?; fi
  tr -d '\r' < "$lib_log" | grep -v -e ' 0 of [0-9]* calls wrong$' -e ' passed, [0-9]* failed$' || :
  record "$lib_label" "$1" "$lib_log"
}

# The package built from a copy of this tree by each COMPILER:VARIANT at
# $warn_flags, in the C++ standard R builds with (VARIANT default, or with
# the flags of tools/VARIANT.mk as well), one compiler's builds side by
# side. A build passes when it works, has no warning in our own sources and
# its log shows the compiler taking those flags, the proof that they took
# effect. The build set then runs on the first build.
warning_builds() {  # warning_builds COMPILER:VARIANT...
  lib_std=$("$R" CMD config CXX | sed 's/^[^ ]*//')
  for lib_cxx in $(printf '%s\n' "$@" | sed 's/:.*//' | uniq); do
    for lib_b in "$@"; do
      [ "${lib_b%%:*}" = "$lib_cxx" ] && lib_warning_build "$lib_b" &
    done
    wait
  done
  for lib_b in "$@"; do
    lib_cxx=${lib_b%%:*} lib_d="$work/${lib_b%%:*}-${lib_b#*:}"
    if [ "$(cat "$lib_d/status")" != 0 ]; then
      echo "== $lib_b: the build failed"
      tail -n 30 "$lib_d/install.log"
      record "$lib_b" 1
    elif ! no_own_warnings "$lib_d/install.log" > "$lib_d/own.log"; then
      echo "== $lib_b: warnings in our sources"
      cat "$lib_d/own.log"
      record "$lib_b" 1
    elif lib_proof=$(grep -m 1 "^$lib_cxx .*$warn_flags" "$lib_d/install.log"); then
      echo "== $lib_b, $("$lib_cxx" --version | head -n 1): no warning in our sources" \
        "($(grep -c ": warning:" "$lib_d/install.log") elsewhere), built by"
      echo "$lib_proof"
      record "$lib_b" 0
    else
      echo "== $lib_b: the build did not use $lib_cxx with $warn_flags"
      record "$lib_b" 1
    fi
  done
  lib_d="$work/${1%%:*}-${1#*:}"
  if [ "$(cat "$lib_d/status")" = 0 ]; then
    echo "== test suite on the $1 build"
    (cd "$lib_d/pkg" && suite "$1" build env R_LIBS="$lib_d/lib:$LIB" "$R")
  else
    record "$1" 1
  fi
}

# One build of warning_builds, with its own tree, library and Makevars in
# $work/COMPILER-VARIANT (a colon in the library's path would split R_LIBS).
lib_warning_build() {  # lib_warning_build COMPILER:VARIANT
  lib_d="$work/${1%%:*}-${1#*:}" lib_cxx=${1%%:*}
  copy_tree "$lib_d/pkg"
  mkdir -p "$lib_d/lib"
  {
    echo "CXX = $lib_cxx$lib_std"
    for lib_v in CXX11 CXX14 CXX17 CXX20; do echo "$lib_v = $lib_cxx"; done
    for lib_v in CXX CXX11 CXX14 CXX17 CXX20; do echo "${lib_v}FLAGS = $warn_flags"; done
    [ "${1#*:}" = default ] || cat "tools/${1#*:}.mk"
  } > "$lib_d/Makevars"
  R_LIBS="$LIB" R_MAKEVARS_USER="$lib_d/Makevars" "$R" CMD INSTALL --preclean --no-multiarch \
    -l "$lib_d/lib" "$lib_d/pkg" > "$lib_d/install.log" 2>&1
  echo $? > "$lib_d/status"
}

lib_sum() {
  awk '{p += $1; f += $3} END {printf "%d passed, %d failed\n", p, f}' "$work/results"
}

# Writes the target's counts: the sum of its runs, with one failure more if
# STATUS says it failed and no run did. Returns 0 when nothing failed.
finish() {  # finish [STATUS]
  lib_sum > "$work/sum"
  lib_tally "$lib_target" "${1:-0}" "$work/sum"
  echo "$lib_counts" > "$OUT/$lib_target.counts"
  [ "$lib_f" = 0 ]
}

# Each target's counts and the bare total over them. Returns 0 when
# nothing failed.
total() {  # total TARGET...
  : > "$work/results"
  for lib_t in "$@"; do record "$lib_t" 0 "$OUT/$lib_t.counts"; done
  lib_sum | tee "$work/sum"
  grep -q ' 0 failed$' "$work/sum"
}
