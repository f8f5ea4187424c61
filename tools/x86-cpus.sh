#!/bin/sh
# make x86-cpus (.github/CONTRIBUTING.md). qemu faults on any instruction
# the CPU model lacks, so a wrong choice of kernel cannot pass. qemu is
# started explicitly, so no binfmt handler is involved, and the programs the
# suite starts (sh, sleep, kill) run natively.
set -u
cd "$(dirname "$0")/.." && . tools/lib.sh
target x86-cpus
CXX=${CXX:-g++}
cpus="qemu64:scalar Nehalem:ssse3"

command -v qemu-x86_64-static >/dev/null || command -v qemu-x86_64 >/dev/null ||
  apt_need qemu-user-static
qemu=$(command -v qemu-x86_64-static || command -v qemu-x86_64) || {
  echo "x86-cpus: no qemu-x86_64 (Debian qemu-user-static or qemu-user)"; exit 1; }

mkdir -p "$work/pkg" "$work/lib"
copy_tree "$work/pkg"
R_LIBS="$LIB" "$R" CMD INSTALL --preclean --no-multiarch -l "$work/lib" "$work/pkg" > "$work/install.log" 2>&1 ||
  { cat "$work/install.log"; exit 1; }
build_harness harness "$CXX" || exit 1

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

run_cpu() {  # run_cpu MODEL KERNEL
  start=$(date +%s)
  cd "$work/pkg" || return
  echo "== harness under -cpu $1, expecting the $2 kernel"
  harness "harness on $1" "$qemu" -cpu "$1" "$work/harness" --expect "$2"
  echo "== test suite under -cpu $1"
  suite "$1" build env R_LIBS="$work/lib:$LIB" R_PROFILE_USER="$work/qemu-profile.R" \
    "$qemu" -cpu "$1" "$rbin"
  echo "-cpu $1 took $(( $(date +%s) - start )) s"
}

for variant in $cpus; do
  run_cpu "${variant%%:*}" "${variant#*:}" > "$work/${variant%%:*}.log" 2>&1 &
done
wait
for variant in $cpus; do
  echo "==== -cpu ${variant%%:*}"
  # Without testthat's progress spinner.
  LC_ALL=C grep -v "^$(printf '\342')[$(printf '\240-\243')]" "$work/${variant%%:*}.log"
done
finish
