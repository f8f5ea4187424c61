#!/usr/bin/env bash
# make arm64 (.github/CONTRIBUTING.md).
set -euo pipefail
cd "$(dirname "$0")/.." && . tools/debian-root.sh

root=$(realpath -m "${ARM64_ROOT:-/var/tmp/seqturn-arm64-root}")
DEBIAN_MIRROR=${ARM64_MIRROR:-${DEBIAN_MIRROR:-}}
packages="r-base-core r-cran-rcpp r-cran-testthat g++ make"
harness_flags="$harness_flags -I/build/pkg/src"
status=0

target arm64
trap 'echo "arm64.sh: failed at line $LINENO: $BASH_COMMAND" >&2' ERR

step() { printf '== %s (%ds)\n' "$*" "$SECONDS"; }
in_root() { debian_root_run "$root" "$@"; }

debian_root_claim "$root"
step "Debian bookworm arm64 root in $root"
apt_need clang lld
debian_root_make "$root" bookworm arm64 $packages

step "copy of the working tree"
rm -rf "$root/build"
mkdir -p "$root/build/lib"
copy_tree "$root/build/pkg"

debian_root_mount "$root"
step "R CMD INSTALL on arm64"
in_root sh -c "cd /build/pkg && MAKEFLAGS=-j$cores R CMD INSTALL --preclean --no-multiarch -l /build/lib ."

# The NEON kernel's table lookups, in a binary built from our sources.
tbx() { in_root objdump -d "$1" | grep -cE '[[:space:]]tbx[[:space:]]' || true; }

n=$(tbx /build/lib/seqturn/libs/seqturn.so)
step "$n tbx instructions in seqturn.so"
record "NEON in seqturn.so ($n tbx)" "$([ "$n" != 0 ]; echo $?)"

step "the build set of the suite on arm64"
debian_root_suite "$root" "build set on arm64" build /build/lib

# clang's NEON intrinsics and code generation are its own, so the harness is
# also built by clang, with the root as the AArch64 system it targets.
step "kernel harness built with g++ and clang++ for AArch64"
in_root g++ $harness_flags /build/pkg/tools/kernel-harness.cpp -o /build/harness-g++ \
  > "$work/harness-g++.build" 2>&1 || rc=$?
clang++ --target=aarch64-linux-gnu --sysroot="$root" -fuse-ld=lld \
  ${harness_flags//\/build/$root/build} "$root/build/pkg/tools/kernel-harness.cpp" \
  -o "$root/build/harness-clang++" > "$work/harness-clang++.build" 2>&1 || rc=$?
for cxx in g++ clang++; do
  cat "$work/harness-$cxx.build"
  if [ ! -x "$root/build/harness-$cxx" ] || [ -s "$work/harness-$cxx.build" ]; then
    record "harness built with $cxx, without warnings" 1
    continue
  fi
  n=$(tbx "/build/harness-$cxx")
  if [ "$cxx" = g++ ]; then version=$(in_root g++ --version); else version=$(clang++ --version); fi
  step "harness built with ${version%%$'\n'*}: $n tbx instructions, run under emulation"
  record "NEON in the $cxx harness ($n tbx)" "$([ "$n" != 0 ]; echo $?)"
  # The lengths up to INT_MAX once, on the clang build, whose loop bounds
  # are compiled as written.
  top=; [ "$cxx" = clang++ ] && top=--top
  harness "harness on arm64, $cxx build" in_root "/build/harness-$cxx" --expect neon $top
done

debian_root_unmount "$root"
finish "$status"
