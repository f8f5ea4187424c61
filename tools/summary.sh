#!/bin/sh
# Adds up "<passed> <failed>" files into one "N passed, N failed" line; a
# missing file (a run that never finished) counts as one failure.
for f in "$@"; do
  if [ -s "$f" ]; then cat "$f"; else echo "0 1"; fi
done | awk '{p += $1; f += $2} END {printf "%d passed, %d failed\n", p, f}'
