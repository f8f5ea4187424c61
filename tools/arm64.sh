#!/usr/bin/env bash
# make arm64: the whole test suite on AArch64 under qemu-user emulation.
#
# Builds (once) a minimal Debian bookworm arm64 root outside the repository,
# copies the working tree into it (uncommitted files included), installs the
# package there with the root's own g++, checks that the NEON kernel made it
# into the library and runs the suite with the GC torture and interrupt
# tests on. Writes .check/arm64.counts and ends with "N passed, N failed".
#
# Needs root. ARM64_ROOT picks the root directory, ARM64_MIRROR the Debian
# mirror (default: the one the host's apt uses).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
root=${ARM64_ROOT:-/var/tmp/seqturn-arm64-root}
root=$(realpath -m "$root")
stamp=$root/.seqturn-root-complete
counts=$repo/.check/arm64.counts
packages="r-base-core r-cran-rcpp r-cran-testthat g++ make"

if [ "$(id -u)" != 0 ]; then
  echo "tools/arm64.sh must run as root (debootstrap, chroot, mount)" >&2
  exit 1
fi
case "$root/" in
  /|"$repo"/*) echo "ARM64_ROOT must be a directory outside the repository" >&2; exit 1 ;;
esac

mkdir -p "$repo/.check"
# A counts file left by an earlier run must not stand in for this one.
rm -f "$counts"

# Everything mounted below the root, deepest first.
unmount_all() {
  local m
  awk -v under="$root/" 'index($2, under) == 1 {print $2}' /proc/mounts | sort -r |
  while read -r m; do
    umount "$m" 2>/dev/null || umount -l "$m"
  done
}

finish() {
  local status=$?
  set +e
  unmount_all
  # A run that never wrote its counts counts as one failure.
  [ -s "$counts" ] || echo "0 1" > "$counts"
  read -r passed failed < "$counts"
  [ "$failed" = 0 ] || [ "$status" != 0 ] || status=1
  echo "arm64: $passed passed, $failed failed"
  exit "$status"
}
trap finish EXIT
trap 'echo "arm64.sh: failed at line $LINENO: $BASH_COMMAND" >&2' ERR
# So that an interrupted run still unmounts and reports.
trap 'exit 130' INT
trap 'exit 143' TERM

# Two runs sharing one root would trip over each other's mounts and files.
mkdir -p "$(dirname "$root")"
exec 9> "$root.lock"
flock 9

step() { printf '== %s (%ds)\n' "$*" "$SECONDS"; }

in_root() {
  chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
}

# The first http(s) Debian mirror in the host's apt sources (one-line and
# deb822 formats).
host_mirror() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    sed -nE -e 's/^[[:space:]]*deb[[:space:]]+(\[[^]]*\][[:space:]]+)?([^[:space:]]+).*/\2/p' \
      -e 's/^URIs:[[:space:]]*//p' "$f" | tr ' ' '\n'
  done | grep -E '^https?://.*/debian/?$' | head -n 1 || true
}

step "host tools"
if ! command -v debootstrap >/dev/null || ! command -v update-binfmts >/dev/null ||
   ! command -v qemu-aarch64-static >/dev/null; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    qemu-user-static binfmt-support debootstrap
fi
binfmt=/proc/sys/fs/binfmt_misc
[ -e "$binfmt/status" ] || mount -t binfmt_misc binfmt_misc "$binfmt"
echo 1 > "$binfmt/status"
if ! grep -qx enabled "$binfmt/qemu-aarch64" 2>/dev/null; then
  update-binfmts --enable qemu-aarch64
fi
grep -qx enabled "$binfmt/qemu-aarch64"

# Without the F flag the kernel looks the interpreter up inside the chroot.
interpreter_into_root() {
  local interp
  if ! grep -q '^flags:.*F' "$binfmt/qemu-aarch64"; then
    interp=$(sed -n 's/^interpreter //p' "$binfmt/qemu-aarch64")
    mkdir -p "$root$(dirname "$interp")"
    cp "$(readlink -f "$interp")" "$root$interp"
  fi
}

mount_root() {
  mount -t proc proc "$root/proc"
  mount --bind /sys "$root/sys"
  mount --bind /dev "$root/dev"
  mount --bind /dev/pts "$root/dev/pts"
}

unmount_all
if [ ! -f "$stamp" ]; then
  step "debootstrap bookworm arm64 into $root"
  # Whatever is there is a root an earlier run did not finish; never follow
  # a mount out of it.
  rm -rf --one-file-system "$root"
  mirror=${ARM64_MIRROR:-$(host_mirror)}
  mirror=${mirror:-http://deb.debian.org/debian}
  include=
  case "$mirror" in https:*) include=--include=ca-certificates ;; esac
  debootstrap --foreign --arch=arm64 --variant=minbase $include bookworm "$root" "$mirror"
  interpreter_into_root
  # The root is rebuilt rather than repaired, so dpkg need not fsync every
  # file; under emulation that is a good part of the time.
  mkdir -p "$root/etc/dpkg/dpkg.cfg.d"
  echo force-unsafe-io > "$root/etc/dpkg/dpkg.cfg.d/unsafe-io"
  chroot "$root" /debootstrap/debootstrap --second-stage
fi
interpreter_into_root

if [ "$(cat "$stamp" 2>/dev/null)" != "$packages" ]; then
  step "packages in the root: $packages"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  mount_root
  in_root apt-get update -qq
  in_root apt-get install -y -qq --no-install-recommends $packages
  in_root apt-get clean
  unmount_all
  sync -f "$root"
  echo "$packages" > "$stamp"
fi

step "copy of the working tree"
rm -rf "$root/build"
mkdir -p "$root/build/pkg" "$root/build/lib"
"$repo/tools/copy-tree.sh" "$root/build/pkg"

mount_root
step "R CMD INSTALL on arm64"
in_root sh -c 'cd /build/pkg && MAKEFLAGS=-j4 R CMD INSTALL --preclean --no-multiarch -l /build/lib .'

so=/build/lib/seqturn/libs/seqturn.so
tbx=$(in_root objdump -d "$so" | grep -cE '[[:space:]]tbx[[:space:]]' || true)
step "$tbx tbx instructions in seqturn.so"
if [ "$tbx" = 0 ]; then
  echo "no NEON table lookups in the arm64 build" >&2
  exit 1
fi

step "test suite on arm64 (NOT_CRAN, GC torture)"
test_status=0
in_root sh -c 'cd /build/pkg && NOT_CRAN=true SEQTURN_GCTORTURE=true R_LIBS=/build/lib \
  Rscript tools/test-installed.R /build/arm64.counts' || test_status=$?
if [ -s "$root/build/arm64.counts" ]; then cp "$root/build/arm64.counts" "$counts"; fi
exit "$test_status"
