#!/bin/sh
# make clang: the package built with clang++ and with g++ at -Wall -Wextra
# -pedantic, with the default kernels and with the scalar one only, each
# build counted when it has no warning in our own sources, and the suite on
# the default clang++ build (warning_builds in tools/lib.sh). Then the kernel
# harness built with each compiler, run also on strings of lengths up to
# INT_MAX (--top, 4 GB of memory); the clang++ build traps on signed
# overflow, which g++ folds away in the kernels' loop bounds.
set -u
cd "$(dirname "$0")/.." && . tools/lib.sh
target clang

apt_need clang
command -v clang++ >/dev/null || { echo "clang: no clang++ (Debian clang)"; exit 1; }
warning_builds clang++:default clang++:scalar g++:default g++:scalar

echo "== kernel harness built with g++"
build_harness g++ g++ && harness "harness, g++ build" "$work/g++" --top
echo "== kernel harness built with clang++, trapping on signed overflow"
build_harness clang++ clang++ -fsanitize=signed-integer-overflow -fsanitize-trap=signed-integer-overflow &&
  harness "harness, clang++ build" "$work/clang++" --top
finish
