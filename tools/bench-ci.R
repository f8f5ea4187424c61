# The checks of make bench-ci that read files, one a command, run from the
# package root by tools/bench-ci.sh. Each prints what it found and exits
# with status 1 when the check fails:
#   Rscript tools/bench-ci.R engine
#   Rscript tools/bench-ci.R rows RAW.csv ROUNDS [PEER-LEFT-OUT...]
#   Rscript tools/bench-ci.R repeats RAW.csv
args <- commandArgs(TRUE)

fail <- function(...) {
  message(...)
  quit(status = 1)
}

git <- function(...) {
  out <- suppressWarnings(system2("git", c(...), stdout = TRUE, stderr = FALSE))
  if (!is.null(attr(out, "status"))) NULL else out
}

# The engine's code: src/ and R/seq_turn.R, the R function that every timed
# call of seq_turn() runs before the routine (on calls, the table's figure
# is mostly its cost). The rest of R/ runs only on errors and for other
# kinds of input, which the benchmark does not time.
engine_paths <- c("src", "R/seq_turn.R")
is_engine_file <- function(path) !grepl("[.](o|so|dll)$", path)

# A file's code, comments and blank lines aside: C and C++ files without
# their comments (string and character literals are matched first, so a //
# inside one stays), R files as R's parser reads them, Makevars without its
# # comments. The lines kept are named by their number in the file, where
# it has one.
code_of <- function(path, lines) {
  names(lines) <- seq_along(lines)
  if (grepl("[.](c|cpp|h|hpp)$", path)) {
    text <- paste(lines, collapse = "\n")
    literal_or_comment <- paste0("\"(?:\\\\.|[^\"\\\\\n])*\"|'(?:\\\\.|[^'\\\\\n])*'|",
                                 "//[^\n]*|/\\*[\\s\\S]*?\\*/")
    at <- gregexpr(literal_or_comment, text, perl = TRUE)
    found <- regmatches(text, at)[[1]]
    # A block comment counts as the space it stands for, and keeps its
    # line breaks so that the lines after it keep their numbers.
    regmatches(text, at) <- list(ifelse(startsWith(found, "//"), "",
                                        ifelse(startsWith(found, "/*"),
                                               paste0(" ", gsub("[^\n]", "", found)), found)))
    lines <- stats::setNames(strsplit(text, "\n", fixed = TRUE)[[1]], names(lines))
  } else if (grepl("[.]R$", path)) {
    lines <- unlist(lapply(parse(text = lines, keep.source = FALSE), deparse))
  } else {
    lines[] <- sub("#.*", "", lines)
  }
  lines[] <- sub("[ \t]+$", "", lines)
  lines[nzchar(lines)]
}

check_engine <- function() {
  table <- "bench/results.md"
  publish <- paste("Run make bench-publish (bench/README.md says how) and commit",
                   "bench/results.md, bench/summary.md and bench/bench.png.")
  facts <- grep("interleaved rounds", readLines(table), value = TRUE)
  commit <- regmatches(facts, regexpr("(?<=commit )[0-9a-f]{7,40}\\b", facts, perl = TRUE))
  if (length(commit) != 1) fail(table, " names no commit. ", publish)
  if (is.null(git("cat-file", "-e", paste0(commit, "^{commit}")))) {
    fail(table, " names commit ", commit, ", which this clone does not have (a shallow",
         " clone?): fetch it, or ", publish)
  }
  then <- git("ls-tree", "-r", "--name-only", commit, "--", engine_paths)
  now <- git("ls-files", "-co", "--exclude-standard", "--", engine_paths)
  now <- now[file.exists(now)]
  differ <- character()
  for (path in Filter(is_engine_file, union(then, now))) {
    old <- if (path %in% then) code_of(path, git("show", paste0(commit, ":", path)))
    new <- if (path %in% now) code_of(path, readLines(path))
    if (identical(unname(old), unname(new))) next
    what <- if (is.null(old)) "is new" else if (is.null(new)) "is gone" else {
      n <- min(length(old), length(new))
      k <- c(which(old[seq_len(n)] != new[seq_len(n)]), n + 1L)[1]
      if (k > length(new)) "ends early" else {
        paste0("differs", if (length(names(new))) paste(" at line", names(new)[k]), ": ",
               trimws(new[[k]]))
      }
    }
    differ <- c(differ, paste(" ", path, what))
  }
  if (length(differ)) {
    fail(table, " measured the engine of commit ", commit, "; this tree's differs from it",
         " (comments and blank lines aside):\n", paste(differ, collapse = "\n"), "\n", publish)
  }
  cat(table, "measured commit", commit, "whose engine code is this tree's\n")
}

# Every method of the run, and no other, timed as often in every round and
# workload, over the rounds asked for.
check_rows <- function(raw_file, rounds, left_out) {
  raw <- utils::read.csv(raw_file, stringsAsFactors = FALSE)
  installed <- function(p) requireNamespace(p, quietly = TRUE)
  # stringi is always installed by make bench-ci; the other peers where R has them.
  peers <- c("stringi", Filter(installed, c("Biostrings", "microseq")))
  want <- c("seq_turn", "floor", "scalar", setdiff(peers, left_out))
  counts <- table(raw$method, raw$workload, raw$round)
  if (!setequal(rownames(counts), want) || nrow(raw) == 0 || any(counts != counts[1]) ||
      length(unique(raw$round)) != as.integer(rounds)) {
    fail("the raw rows of ", raw_file, " are not every method (", paste(want, collapse = ", "),
         ") timed as often in each of ", rounds, " rounds and every workload")
  }
  cat(nrow(raw), "raw rows,", counts[1], "per method, workload and round\n")
}

# The most of the floor's time that seq_turn() may take on a workload of
# repeats, at the scale of bench-ci's run of them (tools/bench-ci.sh). An
# engine that never uses its table of repeats takes about the floor's time.
# bench/README.md gives the ratios these were chosen from.
repeat_limits <- c(amplicons = 0.3, barcodes = 0.6, kmer_table = 0.75, repeat_kmers = 0.85)

check_repeats <- function(raw_file) {
  raw <- utils::read.csv(raw_file, stringsAsFactors = FALSE)
  # As the table has them: each cell's median time in a round, the ratio
  # within each round, and its median over the rounds.
  med <- tapply(raw$seconds, list(raw$round, raw$workload, raw$method), stats::median)
  ratios <- vapply(names(repeat_limits), function(w) {
    stats::median(med[, w, "seq_turn"] / med[, w, "floor"])
  }, 0)
  cat(sprintf("  %-12s seq_turn / floor %.3f, at most %.2f\n", names(ratios), ratios,
              repeat_limits), sep = "")
  over <- names(ratios)[ratios > repeat_limits]
  if (length(over)) {
    fail("seq_turn() is not well under the floor on ", paste(over, collapse = ", "),
         ", where strings repeat (above): does the engine still use its table of repeats",
         " (src/repeat_cache.h)?")
  }
}

switch(args[1],
       engine = check_engine(),
       rows = check_rows(args[2], args[3], args[-(1:3)]),
       repeats = check_repeats(args[2]),
       fail("tools/bench-ci.R: no command ", args[1]))
