# Benchmarks seqturn against the cost floor of making R strings and against
# other ways of reverse complementing in R. Run from the package root with
# `make bench`, which installs seqturn and stringi into the project library.
#
# Biostrings is timed when it is installed: on Debian,
# `apt-get install r-bioc-biostrings`; elsewhere
# `BiocManager::install("Biostrings")`.
#
# Rounds are interleaved, with gc() before each timing: every method once per
# round, seq_turn and the floor pair_reps times. The table shows medians over
# rounds. Writes bench/results.md and bench/bench.png.

suppressPackageStartupMessages({
  library(seqturn)
  library(stringi)
})
has_biostrings <- requireNamespace("Biostrings", quietly = TRUE)
rounds <- as.integer(Sys.getenv("BENCH_ROUNDS", "11"))

Rcpp::sourceCpp("bench/floor.cpp")
# The same routine reached by .Call alone, without the R closure around it.
floor_symbol <- body(floor_copy)[[2]]
floor_bare <- function(x) .Call(floor_symbol, x)

set.seed(1)
random_dna <- function(n, len, alphabet = c("A", "C", "G", "T")) {
  stri_rand_strings(n, len, paste0("[", paste(alphabet, collapse = ""), "]"))
}
long_alphabet <- c("A", "C", "G", "T", "a", "c", "g", "t", "N", "R", "Y", "\\-")
workloads <- list(
  reads = random_dna(500000, 150),
  long = random_dna(1, 5e7, long_alphabet),
  kmers = random_dna(1e6, 21),
  calls = "ACGTTGCAAGGCTTAGCCAT"
)
call_count <- 20000L
# Biostrings takes milliseconds a call, so it makes fewer calls and its time
# is scaled up to call_count.
slow_call_count <- 500L

methods <- list(
  seq_turn = function(x) seq_turn(x),
  floor = function(x) floor_copy(x),
  stringi = function(x) stri_reverse(chartr("ACGTUacgtu", "TGCAAtgcaa", x))
)
if (has_biostrings) {
  methods$Biostrings <- function(x) {
    as.character(Biostrings::reverseComplement(Biostrings::DNAStringSet(x)))
  }
}

stopifnot(identical(methods$seq_turn(workloads$reads), methods$stringi(workloads$reads)))

time_once <- function(method, workload) {
  x <- workloads[[workload]]
  f <- if (workload == "calls" && method == "floor") floor_bare else methods[[method]]
  gc()
  start <- Sys.time()
  if (workload == "calls") {
    calls <- if (method == "Biostrings") slow_call_count else call_count
    for (i in seq_len(calls)) f(x)
    as.numeric(Sys.time() - start, units = "secs") * call_count / calls
  } else {
    f(x)
    as.numeric(Sys.time() - start, units = "secs")
  }
}

cells <- expand.grid(method = names(methods), workload = names(workloads),
                     stringsAsFactors = FALSE)
times <- matrix(NA_real_, nrow(cells), rounds)
# seq_turn and the floor carry the targets, so within a round each is timed
# pair_reps times, alternating, and the round keeps the median of each.
pair_reps <- 3L
paired <- c("seq_turn", "floor")
for (round in seq_len(rounds)) {
  # Workloads in random order, and within each its methods back to back, so
  # that seq_turn and the floor meet the same heap.
  for (w in sample(names(workloads))) {
    for (i in sample(which(cells$workload == w & !cells$method %in% paired))) {
      times[i, round] <- time_once(cells$method[i], w)
    }
    pair <- which(cells$workload == w & cells$method %in% paired)
    reps <- matrix(NA_real_, length(pair), pair_reps)
    for (r in seq_len(pair_reps)) {
      for (k in sample(seq_along(pair))) reps[k, r] <- time_once(cells$method[pair[k]], w)
    }
    times[pair, round] <- apply(reps, 1, stats::median)
  }
  message("round ", round, " of ", rounds, " done")
}
cells$median <- apply(times, 1, stats::median)

median_of <- function(method, workload) {
  cells$median[cells$method == method & cells$workload == workload]
}
# Ratios are the median over rounds of the ratio within each round.
ratio_of <- function(method, base, workload) {
  stats::median(times[cells$method == method & cells$workload == workload, ] /
                  times[cells$method == base & cells$workload == workload, ])
}
fmt_time <- function(s) {
  ifelse(s >= 1, sprintf("%.2f s", s), sprintf("%.1f ms", s * 1000))
}
rows <- lapply(names(workloads), function(w) {
  st <- median_of("seq_turn", w)
  row <- c(
    workload = w,
    seq_turn = fmt_time(st),
    floor = fmt_time(median_of("floor", w)),
    `seq_turn / floor` = sprintf("%.3f", ratio_of("seq_turn", "floor", w)),
    `stringi / seq_turn` = sprintf("%.1f", ratio_of("stringi", "seq_turn", w))
  )
  if (has_biostrings) {
    row[["Biostrings / seq_turn"]] <- sprintf("%.1f", ratio_of("Biostrings", "seq_turn", w))
  }
  row
})
table <- do.call(rbind, rows)

md <- c(
  paste0("| ", paste(colnames(table), collapse = " | "), " |"),
  paste0("|", paste(rep("---", ncol(table)), collapse = "|"), "|"),
  apply(table, 1, function(r) paste0("| ", paste(r, collapse = " | "), " |"))
)
notes <- c(
  "",
  sprintf(paste("Times are medians of %d interleaved rounds (seq_turn and floor: each round",
                "the median of %d alternating runs), ratios medians of the per-round ratios; %s, %s."),
          rounds, pair_reps,
          R.version.string, utils::sessionInfo()$running),
  "reads: 500,000 x 150 bp; long: one 50,000,000-byte sequence; kmers: 1,000,000 x 21 bp;",
  sprintf(paste("calls: %d calls on one 20-mer (floor called through .Call alone;",
                "Biostrings makes %d calls, scaled up)."), call_count, slow_call_count)
)
writeLines(c(md, notes))
writeLines(c(md, notes), "bench/results.md")
if (nzchar(Sys.getenv("BENCH_RAW"))) {
  utils::write.csv(cbind(cells[c("method", "workload")], times), Sys.getenv("BENCH_RAW"),
                   row.names = FALSE)
}

grDevices::png("bench/bench.png", width = 900, height = 500, res = 110)
rel <- sapply(names(workloads), function(w) {
  sapply(names(methods), function(m) ratio_of(m, "floor", w))
})
colours <- grDevices::hcl.colors(nrow(rel), "Dark 3")
graphics::barplot(rel, beside = TRUE, log = "y", col = colours,
                  ylab = "time / floor, median of rounds (log scale)",
                  main = "seqturn: median time relative to the string-creation floor")
graphics::abline(h = 1, lty = 2)
graphics::legend("topleft", legend = rownames(rel), fill = colours, bty = "n", cex = 0.8)
invisible(grDevices::dev.off())
