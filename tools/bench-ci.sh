#!/bin/sh
# make bench-ci (.github/CONTRIBUTING.md). Beyond bench.R's own checks, the
# raw rows must hold every method of the run, and Biostrings only where it
# was meant to be, timed equally often in every round and workload.
set -u
cd "$(dirname "$0")/.." && . tools/lib.sh
target bench-ci
dir=$OUT/bench-ci
rm -rf "$dir"
status=0

one_run() {  # one_run NAME BIOSTRINGS(yes|no)
  mkdir -p "$dir/$1"
  without=
  [ "$2" = yes ] || without=Biostrings
  echo "== bench at scale ${BENCH_CI_SCALE:-0.02}, ${BENCH_CI_ROUNDS:-2} rounds, $1 ($dir/$1)"
  if BENCH_SCALE=${BENCH_CI_SCALE:-0.02} BENCH_ROUNDS=${BENCH_CI_ROUNDS:-2} BENCH_REPS=1 \
       BENCH_OUT="$dir/$1" BENCH_RAW="$dir/$1/raw.csv" BENCH_WITHOUT=$without \
       "$RSCRIPT" bench/bench.R > "$dir/$1/log" 2>&1 &&
     "$RSCRIPT" -e '
       args <- commandArgs(TRUE)
       raw <- read.csv(args[1], stringsAsFactors = FALSE)
       want <- c("seq_turn", "floor", "scalar", "stringi", if (args[2] == "yes") "Biostrings",
                 if (requireNamespace("microseq", quietly = TRUE)) "microseq")
       counts <- table(raw$method, raw$workload, raw$round)
       stopifnot(setequal(rownames(counts), want), nrow(raw) > 0, all(counts == counts[1]),
                 length(unique(raw$round)) == as.integer(args[3]))
       cat(nrow(raw), "raw rows,", counts[1], "per method, workload and round\n")' \
       "$dir/$1/raw.csv" "$2" "${BENCH_CI_ROUNDS:-2}"; then
    grep -E '^(bench took|checks passed)' "$dir/$1/log"
  else
    tail -n 30 "$dir/$1/log"
    status=1
  fi
}

one_run without-biostrings no
if "$RSCRIPT" -e 'quit(status = !requireNamespace("Biostrings", quietly = TRUE))'; then
  one_run with-biostrings yes
else
  echo "== Biostrings is not installed: the run with it is left out"
fi
record "bench at a small scale, with and without Biostrings" "$status"
finish
