#!/bin/sh
# Reads testthat's summary line from an R CMD check directory and prints
# "<passed> <failed>".
out=$(ls "$1"/tests/testthat.Rout "$1"/tests/testthat.Rout.fail 2>/dev/null | head -n 1)
line=$(grep -E '^\[ FAIL [0-9]+ \| WARN [0-9]+ \| SKIP [0-9]+ \| PASS [0-9]+ \]' "$out" | tail -n 1)
[ -n "$line" ] || { echo "0 1"; exit 0; }
echo "$line" | sed -E 's/.*FAIL ([0-9]+).*PASS ([0-9]+).*/\2 \1/'
