# Minimal Debian roots for builds on other Debian releases and CPUs, kept
# outside the repository between runs, for a script that must run as root.
# Sourced from the package root in place of tools/lib.sh, which it brings:
#   debian_root_claim ROOT              lock ROOT for this shell, unmount at exit
#   debian_root_make ROOT SUITE ARCH PACKAGE...
#   debian_root_mount ROOT
#   debian_root_run ROOT COMMAND...
#   debian_root_suite ROOT LABEL SET R_LIBS
#   debian_root_unmount ROOT
# A root is debootstrapped once; a stamp written after its packages are in
# says it is complete, so a root an earlier run left half-built is built
# again rather than used. DEBIAN_MIRROR picks the mirror (default: the first
# Debian mirror of the host's apt sources).

. tools/lib.sh
debian_root_repo=$(pwd)
if [ "$(id -u)" != 0 ]; then
  echo "$0 must run as root (debootstrap, chroot, mount)" >&2
  exit 1
fi

# Two runs sharing one root would trip over each other's mounts and files.
# The lock is held by this shell (and what it starts) until it exits.
debian_root_claim() {  # debian_root_claim ROOT
  case "$1/" in
    /|"$debian_root_repo"/*)
      echo "a Debian root must be a directory outside the repository: $1" >&2
      return 1 ;;
  esac
  mkdir -p "$(dirname "$1")"
  exec 9> "$1.lock"
  flock 9
  at_exit "debian_root_unmount '$1'"
}

# Everything mounted below the root, deepest first.
debian_root_unmount() {  # debian_root_unmount ROOT
  awk -v under="$1/" 'index($2, under) == 1 {print $2}' /proc/mounts | sort -r |
  while read -r debian_root_m; do
    umount "$debian_root_m" 2>/dev/null || umount -l "$debian_root_m"
  done
}

debian_root_mount() {  # debian_root_mount ROOT
  debian_root_unmount "$1"
  mount -t proc proc "$1/proc"
  mount --bind /sys "$1/sys"
  mount --bind /dev "$1/dev"
  mount --bind /dev/pts "$1/dev/pts"
}

debian_root_run() {  # debian_root_run ROOT COMMAND...
  debian_root_r=$1
  shift
  chroot "$debian_root_r" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
}

# The suite's SET (suite in tools/lib.sh) in ROOT, from the copy of the
# tree in /build/pkg, against the seqturn first on R_LIBS (a path in ROOT),
# recorded as LABEL.
debian_root_suite() {  # debian_root_suite ROOT LABEL SET R_LIBS
  rm -f "$1/build/suite.counts"
  debian_root_rc=0
  eval "debian_root_set=\$tests_$3"
  debian_root_run "$1" env R_LIBS="$4" $debian_root_set \
    sh -c 'cd /build/pkg && Rscript tools/test-installed.R /build/suite.counts' || debian_root_rc=$?
  record "$2" "$debian_root_rc" "$1/build/suite.counts"
}

# The first http(s) Debian mirror in the host's apt sources (one-line and
# deb822 formats).
debian_root_host_mirror() {
  for debian_root_f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
                       /etc/apt/sources.list.d/*.sources; do
    [ -f "$debian_root_f" ] || continue
    sed -nE -e 's/^[[:space:]]*deb[[:space:]]+(\[[^]]*\][[:space:]]+)?([^[:space:]]+).*/\2/p' \
      -e 's/^URIs:[[:space:]]*//p' "$debian_root_f" | tr ' ' '\n'
  done | grep -E '^https?://.*/debian/?$' | head -n 1 || true
}

# A foreign-architecture root runs under qemu-user. Without binfmt's F flag
# the kernel looks the interpreter up inside the chroot, so it goes there.
debian_root_emulation() {  # debian_root_emulation ROOT ARCH
  case $2 in
    arm64) debian_root_q=aarch64 ;;
    *) echo "no emulation set up for $2" >&2; return 1 ;;
  esac
  debian_root_b=/proc/sys/fs/binfmt_misc
  [ -e "$debian_root_b/status" ] || mount -t binfmt_misc binfmt_misc "$debian_root_b"
  echo 1 > "$debian_root_b/status"
  if ! grep -qx enabled "$debian_root_b/qemu-$debian_root_q" 2>/dev/null; then
    update-binfmts --enable "qemu-$debian_root_q"
  fi
  grep -qx enabled "$debian_root_b/qemu-$debian_root_q"
  if [ -d "$1" ] && ! grep -q '^flags:.*F' "$debian_root_b/qemu-$debian_root_q"; then
    debian_root_i=$(sed -n 's/^interpreter //p' "$debian_root_b/qemu-$debian_root_q")
    mkdir -p "$1$(dirname "$debian_root_i")"
    cp "$(readlink -f "$debian_root_i")" "$1$debian_root_i"
  fi
}

# Builds ROOT as Debian SUITE for ARCH with PACKAGE... installed, unless the
# stamp says that is already there.
debian_root_make() {  # debian_root_make ROOT SUITE ARCH PACKAGE...
  debian_root_r=$1 debian_root_suite=$2 debian_root_arch=$3
  shift 3
  debian_root_stamp=$debian_root_r/.seqturn-root-complete
  debian_root_foreign=
  if [ "$debian_root_arch" != "$(dpkg --print-architecture)" ]; then
    debian_root_foreign=--foreign
    apt_need debootstrap qemu-user-static binfmt-support
    debian_root_emulation "$debian_root_r" "$debian_root_arch"
  else
    apt_need debootstrap
  fi
  debian_root_unmount "$debian_root_r"
  if [ ! -f "$debian_root_stamp" ]; then
    echo "== debootstrap $debian_root_suite $debian_root_arch into $debian_root_r"
    # Whatever is there is a root an earlier run did not finish; never
    # follow a mount out of it.
    rm -rf --one-file-system "$debian_root_r"
    debian_root_mirror=${DEBIAN_MIRROR:-$(debian_root_host_mirror)}
    debian_root_mirror=${debian_root_mirror:-http://deb.debian.org/debian}
    debian_root_include=
    case "$debian_root_mirror" in https:*) debian_root_include=--include=ca-certificates ;; esac
    debootstrap $debian_root_foreign --arch="$debian_root_arch" --variant=minbase \
      $debian_root_include "$debian_root_suite" "$debian_root_r" "$debian_root_mirror" || return 1
    # The root is rebuilt rather than repaired, so dpkg need not fsync every
    # file; under emulation that is a good part of the time.
    mkdir -p "$debian_root_r/etc/dpkg/dpkg.cfg.d" "$debian_root_r/etc/apt/apt.conf.d"
    echo force-unsafe-io > "$debian_root_r/etc/dpkg/dpkg.cfg.d/unsafe-io"
    # A mirror may serve a frozen snapshot, whose Release files for sid and
    # testing have passed the week they are valid for.
    echo 'Acquire::Check-Valid-Until "false";' > "$debian_root_r/etc/apt/apt.conf.d/99seqturn"
    if [ -n "$debian_root_foreign" ]; then
      debian_root_emulation "$debian_root_r" "$debian_root_arch"
      chroot "$debian_root_r" /debootstrap/debootstrap --second-stage || return 1
    fi
  fi
  if [ "$(cat "$debian_root_stamp" 2>/dev/null)" != "$*" ]; then
    echo "== packages in $debian_root_r: $*"
    cp /etc/resolv.conf "$debian_root_r/etc/resolv.conf"
    debian_root_mount "$debian_root_r"
    debian_root_run "$debian_root_r" apt-get update -qq &&
      debian_root_run "$debian_root_r" apt-get install -y -qq --no-install-recommends "$@" &&
      debian_root_run "$debian_root_r" apt-get clean || return 1
    debian_root_unmount "$debian_root_r"
    sync -f "$debian_root_r"
    echo "$*" > "$debian_root_stamp"
  fi
}
