#!/bin/sh
# make x86-cpus: proves the run-time kernel choice on x86 CPUs this machine
# may lack. One native install of the package, then the whole suite, and the
# kernel harness, under qemu-user emulating a CPU without SSSE3 (qemu64: the
# scalar loop), one with SSSE3 but no AVX2 (Nehalem) and one with AVX2
# (Haswell). qemu faults on any instruction the model lacks, so a wrong
# choice cannot pass; the harness also asserts which kernel is picked.
# qemu is started explicitly, so no binfmt handler is involved, and the
# programs the suite starts (sh, sleep, kill) run natively. GC torture stays
# on: each model takes about 85 s, and the three run side by side.
# Writes $OUT/cpu-<model>.counts and ends with "N passed, N failed".
# Expects R, OUT and LIB (with Rcpp and testthat) from the Makefile.
set -u
R=${R:-R}
OUT=${OUT:-$PWD/.check}
LIB=${LIB:-$PWD/.lib}
CXX=${CXX:-g++}
cpus="qemu64:scalar Nehalem:ssse3 Haswell:avx2"

if ! command -v qemu-x86_64-static >/dev/null && ! command -v qemu-x86_64 >/dev/null &&
   [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq qemu-user-static
fi
qemu=$(command -v qemu-x86_64-static || command -v qemu-x86_64) || {
  echo "x86-cpus: no qemu-x86_64 (Debian qemu-user-static or qemu-user)"; exit 1; }

mkdir -p "$OUT"
for variant in $cpus; do rm -f "$OUT/cpu-${variant%%:*}.counts"; done
work=$(mktemp -d "${TMPDIR:-/tmp}/seqturn-cpus.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/pkg" "$work/lib"
tools/copy-tree.sh "$work/pkg"

status=0
R_LIBS="$LIB" "$R" CMD INSTALL --preclean --no-multiarch -l "$work/lib" "$work/pkg" > "$work/install.log" 2>&1 ||
  { cat "$work/install.log"; status=1; }
"$CXX" -std=c++14 -O2 -I"$work/pkg/src" "$work/pkg/tools/kernel-harness.cpp" \
  -o "$work/harness" || status=1

# The environment the R shell script would set up before it execs the
# binary, which has to be started by qemu itself.
eval "$("$R" --vanilla --no-echo -e 'for (v in c("R_HOME", "R_SHARE_DIR", "R_INCLUDE_DIR",
  "R_DOC_DIR", "R_ARCH", "LD_LIBRARY_PATH")) cat("export ", v, "=", shQuote(Sys.getenv(v)), "\n", sep = "")')"
rbin="$R_HOME/bin/exec$R_ARCH/R"

# qemu-user 7.2 starts x86-64 signal handlers on a stack 8 bytes off the
# 16-byte alignment, so when cli cancels its ticker thread at exit, the
# thread's unwinder faults on an aligned store. Marking cli as unloaded
# leaves the thread to die with the process.
cat > "$work/qemu-profile.R" <<'EOF'
setHook(packageEvent("cli", "onLoad"), function(...) {
  env <- asNamespace("cli")$clienv
  if (is.environment(env)) assign("unloaded", TRUE, envir = env)
})
EOF

# "<passed> <failed>" of one run from its counts or closing line; a run with
# no result, or whose exit status says it failed, adds a failure.
result() {  # result EXIT-STATUS "P F"
  set -- "$1" ${2:-0 1}
  [ "$1" != 0 ] && [ "$3" = 0 ] && set -- "$1" "$2" 1
  echo "$2 $3"
}

run_cpu() {
  cpu=$1 kernel=$2 log="$work/$1.log"
  start=$(date +%s)
  cd "$work/pkg" || return
  {
    echo "== harness under -cpu $cpu, expecting the $kernel kernel"
    "$qemu" -cpu "$cpu" "$work/harness" --expect "$kernel"
    harness=$?
    echo "== test suite under -cpu $cpu"
    R_LIBS="$work/lib:$LIB" R_PROFILE_USER="$work/qemu-profile.R" NOT_CRAN=true \
      SEQTURN_GCTORTURE=true "$qemu" -cpu "$cpu" "$rbin" --no-echo --no-restore \
      -f tools/test-installed.R --args "$work/$cpu.suite"
    suite=$?
    echo "-cpu $cpu took $(( $(date +%s) - start )) s"
  } > "$log" 2>&1
  line=$(sed -n -E 's/^([0-9]+) passed, ([0-9]+) failed$/\1 \2/p' "$log" | head -n 1)
  {
    result "$harness" "$line"
    result "$suite" "$(cat "$work/$cpu.suite" 2>/dev/null)"
  } | awk '{p += $1; f += $2} END {print p, f}' > "$OUT/cpu-$cpu.counts"
}

if [ "$status" = 0 ]; then
  for variant in $cpus; do (run_cpu "${variant%%:*}" "${variant#*:}") & done
  wait
fi
files=
for variant in $cpus; do
  cpu=${variant%%:*}
  files="$files $OUT/cpu-$cpu.counts"
  if [ -f "$work/$cpu.log" ]; then
    echo "==== -cpu $cpu"
    # Without testthat's progress spinner and qemu's notes on Haswell's
    # features that TCG leaves out.
    LC_ALL=C grep -v -e "^$(printf '\342')[$(printf '\240-\243')]" \
      -e "TCG doesn't support requested feature" "$work/$cpu.log"
  fi
  if [ ! -s "$OUT/cpu-$cpu.counts" ] || [ "$(cut -d' ' -f2 "$OUT/cpu-$cpu.counts")" != 0 ]; then
    status=1
  fi
done
for f in $files; do
  if [ -s "$f" ]; then cat "$f"; else echo "0 1"; fi
done | awk '{p += $1; f += $2} END {printf "%d passed, %d failed\n", p, f}'
exit $status
