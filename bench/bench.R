# Benchmarks seqturn against the cost floor of making R strings and against
# other ways of reverse complementing in R. Run from the package root with
# `make bench`, which installs seqturn, bench and stringi into the project
# library; bench/README.md says what each figure means.
#
# Settings, all from the environment:
#   BENCH_ROUNDS   rounds (default 15)
#   BENCH_REPS     timings of each method on each workload in a round (default 1)
#   BENCH_SCALE    size of every workload relative to the full one (default 1)
#   BENCH_SEED     seed of the timing order; by default a new one, printed and
#                  recorded in the table, so that a run can be replayed
#   BENCH_OUT      folder for results.md and bench.png (default bench for a
#                  run that could be published, else .check/bench)
#   BENCH_RAW      CSV file for one row per timing
#   BENCH_WITHOUT  peers to leave out as if not installed ("Biostrings")
#   BENCH_BASE     a source tree (with src/) of another commit, whose engine
#                  is built here and timed as method "base"
#
# Biostrings is timed when it is installed: on Debian,
# `apt-get install r-bioc-biostrings`; elsewhere
# `BiocManager::install("Biostrings")`.
#
# How the rounds run: a round takes the workloads in random order; within a
# workload it first measures the bytes R allocates in one untimed run of
# each method (random order), then times each method BENCH_REPS times, all
# runs in one random order, with gc() before each. A cell is one method on
# one workload: its run() function is what is timed, and each raw row takes
# its method and workload from that same cell. After the rounds the script
# checks that every cell was timed equally often in every round and that
# every method's result is what it should be, and stops naming the cell
# when not.

started <- Sys.time()
setting <- function(name, default) {
  value <- Sys.getenv(name)
  if (nzchar(value)) value else default
}
rounds <- as.integer(setting("BENCH_ROUNDS", "15"))
reps <- as.integer(setting("BENCH_REPS", "1"))
scale <- as.numeric(setting("BENCH_SCALE", "1"))
raw_path <- Sys.getenv("BENCH_RAW")
base_tree <- Sys.getenv("BENCH_BASE")
without <- strsplit(Sys.getenv("BENCH_WITHOUT"), "[[:space:],]+")[[1]]
# R seeds its generator from the time and the process id, so a run that is
# given no seed draws a new one.
seed <- as.integer(setting("BENCH_SEED", sample.int(.Machine$integer.max, 1L)))
stopifnot(!is.na(rounds), rounds >= 1L, !is.na(reps), reps >= 1L,
          !is.na(scale), scale > 0, !is.na(seed))
# Only a run that could be published writes bench/ unless told otherwise:
# full scale, at least 15 rounds, every peer that is installed, no base.
publishable <- scale == 1 && rounds >= 15L && !length(without) && !nzchar(base_tree)
out_dir <- setting("BENCH_OUT", if (publishable) "bench" else ".check/bench")
load_at_start <- if (file.exists("/proc/loadavg")) {
  paste(strsplit(readLines("/proc/loadavg"), " ")[[1]][1:3], collapse = " ")
} else {
  sub(".*load averages?: *", "", system("uptime", intern = TRUE))
}
# The commit measured, read before the run, so that a commit made while it
# runs is not named. NA when git fails or this is no checkout.
git <- function(...) {
  tryCatch(system2("git", c(...), stdout = TRUE, stderr = FALSE),
           warning = function(w) NA_character_, error = function(e) NA_character_)
}
commit <- git("rev-parse", "--short=10", "HEAD")[1]
commit_note <- if (is.na(commit)) "not a git checkout" else {
  paste0(commit, " (engine, src/, last changed in ", git("log", "-1", "--format=%h", "--", "src")[1], ")",
         if (any(nzchar(stats::na.omit(git("status", "--porcelain", "--", "src", "R", "DESCRIPTION")))))
           ", with uncommitted changes to the package")
}
message(sprintf("bench: commit %s; %d rounds, %d run(s) a cell a round, scale %g, seed %d, load %s",
                commit_note, rounds, reps, scale, seed, load_at_start))

suppressPackageStartupMessages(library(seqturn))
if (!requireNamespace("bench", quietly = TRUE)) {
  stop("bench/bench.R needs the bench package; `make bench` installs it", call. = FALSE)
}
# A peer is left out, with a line saying so, when it is not installed or
# BENCH_WITHOUT names it; the footnote says the same.
peer_note <- character()
have_peer <- function(pkg) {
  why <- if (pkg %in% without) "left out (BENCH_WITHOUT)"
         else if (!requireNamespace(pkg, quietly = TRUE)) "not installed, left out"
  if (is.null(why)) return(TRUE)
  message(pkg, ": ", why)
  peer_note[[pkg]] <<- why
  FALSE
}
has_stringi <- have_peer("stringi")
has_biostrings <- have_peer("Biostrings")
memory_profiling <- isTRUE(capabilities("profmem"))
if (!memory_profiling) message("R was built without memory profiling: no bytes are measured")

# The PKG_CPPFLAGS of a makefile fragment (src/Makevars, tools/scalar.mk).
flags_of <- function(mk) {
  if (!file.exists(mk)) return(character())
  sub("^PKG_CPPFLAGS *= *", "", grep("^PKG_CPPFLAGS *=", readLines(mk), value = TRUE))
}

# Builds FILE with sourceCpp into an environment of its own, with the
# headers of SRC on the include path and the package's PKG_CPPFLAGS from
# SRC/Makevars, plus EXTRA flags. A copy of FILE is built, so that no
# objects land next to the original.
build_cpp <- function(file, src = "src", extra = character()) {
  dir <- tempfile("build")
  dir.create(dir)
  file.copy(file, dir)
  old <- Sys.getenv("PKG_CPPFLAGS", unset = NA)
  on.exit(if (is.na(old)) Sys.unsetenv("PKG_CPPFLAGS") else Sys.setenv(PKG_CPPFLAGS = old))
  Sys.setenv(PKG_CPPFLAGS = paste(c(paste0("-I", shQuote(normalizePath(src))),
                                    flags_of(file.path(src, "Makevars")), extra),
                                  collapse = " "))
  env <- new.env()
  Rcpp::sourceCpp(file.path(dir, basename(file)), env = env, rebuild = TRUE)
  env
}

floor_copy <- build_cpp("bench/floor.cpp")$floor_copy
# Its change of the middle byte is a permutation of the byte values without
# a fixed point, and palindromes come out as new strings.
local({
  bytes <- vapply(as.raw(1:255), rawToChar, "")
  out <- floor_copy(bytes)
  stopifnot(!anyDuplicated(out), !any(out == bytes), all(out %in% bytes),
            floor_copy(c("ACCA", "ACGCA", "AC")) == c("ACGA", "ACTCA", "CC"))
})
kernel <- build_cpp("bench/kernel.cpp")$engine_kernel()

# The engine of the source tree TREE (src/seq_turn.cpp with its headers),
# built here with EXTRA flags, behind the installed seq_turn() with its
# .Call sent to that build, so that both pay the same R function. Used for
# the scalar build of this tree and for another commit's engine.
build_engine <- function(tree, extra = character()) {
  env <- build_cpp(file.path(tree, "src", "seq_turn.cpp"), file.path(tree, "src"), extra)
  impl <- body(env$seq_turn_impl)[[2]]
  f <- seq_turn
  body(f) <- do.call(substitute, list(body(seq_turn), list(`_seqturn_seq_turn_impl` = impl)))
  stopifnot(!identical(body(f), body(seq_turn)))
  # Byte-compiled, as the installed seq_turn() is.
  compiler::cmpfun(f)
}
scalar_turn <- build_engine(".", flags_of("tools/scalar.mk"))
base_turn <- if (nzchar(base_tree)) build_engine(base_tree)

# The package's own plain R oracle, reference_turn(), and bytes_difference().
oracle <- new.env()
sys.source("tests/testthat/helper-reference.R", envir = oracle)

# The workloads come from a seed of their own, so that every run, whatever
# its timing order, times the same strings.
set.seed(1)
sized <- function(n) max(1L, as.integer(round(n * scale)))
random_dna <- function(n, len, alphabet = c("A", "C", "G", "T")) {
  len <- rep_len(as.integer(len), n)
  letters <- charToRaw(paste(alphabet, collapse = ""))
  s <- rawToChar(letters[sample.int(length(letters), sum(len), TRUE)])
  ends <- cumsum(len)
  substring(s, ends - len + 1L, ends)
}
long_alphabet <- c("A", "C", "G", "T", "a", "c", "g", "t", "N", "R", "Y", "-")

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
shuffle <- function(x) x[sample.int(length(x))]

workloads <- list(
  reads = random_dna(sized(5e5), 150),
  long = random_dna(1, sized(5e7), long_alphabet),
  kmers = random_dna(sized(1e6), 21),
  amplicons = sample(random_dna(1000, 150), sized(1e6), TRUE),
  repeat_kmers = repeat_kmers(40L, max(100L, sized(1e6)), 0.046, 21L),
  barcodes = sample(barcode_set(1000, 6:16), sized(1e6), TRUE),
  kmer_table = shuffle(rep(all_kmers(8), 30))[seq_len(min(30 * 4^8, sized(30 * 4^8)))],
  calls = "ACGTTGCAAGGCTTAGCCAT"
)
# Every method makes the same number of calls. Biostrings takes milliseconds
# a call, which sets the number.
call_count <- sized(2000)

# The functions themselves where they are one, so that no method pays an
# extra closure call; the peers' functions are bound here, not looked up
# with :: on every call.
methods <- list(seq_turn = seq_turn, floor = floor_copy, scalar = scalar_turn)
if (!is.null(base_turn)) methods$base <- base_turn
if (has_stringi) {
  methods$stringi <- local({
    stri_reverse <- stringi::stri_reverse
    function(x) stri_reverse(chartr("ACGTUacgtu", "TGCAAtgcaa", x))
  })
}
if (has_biostrings) {
  methods$Biostrings <- local({
    DNAStringSet <- Biostrings::DNAStringSet
    reverseComplement <- Biostrings::reverseComplement
    function(x) as.character(reverseComplement(DNAStringSet(x)))
  })
}
# The letters each peer turns as seq_turn() does: stringi's chartr() only
# A, C, G, T and U; Biostrings upper-case IUPAC letters and "-" (it turns
# lower case into upper case).
peer_letters <- c(stringi = "ACGTUacgtu", Biostrings = "ACGTMRWSYKVHDBN-")
peers <- intersect(names(peer_letters), names(methods))

cells <- expand.grid(method = names(methods), workload = names(workloads),
                     stringsAsFactors = FALSE)
cells$id <- paste(cells$workload, cells$method, sep = "/")
# One run of a cell: the method on the whole workload, or for calls,
# call_count calls on the one string. Byte-compiled, every one alike.
cell_run <- function(method, workload) {
  f <- methods[[method]]
  x <- workloads[[workload]]
  n <- call_count
  run <- if (workload == "calls") {
    function() {
      for (i in seq_len(n)) out <- f(x)
      out
    }
  } else {
    function() f(x)
  }
  compiler::cmpfun(run)
}
runs <- Map(cell_run, cells$method, cells$workload)

# One timing: gc() first, so that every run meets a collected heap and the
# strings it makes are new to R's string cache; then one iteration of
# bench::mark(), which gives the time and the garbage collections in it.
time_run <- function(run) {
  gc()
  m <- bench::mark(run(), iterations = 1, check = FALSE, memory = FALSE, filter_gc = FALSE)
  g <- m$gc[[1]]
  stopifnot(m$n_itr == 1L)
  c(seconds = as.numeric(m$time[[1]])[1], gc0 = sum(g$level0), gc1 = sum(g$level1),
    gc2 = sum(g$level2))
}
# The bytes R allocates in one untimed run, as Rprofmem records them (the
# engine's own C++ buffers are not R's), and the new pages R took for small
# vectors, which Rprofmem records without a size: strings shorter than 128
# bytes are made on such pages. This is what bench::bench_memory() does, but
# for reading the file: it parses every allocation's call stack, about 30 s
# for a run that makes 500,000 strings, where the sizes alone take a second.
bytes_run <- function(run) {
  file <- tempfile("profmem")
  on.exit(unlink(file))
  gc()
  utils::Rprofmem(file, threshold = 1)
  run()
  utils::Rprofmem(NULL)
  lines <- readLines(file)
  sized <- grepl("^[0-9]+ :", lines)
  c(bytes = sum(as.numeric(sub(" *:.*", "", lines[sized]))),
    pages = sum(startsWith(lines, "new page:")))
}

set.seed(seed)
rows <- vector("list", rounds * nrow(cells) * reps)
k <- 0L
for (round in seq_len(rounds)) {
  round_start <- Sys.time()
  position <- 0L
  for (w in shuffle(names(workloads))) {
    ids <- which(cells$workload == w)
    bytes <- matrix(NA_real_, nrow(cells), 2, dimnames = list(NULL, c("bytes", "pages")))
    if (memory_profiling) for (i in shuffle(ids)) bytes[i, ] <- bytes_run(runs[[i]])
    for (i in shuffle(rep(ids, reps))) {
      t <- time_run(runs[[i]])
      position <- position + 1L
      k <- k + 1L
      rows[[k]] <- data.frame(round = round, position = position,
                              workload = cells$workload[i], method = cells$method[i],
                              seconds = t[["seconds"]], bytes = bytes[i, "bytes"],
                              new_pages = bytes[i, "pages"],
                              gcs = t[["gc0"]] + t[["gc1"]] + t[["gc2"]], gc_level0 = t[["gc0"]],
                              gc_level1 = t[["gc1"]], gc_level2 = t[["gc2"]],
                              stringsAsFactors = FALSE)
    }
  }
  message(sprintf("round %d of %d: %.1f s; %.1f min in", round, rounds,
                  as.numeric(Sys.time() - round_start, units = "secs"),
                  as.numeric(Sys.time() - started, units = "mins")))
}
raw <- do.call(rbind, rows[seq_len(k)])
if (nzchar(raw_path)) utils::write.csv(raw, raw_path, row.names = FALSE)

# Check 1: every cell timed reps times in every round, and each timing and
# byte count a number.
local({
  counts <- table(factor(paste(raw$workload, raw$method, sep = "/"), cells$id),
                  factor(raw$round, seq_len(rounds)))
  bad <- which(counts != reps, arr.ind = TRUE)
  if (nrow(bad)) {
    stop(sprintf("cell %s was timed %d times in round %s, not %d",
                 rownames(counts)[bad[1, 1]], counts[bad[1, 1], bad[1, 2]],
                 colnames(counts)[bad[1, 2]], reps), call. = FALSE)
  }
  bad <- which(!is.finite(raw$seconds) | raw$seconds <= 0 |
                 (memory_profiling & !is.finite(raw$bytes)))
  if (length(bad)) {
    stop(sprintf("cell %s/%s in round %d has no time or no bytes", raw$workload[bad[1]],
                 raw$method[bad[1]], raw$round[bad[1]]), call. = FALSE)
  }
})

# Check 2: every method's result on every workload, by the same function on
# the same strings as its cell ran. The reference is the plain R oracle of
# the tests, run on each distinct string. seq_turn and the engine builds
# must give it byte for byte; a peer must give it on the letters it handles,
# compared at the bytes where the reference holds the complement of one; the
# floor must keep each string's length, make as many distinct strings as
# the input holds and none equal to its input.
same_where <- function(out, ref, letters) {
  ref_bytes <- charToRaw(paste(ref, collapse = ""))
  out_bytes <- charToRaw(paste(out, collapse = ""))
  if (length(out) != length(ref) || length(out_bytes) != length(ref_bytes)) return(FALSE)
  turned <- ref_bytes %in% charToRaw(oracle$reference_turn(letters))
  if (all(turned)) return(identical(out, ref))
  identical(out_bytes[turned], ref_bytes[turned])
}
floor_ok <- function(out, x) {
  length(out) == length(x) && identical(nchar(out, "bytes"), nchar(x, "bytes")) &&
    sum(!duplicated(out)) == sum(!duplicated(x)) && !any(out == x)
}
for (w in names(workloads)) {
  x <- workloads[[w]]
  distinct <- unique(x)
  ref <- oracle$reference_turn(distinct)[match(x, distinct)]
  for (i in which(cells$workload == w)) {
    m <- cells$method[i]
    out <- methods[[m]](x)
    problem <- if (m == "floor") {
      if (!floor_ok(out, x)) "does not keep lengths and distinct strings as the floor must"
    } else if (m %in% peers) {
      if (!same_where(out, ref, peer_letters[[m]])) {
        paste("differs from the reference on the letters", peer_letters[[m]])
      }
    } else {
      oracle$bytes_difference(out, ref, m)
    }
    if (!is.null(problem)) stop("cell ", cells$id[i], ": ", problem, call. = FALSE)
  }
}
rm(x, distinct, ref, out)
message("checks passed: every cell timed ", reps, " time(s) in each of ", rounds,
        " rounds; every result as it should be")

# Estimates. A cell's time in a round is the median of its runs in that
# round; ratios are taken within a round, and the table gives their median
# over rounds with the quartiles.
per_round <- stats::aggregate(seconds ~ round + workload + method, raw, stats::median)
round_time <- function(m, w) {
  r <- per_round[per_round$method == m & per_round$workload == w, ]
  r$seconds[order(r$round)]
}
ratios <- function(m, base, w) round_time(m, w) / round_time(base, w)
q <- function(x) stats::quantile(x, c(0.25, 0.5, 0.75), names = FALSE, type = 7)
times_of <- function(m, w) raw$seconds[raw$method == m & raw$workload == w]
# Each round's bytes stand on each of its timing rows of the cell.
bytes_of <- function(m, w) {
  b <- raw$bytes[raw$method == m & raw$workload == w]
  if (all(is.na(b))) NA_real_ else stats::median(b)
}

# Three significant digits, more for numbers of 1000 and over.
fmt_num <- function(x) {
  digits <- if (is.finite(x) && x != 0) max(0, 2 - floor(log10(abs(x)))) else 0
  formatC(x, format = "f", digits = digits)
}
fmt_time <- function(s) {
  unit <- if (s[2] >= 1) c(1, "s") else if (s[2] >= 1e-3) c(1e3, "ms") else c(1e6, "us")
  v <- s * as.numeric(unit[1])
  sprintf("%s %s [%s, %s]", fmt_num(v[2]), unit[2], fmt_num(v[1]), fmt_num(v[3]))
}
fmt_ratio <- function(r) sprintf("%s [%s, %s]", fmt_num(r[2]), fmt_num(r[1]), fmt_num(r[3]))
fmt_bytes <- function(b) {
  if (is.na(b)) return("n/a")
  units <- c("B", "KiB", "MiB", "GiB")
  e <- max(0, min(3, floor(log(max(b, 1), 1024))))
  if (e == 0) sprintf("%d B", as.integer(b)) else sprintf("%s %s", fmt_num(b / 1024^e), units[e + 1])
}

# The ratio columns: each method against the floor or against seq_turn.
ratio_cols <- list(c("seq_turn", "floor"), c("scalar", "floor"))
if (!is.null(base_turn)) ratio_cols <- c(ratio_cols, list(c("base", "seq_turn")))
ratio_cols <- c(ratio_cols, lapply(peers, function(p) c(p, "seq_turn")))
ratio_name <- vapply(ratio_cols, paste, "", collapse = " / ")

time_table <- t(vapply(names(workloads), function(w) {
  c(workload = w, n = length(times_of("seq_turn", w)),
    vapply(names(methods), function(m) fmt_time(q(times_of(m, w))), ""))
}, character(2 + length(methods))))
ratio_table <- t(vapply(names(workloads), function(w) {
  c(workload = w,
    vapply(ratio_cols, function(p) fmt_ratio(q(ratios(p[1], p[2], w))), ""),
    fmt_bytes(bytes_of("seq_turn", w)), fmt_bytes(bytes_of("floor", w)))
}, character(3 + length(ratio_cols))))
colnames(ratio_table) <- c("workload", ratio_name, "seq_turn bytes", "floor bytes")

# The other estimator of each ratio, the ratio of the median times, beside
# the median of per-round ratios that the table gives: the two should agree
# within the spread.
agreement <- do.call(rbind, lapply(names(workloads), function(w) {
  do.call(rbind, lapply(ratio_cols, function(p) {
    r <- q(ratios(p[1], p[2], w))
    of_medians <- stats::median(times_of(p[1], w)) / stats::median(times_of(p[2], w))
    data.frame(workload = w, ratio = paste(p, collapse = " / "),
               median_of_ratios = r[2], ratio_of_medians = of_medians,
               difference = of_medians / r[2] - 1, iqr_width = (r[3] - r[1]) / r[2])
  }))
}))
message("median of per-round ratios against ratio of median times, and the per-round quartiles' width:")
message(paste(sprintf("  %-12s %-22s %8s %8s %+6.1f%%  IQR %5.1f%%%s", agreement$workload,
                      agreement$ratio, vapply(agreement$median_of_ratios, fmt_num, ""),
                      vapply(agreement$ratio_of_medians, fmt_num, ""),
                      100 * agreement$difference, 100 * agreement$iqr_width,
                      ifelse(abs(agreement$difference) > 0.1, "  (over 10% apart)", "")),
              collapse = "\n"))

md_table <- function(tab) {
  c(paste0("| ", paste(colnames(tab), collapse = " | "), " |"),
    paste0("|", paste(rep("---", ncol(tab)), collapse = "|"), "|"),
    apply(tab, 1, function(r) paste0("| ", paste(r, collapse = " | "), " |")))
}
cpu <- if (file.exists("/proc/cpuinfo")) {
  sub(".*: *", "", grep("^model name", readLines("/proc/cpuinfo"), value = TRUE)[1])
} else {
  tryCatch(system("sysctl -n machdep.cpu.brand_string", intern = TRUE), error = function(e) NA)
}
version_of <- function(pkg) {
  if (pkg %in% names(peer_note)) return(peer_note[[pkg]])
  if (nzchar(system.file(package = pkg))) format(utils::packageVersion(pkg)) else "not installed"
}
minutes <- as.numeric(Sys.time() - started, units = "mins")
fmt_count <- function(n) format(n, big.mark = ",", scientific = FALSE, trim = TRUE)
len_range <- function(x) {
  r <- range(nchar(x, "bytes"))
  if (r[1] == r[2]) paste(r[1], "bp") else paste0(r[1], "-", r[2], " bp")
}
describe <- function(w) {
  x <- workloads[[w]]
  n <- fmt_count(length(x))
  d <- fmt_count(length(unique(x)))
  switch(w,
    reads = sprintf("%s random reads of %s", n, len_range(x)),
    long = sprintf("one %s-byte sequence over %s", fmt_count(nchar(x)),
                   paste(long_alphabet, collapse = "")),
    kmers = sprintf("%s random %s", n, len_range(x)),
    amplicons = sprintf("%s reads drawn from %s distinct %s amplicons", n, d, len_range(x)),
    repeat_kmers = sprintf(paste("the %s 21-mers of a tandem repeat of a 40-bp unit with 4.6%%",
                                 "of bases substituted (%s distinct)"), n, d),
    barcodes = sprintf("%s drawn from %s distinct barcodes of %s", n, d, len_range(x)),
    kmer_table = sprintf("%s 8-mers drawn without replacement from 30 copies of all 65,536 (%s distinct)",
                         n, d),
    calls = sprintf("%s calls on one 20-mer, for every method", fmt_count(call_count)))
}
notes <- c(
  "",
  sprintf(paste("Times: the median of the n timings of one run (the whole workload; for *calls*, all",
                "its calls) with the quartiles in brackets. Ratios: the median over the %d rounds of",
                "the ratio within each round, with the quartiles. Bytes: the median over rounds of",
                "what R allocates in one untimed run, as Rprofmem records it, which leaves",
                "out the engine's C++ buffers and the strings shorter than 128 bytes, which R makes on",
                "its small-vector pages; where an equal string already exists, R makes none."), rounds),
  if (!memory_profiling) "Memory profiling is not available in this R (capabilities(\"profmem\") is FALSE): no bytes.",
  sprintf(paste("%d interleaved rounds: in each, the workloads in random order; within one, every",
                "method timed %d time(s), all in one random order, gc() before each timing, one",
                "iteration of bench::mark() %s."),
          rounds, reps, format(utils::packageVersion("bench"))),
  "*floor*: bench/floor.cpp, the least that a call through an Rcpp wrapper pays to make the strings; *scalar*: the engine built here without vector kernels.",
  if (!is.null(base_turn)) sprintf("*base*: the engine of %s, built here.", base_tree),
  sprintf("Commit %s; %s; kernel %s; %s; Rcpp %s, stringi %s, Biostrings %s; seed %d, scale %g; load average %s at the start; %.0f min.",
          commit_note, cpu, kernel, sub(" \\(.*", "", R.version.string),
          version_of("Rcpp"), version_of("stringi"), version_of("Biostrings"), seed, scale,
          load_at_start, minutes),
  "",
  paste0(names(workloads), ": ", vapply(names(workloads), describe, ""), ".", collapse = "  \n")
)
results <- c(md_table(time_table), "", md_table(ratio_table), notes)
dir.create(out_dir, showWarnings = FALSE, recursive = TRUE)
writeLines(results, file.path(out_dir, "results.md"))
writeLines(results)

# The plot: for each workload, every method's time in each round relative
# to the floor's in the same round, so that the spread over rounds shows.
grDevices::png(file.path(out_dir, "bench.png"), width = 1400, height = 720, res = 110)
local({
  shown <- setdiff(names(methods), "floor")
  colours <- stats::setNames(grDevices::hcl.colors(length(shown), "Dark 3"), shown)
  op <- graphics::par(mfrow = c(2, ceiling(length(workloads) / 2)), mar = c(5.5, 3.5, 2, 0.5),
                      oma = c(0, 2, 2.5, 0))
  on.exit(graphics::par(op))
  for (w in names(workloads)) {
    ylim <- range(unlist(lapply(shown, ratios, "floor", w)), 1)
    graphics::plot(NA, xlim = c(0.5, length(shown) + 0.5), ylim = ylim, log = "y",
                   xaxt = "n", yaxt = "n", xlab = "", ylab = "", main = w)
    graphics::axis(1, seq_along(shown), shown, las = 2, cex.axis = 0.85)
    at <- graphics::axTicks(2)
    graphics::axis(2, at, format(at, scientific = FALSE, drop0trailing = TRUE, trim = TRUE),
                   las = 1, cex.axis = 0.8)
    graphics::abline(h = 1, lty = 2, col = "grey40")
    for (j in seq_along(shown)) {
      r <- ratios(shown[j], "floor", w)
      graphics::points(j + stats::runif(length(r), -0.2, 0.2), r, pch = 16, cex = 1.1,
                       col = colours[[shown[j]]])
      graphics::segments(j - 0.3, stats::median(r), j + 0.3, stats::median(r), lwd = 2)
    }
  }
  graphics::mtext("time / floor's time in the same round (log scale)", side = 2, outer = TRUE)
  graphics::mtext(sprintf("seqturn: each round's time relative to the floor (%d rounds; bar: median)",
                          rounds), side = 3, outer = TRUE, line = 0.5)
})
invisible(grDevices::dev.off())
message(sprintf("bench took %.1f min; wrote %s and %s", minutes,
                file.path(out_dir, "results.md"), file.path(out_dir, "bench.png")))
