# Times seqturn against the floor (the least that making the R strings costs)
# and against other reverse complements in R, in interleaved rounds, and
# checks the result of every function it times. Run from the package root:
# `make bench` for a trial into .check/bench/, `make bench-publish` for the
# published tables in bench/. bench/README.md says what is timed, what each
# BENCH_* setting does and what the tables mean.

started <- Sys.time()
publish <- "--publish" %in% commandArgs(TRUE)

source("bench/settings.R")  # setting(), whole() and a_whole
rounds <- as.integer(setting("BENCH_ROUNDS", 15, whole, a_whole))
reps <- as.integer(setting("BENCH_REPS", 1, whole, a_whole))
scale <- setting("BENCH_SCALE", 1, function(v) is.finite(v) && v > 0, "a number above 0")
# R seeds its generator from the time and the process id, so a run given no
# seed draws a new one, which the table names.
seed <- as.integer(setting("BENCH_SEED", sample.int(.Machine$integer.max, 1L), whole, a_whole))
raw_path <- setting("BENCH_RAW", "", function(v) dir.exists(dirname(v)),
                    "a file in an existing folder")
is_tree <- function(v) all(file.exists(file.path(v, c("DESCRIPTION", "NAMESPACE", "R", "src"))))
base_tree <- setting("BENCH_BASE", "", is_tree,
                     "a source tree of seqturn, with DESCRIPTION, NAMESPACE, R/ and src/")

# The peers, each with the letters it turns as seq_turn() does, found by
# trying it: stringi's chartr() A, C, G, T and U; Biostrings and microseq
# upper-case IUPAC letters and "-" (both give lower case as upper case;
# microseq turns U into S and NA into "TN"). Each function binds its
# package's functions once rather than looking them up with :: every call.
peers <- list(
  stringi = list("ACGTUacgtu", function() {
    stri_reverse <- stringi::stri_reverse
    function(x) stri_reverse(chartr("ACGTUacgtu", "TGCAAtgcaa", x))
  }),
  Biostrings = list("ACGTMRWSYKVHDBN-", function() {
    DNAStringSet <- Biostrings::DNAStringSet
    reverseComplement <- Biostrings::reverseComplement
    function(x) as.character(reverseComplement(DNAStringSet(x)))
  }),
  microseq = list("ACGTMRWSYKVHDBN-", function() microseq::reverseComplement))
words <- function(v) strsplit(v, "[ ,]+")[[1]]
without <- words(setting("BENCH_WITHOUT", "", function(v) all(words(v) %in% names(peers)),
                         paste("peers among", paste(names(peers), collapse = ", "))))
peer_note <- vapply(names(peers), function(p) {
  if (p %in% without) "left out"
  else if (!requireNamespace(p, quietly = TRUE)) "not installed"
  else format(utils::packageVersion(p))
}, "")
peers <- peers[!peer_note %in% c("left out", "not installed")]

git <- function(...) {
  tryCatch(system2("git", c(...), stdout = TRUE, stderr = FALSE), condition = function(e) NA)
}
# Read before the rounds, so that a commit made while they run is not named.
commit <- git("rev-parse", "--short=10", "HEAD")[1]
changed <- git("status", "--porcelain", "--", "src", "R", "DESCRIPTION", "NAMESPACE",
               "bench/bench.R", "bench/floor.cpp")
dirty <- any(nzchar(stats::na.omit(changed)))
commit_note <- if (is.na(commit)) "not a git checkout" else {
  paste0(commit, " (src/ last changed in ", git("log", "-1", "--format=%h", "--", "src")[1], ")",
         if (dirty) ", with uncommitted changes")
}
if (publish) {
  refused <- c(if (scale != 1) "BENCH_SCALE is not 1",
               if (rounds < 15) "fewer than 15 rounds",
               if (nzchar(base_tree)) "BENCH_BASE is set",
               if (nzchar(Sys.getenv("BENCH_OUT"))) "BENCH_OUT is set",
               if (nzchar(Sys.getenv("BENCH_WORKLOADS"))) "BENCH_WORKLOADS is set",
               paste(names(peer_note), peer_note)[!names(peer_note) %in% names(peers)],
               if (is.na(commit) || dirty) "uncommitted changes to the package or bench/")
  if (length(refused)) {
    stop("make bench-publish: ", paste(refused, collapse = "; "), call. = FALSE)
  }
}
out_dir <- if (publish) "bench" else setting("BENCH_OUT", ".check/bench")
load_at_start <- if (file.exists("/proc/loadavg")) {
  paste(strsplit(readLines("/proc/loadavg"), " ")[[1]][1:3], collapse = " ")
} else sub(".*load averages?: *", "", system("uptime", intern = TRUE))
peer_facts <- paste(names(peer_note), peer_note, collapse = ", ")
message(sprintf("bench: commit %s; %d rounds, %d run(s) a cell a round, scale %g, seed %d, %s; %s",
                commit_note, rounds, reps, scale, seed, paste("load", load_at_start), peer_facts))

# The workloads, each with what it is. They come from a seed of their own,
# so that every run times the same strings.
set.seed(1)
sized <- function(n) max(1L, as.integer(round(n * scale)))
shuffle <- function(x) x[sample.int(length(x))]
count <- function(n) format(n, big.mark = ",", scientific = FALSE, trim = TRUE)
workload <- function(x, what) list(x = x, what = what)
random_dna <- function(n, len, alphabet = "ACGT") {
  len <- rep_len(as.integer(len), n)
  ends <- cumsum(len)
  letters <- charToRaw(alphabet)
  substring(rawToChar(letters[sample.int(length(letters), sum(len), TRUE)]), ends - len + 1L, ends)
}
drawn <- function(set, n, what) {
  workload(sample(set, n, TRUE), paste(what, "drawn from a set of", count(length(set))))
}
# A k-mer with one substitution recurs wherever the same substitution hits
# the same place of the unit, so the rate sets the share of distinct k-mers.
repeat_kmers <- function(unit, total, rate, k) {
  bases <- rep(sample.int(4L, unit, TRUE) - 1L, length.out = total)
  hit <- which(stats::runif(total) < rate)
  bases[hit] <- (bases[hit] + sample.int(3L, length(hit), TRUE)) %% 4L
  s <- paste(c("A", "C", "G", "T")[bases + 1L], collapse = "")
  workload(substring(s, seq_len(total - k + 1L), seq.int(k, total)),
           sprintf("the %d-mers of a tandem repeat of a %d-bp unit with %g%% of bases substituted",
                   k, unit, 100 * rate))
}
barcode_set <- function(n, lens) {
  codes <- character()
  while (length(codes) < n) codes <- unique(c(codes, random_dna(n, sample(lens, n, TRUE))))
  codes[seq_len(n)]
}
kmer_table <- function(k, copies) {
  all_kmers <- do.call(paste0, expand.grid(rep(list(c("A", "C", "G", "T")), k),
                                           stringsAsFactors = FALSE))
  x <- shuffle(rep(all_kmers, copies))
  workload(x[seq_len(min(length(x), sized(length(x))))],
           sprintf("%d-mers drawn without replacement from %d copies of all %s",
                   k, copies, count(4^k)))
}
# Every method makes as many calls; Biostrings' milliseconds a call set them.
call_count <- sized(2000)
workloads <- list(
  reads = workload(random_dna(sized(5e5), 150), "random reads"),
  long = workload(random_dna(1, sized(5e7), "ACGTacgtNRY-"), "one sequence over ACGTacgtNRY-"),
  kmers = workload(random_dna(sized(1e6), 21), "random k-mers"),
  amplicons = drawn(random_dna(1000, 150), sized(1e6), "reads"),
  repeat_kmers = repeat_kmers(40L, max(100L, sized(1e6)), 0.046, 21L),
  barcodes = drawn(barcode_set(1000, 6:16), sized(1e6), "barcodes"),
  kmer_table = kmer_table(8L, 30L),
  calls = workload("ACGTTGCAAGGCTTAGCCAT",
                   sprintf("%s calls on one string, for every method", count(call_count))))
# Some of them only, with BENCH_WORKLOADS: make bench-ci times those with
# repeats at a larger scale than the others.
chosen <- words(setting("BENCH_WORKLOADS", "", function(v) all(words(v) %in% names(workloads)),
                        paste("workloads among", paste(names(workloads), collapse = ", "))))
if (length(chosen)) workloads <- workloads[names(workloads) %in% chosen]

# The PKG_CPPFLAGS of a Makevars file such as src/Makevars or tools/scalar.mk.
flags_of <- function(mk) {
  sub("^PKG_CPPFLAGS *= *", "", grep("^PKG_CPPFLAGS *=", readLines(mk), value = TRUE))
}

# Every engine is a package: a copy of a source tree, installed under a name
# of its own by R CMD INSTALL into a scratch library. So each is built,
# registered and byte-compiled as a user's seqturn is, the engines differ in
# code alone (base's R function included), and all load side by side.
#
# The copy changes only its package name, in DESCRIPTION and in the
# useDynLib() line that names its shared library. R starts a library by
# calling R_init_<its name>(), so one added file defines that routine for the
# copy's name and hands over to seqturn's own. The generated glue stays as
# the tree has it, and so do the routine names it registers: they belong to
# each library, and every copy's R code finds its own.
engine_lib <- tempfile("engines")
dir.create(engine_lib)
install_engine <- function(name, tree, flags = character()) {
  dir.create(copy <- file.path(tempfile("tree"), name), recursive = TRUE)
  file.copy(file.path(tree, c("DESCRIPTION", "NAMESPACE", "R", "src")), copy, recursive = TRUE)
  unlink(list.files(file.path(copy, "src"), "[.](o|so|dll)$", full.names = TRUE))
  edit <- function(file, from, to) {
    lines <- readLines(file.path(copy, file))
    if (!any(startsWith(lines, from))) stop(file, " of ", tree, " has no line ", from)
    writeLines(sub(from, to, lines, fixed = TRUE), file.path(copy, file))
  }
  edit("DESCRIPTION", "Package: seqturn", paste("Package:", name))
  edit("NAMESPACE", "useDynLib(seqturn,", paste0("useDynLib(", name, ","))
  writeLines(c("#include <R_ext/Rdynload.h>",
               'extern "C" void R_init_seqturn(DllInfo* dll);',
               sprintf('extern "C" void R_init_%s(DllInfo* dll) { R_init_seqturn(dll); }', name)),
             file.path(copy, "src", "bench_init.cpp"))
  cat("\nPKG_CPPFLAGS +=", flags, "\n", file = file.path(copy, "src/Makevars"), append = TRUE)
  log <- tempfile("install")
  libs <- paste0("R_LIBS=", paste(.libPaths(), collapse = .Platform$path.sep))
  status <- system2(file.path(R.home("bin"), "R"),
                    c("CMD INSTALL -l", shQuote(engine_lib), shQuote(copy)),
                    stdout = log, stderr = log, env = libs)
  if (status != 0) {
    stop("building ", tree, " as ", name, " failed:\n",
         paste(utils::tail(readLines(log), 20), collapse = "\n"))
  }
  name
}
engines <- Filter(length, list(seq_turn = list("benchseqturn", "."),
                               scalar = list("benchscalar", ".", flags_of("tools/scalar.mk")),
                               base = if (nzchar(base_tree)) list("benchbase", base_tree)))
# Built side by side, in a forked child while this process builds the
# floor, as many at a time as this process has CPUs: nproc follows taskset
# and cgroup limits, where detectCores() counts the machine's.
cpus <- suppressWarnings(as.integer(tryCatch(system2("nproc", stdout = TRUE, stderr = FALSE)[1],
                                             condition = function(e) NA)))
if (is.na(cpus)) cpus <- parallel::detectCores()
workers <- if (is.na(cpus)) 1L else min(length(engines), cpus)
engine_job <- parallel::mcparallel(parallel::mclapply(engines, function(e) {
  try(do.call(install_engine, e), silent = TRUE)
}, mc.cores = workers))

# The floor and the kernel probe, built meanwhile by sourceCpp with src/ on
# the include path and src/Makevars' flags, from a copy (no objects in bench/).
build_cpp <- function(file) {
  old <- Sys.getenv("PKG_CPPFLAGS", unset = NA)
  on.exit(if (is.na(old)) Sys.unsetenv("PKG_CPPFLAGS") else Sys.setenv(PKG_CPPFLAGS = old))
  flags <- c(paste0("-I", normalizePath("src")), flags_of("src/Makevars"))
  Sys.setenv(PKG_CPPFLAGS = paste(flags, collapse = " "))
  dir.create(dir <- tempfile("build"))
  file.copy(file, dir)
  env <- new.env()
  Rcpp::sourceCpp(file.path(dir, basename(file)), env = env, rebuild = TRUE)
  env
}
floor_copy <- build_cpp("bench/floor.cpp")$floor_copy
# Its change of the middle byte is a permutation without a fixed point, and
# palindromes come out as new strings.
all_bytes <- vapply(as.raw(1:255), rawToChar, "")
floored <- floor_copy(all_bytes)
stopifnot(!anyDuplicated(floored), !any(floored == all_bytes), all(floored %in% all_bytes),
          floor_copy(c("ACCA", "ACGCA", "AC")) == c("ACGA", "ACTCA", "CC"))
kernel <- build_cpp("bench/kernel.cpp")$engine_kernel()

built <- parallel::mccollect(engine_job)[[1]]
if (!is.list(built)) stop("building the engines failed: ", format(built), call. = FALSE)
for (b in built) if (inherits(b, "try-error")) stop(b, call. = FALSE)
engines <- lapply(built, function(name) {
  getExportedValue(loadNamespace(name, lib.loc = engine_lib), "seq_turn")
})
methods <- c(list(seq_turn = engines$seq_turn, floor = floor_copy), engines[-1],
             lapply(peers, function(p) p[[2]]()))

# A cell is one method on one workload, with the function that one run of it
# calls: the method on the whole workload once or, for calls, call_count
# times. The checks and the timings call this same function, and a timing
# is recorded under the method and workload of the cell it came from.
cell_run <- function(method, workload) {
  f <- methods[[method]]
  x <- workloads[[workload]]$x
  n <- if (workload == "calls") call_count else 1L
  compiler::cmpfun(function() {
    for (i in seq_len(n)) out <- f(x)
    out
  })
}
grid <- expand.grid(method = names(methods), workload = names(workloads),
                    stringsAsFactors = FALSE)
cells <- Map(function(m, w) list(method = m, workload = w, run = cell_run(m, w)),
             grid$method, grid$workload)

# The check of what every cell's function returns, against the tests' plain
# R reference: the engines byte for byte; a peer at the bytes where the
# reference holds the complement of a letter it handles; the floor must keep
# lengths and make as many distinct strings as its input, none equal to it.
# The reference is made afresh and dropped: strings left alive would be
# found in R's string cache by the timed runs.
oracle <- new.env()
sys.source("tests/oracle/reference.R", envir = oracle)
problem_of <- function(method, out, x, ref) {
  if (method == "floor") {
    ok <- length(out) == length(x) && identical(nchar(out, "bytes"), nchar(x, "bytes")) &&
      sum(!duplicated(out)) == sum(!duplicated(x)) && !any(out == x)
    if (!ok) "does not keep lengths and distinct strings as the floor must"
  } else if (method %in% names(peers)) {
    o <- charToRaw(paste(out, collapse = ""))
    r <- charToRaw(paste(ref, collapse = ""))
    turned <- r %in% charToRaw(oracle$reference_turn(peers[[method]][[1]]))
    ok <- length(out) == length(ref) && length(o) == length(r) && identical(o[turned], r[turned])
    if (!ok) paste("differs from the reference on the letters", peers[[method]][[1]])
  } else if (!identical(out, ref) || !all(Encoding(out) == "unknown")) {
    oracle$bytes_difference(out, ref, "its result")
  }
}
check_cells <- function(when) {
  for (w in names(workloads)) {
    x <- workloads[[w]]$x
    distinct <- unique(x)
    ref <- oracle$reference_turn(distinct)[match(x, distinct)]
    for (cell in Filter(function(cell) cell$workload == w, cells)) {
      problem <- problem_of(cell$method, cell$run(), x, ref)
      if (length(problem)) {
        stop(sprintf("cell %s on %s, checked %s: %s", cell$method, w, when, problem),
             call. = FALSE)
      }
    }
  }
}

# The bytes R allocates in one untimed run of each cell, as Rprofmem logs
# them, summed here (bench::bench_memory() parses every call stack, 30 s on
# reads), and the new small-vector pages, which it logs without a size.
bytes_run <- function(run) {
  if (!capabilities("profmem")) return(c(bytes = NA, pages = NA))
  file <- tempfile("profmem")
  on.exit(unlink(file))
  gc()
  utils::Rprofmem(file, threshold = 1)
  run()
  utils::Rprofmem(NULL)
  lines <- readLines(file)
  c(bytes = sum(as.numeric(sub(" *:.*", "", grep("^[0-9]+ :", lines, value = TRUE)))),
    pages = sum(startsWith(lines, "new page:")))
}
check_cells("before the rounds")
# After the check, which has made every workload's strings once: R's string
# cache grows for a large set and stays grown, so the first cell measured
# would pay for that growth alone.
bytes <- vapply(cells, function(cell) bytes_run(cell$run), c(bytes = 0, pages = 0))

# One timing: gc() first, so that every run meets a collected heap and the
# strings it makes are new to R's string cache, then one iteration of
# bench::mark(), which gives the time and the collections during it.
time_run <- function(run) {
  gc()
  m <- bench::mark(run(), iterations = 1, check = FALSE, memory = FALSE, filter_gc = FALSE)
  stopifnot(m$n_itr == 1L, m$time[[1]] > 0)
  c(seconds = as.numeric(m$time[[1]])[1], colSums(m$gc[[1]][c("level0", "level1", "level2")]))
}
minutes_since <- function(t) as.numeric(Sys.time() - t, units = "mins")
# A round takes the workloads in random order, and within one all its cells,
# each reps times, in one random order.
set.seed(seed)
rows <- list()
for (round in seq_len(rounds)) {
  round_start <- Sys.time()
  order <- unlist(lapply(shuffle(names(workloads)), function(w) {
    shuffle(rep(which(grid$workload == w), reps))
  }))
  for (position in seq_along(order)) {
    cell <- cells[[order[position]]]
    t <- time_run(cell$run)
    rows[[length(rows) + 1L]] <- data.frame(
      round, position, workload = cell$workload, method = cell$method, seconds = t[["seconds"]],
      bytes = bytes["bytes", order[position]], new_pages = bytes["pages", order[position]],
      gcs = sum(t[-1]), gc_level0 = t[["level0"]], gc_level1 = t[["level1"]],
      gc_level2 = t[["level2"]])
  }
  message(sprintf("round %d of %d: %.1f s; %.1f min in", round, rounds,
                  60 * minutes_since(round_start), minutes_since(started)))
}
raw <- do.call(rbind, rows)
if (nzchar(raw_path)) utils::write.csv(raw, raw_path, row.names = FALSE)
counts <- table(factor(raw$method, names(methods)), factor(raw$workload, names(workloads)),
                raw$round)
if (length(bad <- which(counts != reps, arr.ind = TRUE))) {
  stop(sprintf("cell %s on %s was timed %d time(s) in round %d, not %d", names(methods)[bad[1, 1]],
               names(workloads)[bad[1, 2]], counts[bad[1, , drop = FALSE]], bad[1, 3], reps),
       call. = FALSE)
}
check_cells("after the rounds")
message("checks passed: every cell timed ", reps, " time(s) in each of ", rounds,
        " rounds; every result as it should be, before and after")

# The one array of estimates: each cell's median time in each round. Ratios
# are taken within a round, so that a slow round moves both sides.
med <- tapply(raw$seconds, list(raw$round, factor(raw$workload, names(workloads)),
                                factor(raw$method, names(methods))), stats::median)
ratio <- function(w, m, base) med[, w, m] / med[, w, base]
q <- function(x) stats::quantile(x, c(0.25, 0.5, 0.75), names = FALSE)
ratio_cols <- c(list(c("seq_turn", "floor"), c("scalar", "floor")),
                if (nzchar(base_tree)) list(c("base", "seq_turn")),
                lapply(names(peers), function(p) c(p, "seq_turn")))
names(ratio_cols) <- vapply(ratio_cols, paste, "", collapse = " / ")

# Three significant digits, more for numbers of 1000 and over.
num <- function(x) formatC(x, format = "f", digits = if (x > 0) max(0, 2 - floor(log10(x))) else 0)
in_brackets <- function(x, unit = "") {
  sprintf("%s%s [%s, %s]", num(x[2]), unit, num(x[1]), num(x[3]))
}
secs <- function(x) {
  u <- if (x[2] >= 1) 1 else if (x[2] >= 1e-3) 2 else 3
  in_brackets(x * c(1, 1e3, 1e6)[u], c(" s", " ms", " us")[u])
}
size <- function(b) if (is.na(b)) "n/a" else paste(num(b / 2^20), "MiB")
md_table <- function(rows) {
  line <- function(cells) paste0("| ", paste(cells, collapse = " | "), " |")
  c(line(names(rows[[1]])), paste0("|", strrep("---|", length(rows[[1]]))),
    vapply(rows, line, ""))
}
by_workload <- function(f) md_table(lapply(names(workloads), function(w) c(workload = w, f(w))))
bytes_of <- function(w, m) size(bytes["bytes", grid$workload == w & grid$method == m])

cpu <- if (file.exists("/proc/cpuinfo")) {
  sub(".*: *", "", grep("^model name", readLines("/proc/cpuinfo"), value = TRUE)[1])
} else system("sysctl -n machdep.cpu.brand_string", intern = TRUE)
facts <- sprintf(paste("%d interleaved rounds of %d run(s) a cell; seed %d, scale %g;",
                       "commit %s%s; %s, kernel %s; %s, Rcpp %s, bench %s, %s;",
                       "load %s at the start; %.0f min.",
                       "What each figure is: [bench/README.md](README.md)."),
                 rounds, reps, seed, scale, commit_note,
                 if (nzchar(base_tree)) paste(", base", base_tree) else "",
                 cpu, kernel, sub(" \\(.*", "", R.version.string), utils::packageVersion("Rcpp"),
                 utils::packageVersion("bench"), peer_facts, load_at_start,
                 minutes_since(started))
results <- c(
  by_workload(function(w) {
    x <- workloads[[w]]$x
    c(what = workloads[[w]]$what, strings = count(length(x)), distinct = count(length(unique(x))),
      bp = paste(count(unique(range(nchar(x, "bytes")))), collapse = "-"))
  }), "",
  by_workload(function(w) vapply(names(methods), function(m) secs(q(med[, w, m])), "")), "",
  by_workload(function(w) {
    c(vapply(ratio_cols, function(p) in_brackets(q(ratio(w, p[1], p[2]))), ""),
      `seq_turn bytes` = bytes_of(w, "seq_turn"), `floor bytes` = bytes_of(w, "floor"))
  }), "", facts)
summary <- c(by_workload(function(w) {
  vapply(ratio_cols[c("seq_turn / floor", sprintf("%s / seq_turn", names(peers)))],
         function(p) num(stats::median(ratio(w, p[1], p[2]))), "")
}), "", sprintf("Medians of per-round ratios over %d rounds; commit %s.", rounds, commit_note))
dir.create(out_dir, showWarnings = FALSE, recursive = TRUE)
writeLines(results, file.path(out_dir, "results.md"))
writeLines(summary, file.path(out_dir, "summary.md"))
writeLines(results)

# The other estimator, the ratio of median times, beside the median of
# per-round ratios: on a steady machine the two agree within the spread.
message("median of per-round ratios, ratio of median times, their difference",
        " and the per-round IQR:")
for (w in names(workloads)) for (p in ratio_cols) {
  r <- q(ratio(w, p[1], p[2]))
  apart <- stats::median(med[, w, p[1]]) / stats::median(med[, w, p[2]]) / r[2] - 1
  message(sprintf("  %-12s %-22s %8s %8s %+6.1f%%  IQR %5.1f%%%s", w, paste(p, collapse = " / "),
                  num(r[2]), num(r[2] * (1 + apart)), 100 * apart, 100 * (r[3] - r[1]) / r[2],
                  if (abs(apart) > 0.1) "  (over 10% apart)" else ""))
}

# The plot: every method's time in each round relative to the floor's in
# the same round, a panel a workload, the bar at the median.
grDevices::png(file.path(out_dir, "bench.png"), width = 1400, height = 720, res = 110)
shown <- setdiff(names(methods), "floor")
colours <- grDevices::hcl.colors(length(shown), "Dark 3")
graphics::par(mfrow = c(2, ceiling(length(workloads) / 2)), mar = c(5.5, 3.5, 2, 0.5),
              oma = c(0, 2, 2.5, 0))
for (w in names(workloads)) {
  r <- matrix(med[, w, shown] / med[, w, "floor"], ncol = length(shown),
              dimnames = list(NULL, shown))
  graphics::stripchart(as.data.frame(r), vertical = TRUE, method = "jitter", log = "y",
                       ylim = range(r, 1), pch = 16, cex = 1.6, jitter = 0.2, col = colours,
                       las = 2, yaxt = "n", main = w, cex.axis = 0.85)
  at <- graphics::axTicks(2)
  graphics::axis(2, at, format(at, scientific = FALSE, drop0trailing = TRUE, trim = TRUE),
                 las = 1, cex.axis = 0.8)
  graphics::segments(seq_along(shown) - 0.3, apply(r, 2, stats::median), seq_along(shown) + 0.3,
                     lwd = 2)
  graphics::abline(h = 1, lty = 2, col = "grey40")
}
graphics::mtext("time / floor's time in the same round (log scale)", side = 2, outer = TRUE)
title <- "seqturn: each round's time relative to the floor (%d rounds; bar: median)"
graphics::mtext(sprintf(title, rounds), side = 3, outer = TRUE, line = 0.5)
invisible(grDevices::dev.off())
message(sprintf("bench took %.1f min; wrote results.md, summary.md and bench.png into %s",
                minutes_since(started), out_dir))
