# An independent, deliberately plain R version of the reverse complement,
# the oracle for the native code, with the comparison of results byte for
# byte and the random cases of the fuzzer. Base R alone: the test suite reads
# it (tests/testthat/helper-reference.R), and so do tools/fuzz.R and
# bench/bench.R, which call reference_turn(), bytes_difference() and the
# fuzz_*() functions by name.

reference_pairs <- c(
  A = "T", T = "A", U = "A", G = "C", C = "G", R = "Y", Y = "R", S = "S",
  W = "W", K = "M", M = "K", B = "V", V = "B", D = "H", H = "D", N = "N"
)

reference_map <- function(type) {
  pairs <- reference_pairs
  if (identical(type, "RNA")) pairs[["A"]] <- "U"
  pairs <- c(pairs, stats::setNames(tolower(pairs), tolower(names(pairs))))
  map <- 0:255
  map[vapply(names(pairs), utf8ToInt, 1L) + 1L] <- vapply(pairs, utf8ToInt, 1L)
  map
}

# `type` read by the mode rule of seq_turn_impl() (src/seq_turn.cpp).
reference_turn <- function(x, type = "DNA") {
  map <- reference_map(type)
  x <- as.character(x)
  out <- character(length(x))
  for (i in seq_along(x)) {
    if (is.na(x[i])) {
      out[i] <- NA_character_
    } else {
      bytes <- rev(as.integer(charToRaw(x[i])))
      out[i] <- rawToChar(as.raw(map[bytes + 1L]))
    }
  }
  out
}

# Byte-exact agreement: same NA positions, same bytes, native encoding and
# no attributes; or, for an `expected` raw vector, the same bytes. Returns
# NULL when they agree, otherwise what differs first, naming `actual` by
# `label`.
bytes_difference <- function(actual, expected, label = "actual") {
  type <- if (is.raw(expected)) "raw" else "character"
  if (typeof(actual) != type) {
    return(sprintf("%s is of type %s, not %s", label, typeof(actual), type))
  }
  if (!is.null(attributes(actual))) {
    return(sprintf("%s has attributes (%s)", label, paste(names(attributes(actual)), collapse = ", ")))
  }
  if (is.raw(expected)) return(raw_difference(actual, expected, label))
  if (length(actual) != length(expected)) {
    return(sprintf("%s has %d elements, expected %d", label, length(actual), length(expected)))
  }
  ok <- !is.na(expected)
  if (identical(is.na(actual), is.na(expected)) &&
      identical(lapply(actual[ok], charToRaw), lapply(expected[ok], charToRaw)) &&
      all(Encoding(actual[ok]) == "unknown")) {
    return(NULL)
  }
  # The slow search for the first element that differs, on failure only.
  describe <- function(x) if (is.na(x)) "NA" else paste("bytes", show_bytes(charToRaw(x), 1L))
  bad <- which(vapply(seq_along(actual), function(i) {
    !identical(is.na(actual[i]), is.na(expected[i])) ||
      (!is.na(expected[i]) && (!identical(charToRaw(actual[i]), charToRaw(expected[i])) ||
                                 Encoding(actual[i]) != "unknown"))
  }, logical(1)))
  if (!length(bad)) return(NULL)
  i <- bad[1]
  a <- actual[i]
  e <- expected[i]
  what <- if (is.na(a) || is.na(e)) {
    paste0(describe(a), ", expected ", describe(e))
  } else if (identical(charToRaw(a), charToRaw(e))) {
    sprintf("right bytes but marked \"%s\", not native", Encoding(a))
  } else {
    compare_bytes(charToRaw(a), charToRaw(e))
  }
  sprintf("element %d of %s: %s%s", i, label, what,
          switch(min(length(bad), 3L), "", "; 1 more element differs",
                 sprintf("; %d more elements differ", length(bad) - 1L)))
}

# Two raw vectors, a turned one whole: testthat's own report of vectors of
# megabytes would take minutes to make.
raw_difference <- function(actual, expected, label) {
  if (identical(actual, expected)) return(NULL)
  paste0(label, ": ", compare_bytes(actual, expected))
}

# Where bytes `a` first differ from bytes `e`, shown from a few bytes before.
compare_bytes <- function(a, e) {
  n <- min(length(a), length(e))
  first <- c(which(a[seq_len(n)] != e[seq_len(n)]), n + 1L)[1]
  from <- if (max(length(a), length(e)) <= 24L) 1L else max(1L, first - 8L)
  sprintf("bytes %s, expected %s%s", show_bytes(a, from), show_bytes(e, from),
          if (from > 1L || max(length(a), length(e)) > 24L) {
            sprintf(" (from byte %d; %.0f bytes, expected %.0f)", from, length(a), length(e))
          } else "")
}

# At most 24 bytes in hex from byte `from`, with "..." where bytes are left out.
show_bytes <- function(bytes, from) {
  to <- min(length(bytes), from + 23L)
  shown <- if (from <= to) paste(toupper(as.character(bytes[from:to])), collapse = " ") else ""
  paste0(if (from > 1L) "... ", shown, if (to < length(bytes)) " ...")
}

# Random sequences: any byte 1-255, random lengths, some NA, some marked
# UTF-8, latin1 or bytes.
random_sequences <- function(n, max_len = 300L) {
  x <- vapply(seq_len(n), function(i) {
    len <- sample.int(max_len + 1L, 1L) - 1L
    bytes <- if (stats::runif(1) < 0.5) {
      sample(c(charToRaw("ACGTUNRYSWKMBVDHacgtunryswkmbvdh-.*"), as.raw(1:255)), len, TRUE)
    } else {
      as.raw(sample.int(255L, len, TRUE))
    }
    rawToChar(bytes)
  }, "")
  marks <- sample(c("unknown", "UTF-8", "latin1", "bytes"), n, TRUE)
  for (i in seq_len(n)) Encoding(x[i]) <- marks[i]
  x[stats::runif(n) < 0.05] <- NA_character_
  x
}

random_mode <- function() {
  sample(list("DNA", "RNA", "rna", "", NA_character_, "RNA ", "dna"), 1L)[[1L]]
}

# The routine as the package's generated wrapper calls it, without
# seq_turn()'s checks of its arguments.
turn_impl <- function(seqs, type) seqturn:::seq_turn_impl(seqs, type)

# A fuzz case is fully determined by its seed, so a failure can be replayed.
fuzz_case <- function(seed) {
  set.seed(seed)
  max_len <- sample(c(20L, 300L, 10000L), 1L, prob = c(0.4, 0.4, 0.2))
  list(x = random_sequences(sample(0:40, 1L), max_len), type = random_mode())
}

# Whether the routine agrees with the reference on the case of `seed`.
fuzz_check <- function(seed) {
  case <- fuzz_case(seed)
  is.null(bytes_difference(turn_impl(case$x, case$type), reference_turn(case$x, case$type)))
}

# How a failing case is reported: its seed and the command that replays it.
fuzz_repro <- function(seed) {
  sprintf("fuzz seed %d (replay: Rscript tools/fuzz.R --seed %d)", seed, seed)
}
