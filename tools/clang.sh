#!/bin/sh
# make clang (.github/CONTRIBUTING.md).
set -u
cd "$(dirname "$0")/.." && . tools/lib.sh
target clang

apt_need clang
command -v clang++ >/dev/null || { echo "clang: no clang++ (Debian clang)"; exit 1; }
warning_builds clang++:default clang++:scalar g++:default g++:scalar

echo "== kernel harness built with g++"
build_harness g++ g++ && harness "harness, g++ build" "$work/g++" --top
# g++ folds signed overflow away in the kernels' loop bounds; clang++ can
# be made to trap on it.
echo "== kernel harness built with clang++, trapping on signed overflow"
build_harness clang++ clang++ -fsanitize=signed-integer-overflow -fsanitize-trap=signed-integer-overflow &&
  harness "harness, clang++ build" "$work/clang++" --top
finish
