#!/bin/sh
# make bench-ci; CONTRIBUTING's table says what it checks. Each run's table,
# plot, raw rows and log go to $OUT/bench-ci/<run>/, never to bench/.
set -u
cd "$(dirname "$0")/.." && . tools/lib.sh
target bench-ci
dir=$OUT/bench-ci
rm -rf "$dir"
scale=${BENCH_CI_SCALE:-0.02}
rounds=${BENCH_CI_ROUNDS:-2}

echo "== the engine bench/results.md measured"
"$RSCRIPT" tools/bench-ci.R engine
record "bench/results.md measured this engine" $?

# bench_run NAME ROUNDS PEERS-LEFT-OUT [VAR=VALUE...]: bench/bench.R into
# $dir/NAME at BENCH_CI_SCALE, the variables given overriding; then its raw
# rows checked.
bench_run() {
  run=$1 run_rounds=$2 run_without=$3
  shift 3
  mkdir -p "$dir/$run"
  echo "== bench, $run: $run_rounds rounds ($dir/$run)"
  if env BENCH_SCALE="$scale" BENCH_REPS=1 "$@" BENCH_ROUNDS="$run_rounds" \
       BENCH_OUT="$dir/$run" BENCH_RAW="$dir/$run/raw.csv" BENCH_WITHOUT="$run_without" \
       "$RSCRIPT" bench/bench.R > "$dir/$run/log" 2>&1 &&
     "$RSCRIPT" tools/bench-ci.R rows "$dir/$run/raw.csv" "$run_rounds" $run_without; then
    grep -E '^(bench took|checks passed)' "$dir/$run/log"
    record "bench, $run" 0
  else
    tail -n 30 "$dir/$run/log"
    record "bench, $run" 1
    return 1
  fi
}

# Every workload and every installed peer, at a small scale: the script's
# bookkeeping and self-checks.
bench_run small "$rounds" ""

# The workloads of repeats alone, at full scale and with every peer left
# out: at the small scale they hold too few repeats, and take too little
# time, for their ratio to the floor to tell an engine that uses its table
# of repeats from one that does not.
if bench_run repeats 3 "stringi Biostrings microseq" BENCH_SCALE=1 BENCH_REPS=2 \
     BENCH_WORKLOADS="amplicons repeat_kmers barcodes kmer_table"; then
  "$RSCRIPT" tools/bench-ci.R repeats "$dir/repeats/raw.csv"
  record "repeats well under the floor" $?
fi
finish
