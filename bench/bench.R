# Benchmarks seqturn against the cost floor of making R strings and against
# other ways of reverse complementing in R. Run from the package root with
# `make bench`, which installs seqturn and stringi into the project library.
#
# Biostrings is timed when it is installed: on Debian,
# `apt-get install r-bioc-biostrings`; elsewhere
# `BiocManager::install("Biostrings")`.
#
# "scalar" is src/seq_turn.cpp compiled here with the flags of tools/scalar.mk,
# behind the same generated wrapper and R function as seq_turn(): what
# platforms without a vector kernel get.
#
# Rounds are interleaved, with gc() before each timing: in each round the
# workloads come in random order, stringi and Biostrings run once and
# seq_turn, scalar and the floor pair_reps times, alternating. The table shows
# medians over rounds. BENCH_ROUNDS sets the number of rounds, BENCH_RAW a
# CSV file for the raw times. Writes bench/results.md and bench/bench.png.

suppressPackageStartupMessages({
  library(seqturn)
  library(stringi)
})
has_biostrings <- requireNamespace("Biostrings", quietly = TRUE)
# Seven rounds keep a default run under 20 minutes.
rounds <- as.integer(Sys.getenv("BENCH_ROUNDS", "7"))
started <- Sys.time()

Rcpp::sourceCpp("bench/floor.cpp")
# The same routine reached by .Call alone, without the R closure around it.
floor_symbol <- body(floor_copy)[[2]]
floor_bare <- function(x) .Call(floor_symbol, x)
# Its change of the middle byte is a permutation of the byte values without
# a fixed point, and palindromes come out as new strings.
local({
  bytes <- vapply(as.raw(1:255), rawToChar, "")
  out <- floor_copy(bytes)
  stopifnot(!anyDuplicated(out), !any(out == bytes), all(out %in% bytes),
            floor_copy(c("ACCA", "ACGCA", "AC")) == c("ACGA", "ACTCA", "CC"))
})

# A copy of the engine source, so that the build happens away from src/; the
# include path finds its headers.
build_scalar <- function() {
  dir <- tempfile("scalar")
  dir.create(dir)
  file.copy("src/seq_turn.cpp", dir)
  old <- Sys.getenv("PKG_CPPFLAGS", unset = NA)
  on.exit(if (is.na(old)) Sys.unsetenv("PKG_CPPFLAGS") else Sys.setenv(PKG_CPPFLAGS = old))
  mk <- readLines("tools/scalar.mk")
  flags <- sub("^PKG_CPPFLAGS *= *", "", grep("^PKG_CPPFLAGS *=", mk, value = TRUE))
  Sys.setenv(PKG_CPPFLAGS = paste0("-I", shQuote(normalizePath("src")), " ", flags))
  env <- new.env()
  Rcpp::sourceCpp(file.path(dir, "seq_turn.cpp"), env = env, rebuild = TRUE)
  # seq_turn() itself with its .Call sent to the scalar routine, so that
  # both pay the same R function.
  impl <- body(env$seq_turn_impl)[[2]]
  f <- seq_turn
  body(f) <- do.call(substitute, list(body(seq_turn), list(`_seqturn_seq_turn_impl` = impl)))
  stopifnot(!identical(body(f), body(seq_turn)))
  # Byte-compiled, as the installed seq_turn() is.
  compiler::cmpfun(f)
}
scalar_turn <- build_scalar()

# The package's own plain R oracle, reference_turn() and same_bytes().
oracle <- new.env()
sys.source("tests/testthat/helper-reference.R", envir = oracle)

set.seed(1)
random_dna <- function(n, len, alphabet = c("A", "C", "G", "T")) {
  stri_rand_strings(n, len, paste0("[", paste(alphabet, collapse = ""), "]"))
}
long_alphabet <- c("A", "C", "G", "T", "a", "c", "g", "t", "N", "R", "Y", "\\-")

# k-mers at every position of a tandem repeat whose bases are substituted at
# the given rate. A k-mer with one substitution recurs wherever the same
# substitution hits the same place of the unit, so the rate is set for the
# share of distinct k-mers rather than from it.
repeat_kmers <- function(unit_len, total, rate, k) {
  bases <- rep(sample.int(4L, unit_len, TRUE) - 1L, length.out = total)
  hit <- which(stats::runif(total) < rate)
  bases[hit] <- (bases[hit] + sample.int(3L, length(hit), TRUE)) %% 4L
  s <- paste(c("A", "C", "G", "T")[bases + 1L], collapse = "")
  substring(s, seq_len(total - k + 1L), seq.int(k, total))
}
barcode_set <- function(n, lens) {
  codes <- character()
  while (length(codes) < n) {
    codes <- unique(c(codes, random_dna(n, sample(lens, n, TRUE))))
  }
  codes[seq_len(n)]
}
all_kmers <- function(k) {
  do.call(paste0, expand.grid(rep(list(c("A", "C", "G", "T")), k), stringsAsFactors = FALSE))
}

workloads <- list(
  reads = random_dna(500000, 150),
  long = random_dna(1, 5e7, long_alphabet),
  kmers = random_dna(1e6, 21),
  amplicons = sample(random_dna(1000, 150), 1e6, TRUE),
  repeat_kmers = repeat_kmers(40L, 1e6, 0.046, 21L),
  barcodes = sample(barcode_set(1000, 6:16), 1e6, TRUE),
  kmer_table = sample(rep(all_kmers(8), 30)),
  calls = "ACGTTGCAAGGCTTAGCCAT"
)
call_count <- 20000L
# Biostrings takes milliseconds a call, so it makes fewer calls and its time
# is scaled up to call_count.
slow_call_count <- 100L
distinct_share <- function(w) length(unique(workloads[[w]])) / length(workloads[[w]])

# The functions themselves, so that no method pays an extra closure call.
methods <- list(
  seq_turn = seq_turn,
  floor = floor_copy,
  scalar = scalar_turn,
  stringi = function(x) stri_reverse(chartr("ACGTUacgtu", "TGCAAtgcaa", x))
)
if (has_biostrings) {
  methods$Biostrings <- function(x) {
    as.character(Biostrings::reverseComplement(Biostrings::DNAStringSet(x)))
  }
}

# Every method against seq_turn where they mean the same: all but the floor
# on A/C/G/T data, the scalar build everywhere, and the plain R oracle on a
# sample of each result.
acgt_only <- setdiff(names(workloads), "long")
for (w in names(workloads)) {
  x <- workloads[[w]]
  out <- seq_turn(x)
  at <- sort(sample.int(length(x), min(length(x), 2000L)))
  checks <- c(oracle = oracle$same_bytes(out[at], oracle$reference_turn(x[at])),
              scalar = identical(scalar_turn(x), out))
  if (w %in% acgt_only) {
    checks[["stringi"]] <- identical(methods$stringi(x), out)
    # Biostrings on a sample: a full pass on every workload would cost minutes.
    if (has_biostrings) checks[["Biostrings"]] <- identical(methods$Biostrings(x[at]), out[at])
  }
  if (!all(checks)) {
    stop("results differ on ", w, ": ", paste(names(checks)[!checks], collapse = ", "))
  }
}
rm(x, out)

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
# seq_turn, its scalar build and the floor carry the targets, so within a
# round each is timed pair_reps times, alternating, and the round keeps the
# median of each.
pair_reps <- 3L
paired <- c("seq_turn", "floor", "scalar")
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
  message(sprintf("round %d of %d done, %.1f min in", round, rounds,
                  as.numeric(Sys.time() - started, units = "mins")))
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
  row <- c(
    workload = w,
    seq_turn = fmt_time(median_of("seq_turn", w)),
    floor = fmt_time(median_of("floor", w)),
    `seq_turn / floor` = sprintf("%.3f", ratio_of("seq_turn", "floor", w)),
    `scalar / floor` = sprintf("%.3f", ratio_of("scalar", "floor", w)),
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
  sprintf(paste("Times are medians of %d interleaved rounds (seq_turn, scalar and floor: each round",
                "the median of %d alternating runs), ratios medians of the per-round ratios; %s, %s."),
          rounds, pair_reps, R.version.string, utils::sessionInfo()$running),
  "*scalar* is the engine built without vector kernels, as on platforms that have none.",
  "reads: 500,000 x 150 bp; long: one 50,000,000-byte sequence; kmers: 1,000,000 x 21 bp;",
  "amplicons: 1,000,000 reads drawn from 1,000 distinct 150-bp amplicons;",
  sprintf(paste("repeat_kmers: the %s 21-mers of a 1-Mb tandem repeat of a 40-bp unit with",
                "4.6%% of bases substituted (%.1f%% distinct);"),
          format(length(workloads$repeat_kmers), big.mark = ","),
          100 * distinct_share("repeat_kmers")),
  "barcodes: 1,000,000 drawn from 1,000 distinct barcodes of 6-16 bp;",
  "kmer_table: all 65,536 8-mers 30 times each, shuffled;",
  sprintf(paste("calls: %d calls on one 20-mer (floor called through .Call alone;",
                "Biostrings makes %d calls, scaled up)."), call_count, slow_call_count)
)
writeLines(c(md, notes))
writeLines(c(md, notes), "bench/results.md")
if (nzchar(Sys.getenv("BENCH_RAW"))) {
  utils::write.csv(cbind(cells[c("method", "workload")], times), Sys.getenv("BENCH_RAW"),
                   row.names = FALSE)
}

grDevices::png("bench/bench.png", width = 1200, height = 520, res = 110)
rel <- sapply(names(workloads), function(w) {
  sapply(names(methods), function(m) ratio_of(m, "floor", w))
})
colours <- grDevices::hcl.colors(nrow(rel), "Dark 3")
graphics::barplot(rel, beside = TRUE, log = "y", col = colours, cex.names = 0.8,
                  ylab = "time / floor, median of rounds (log scale)",
                  main = "seqturn: median time relative to the string-creation floor")
graphics::abline(h = 1, lty = 2)
graphics::legend("topleft", legend = rownames(rel), fill = colours, bty = "n", cex = 0.8)
invisible(grDevices::dev.off())
message(sprintf("bench took %.1f min", as.numeric(Sys.time() - started, units = "mins")))
