# An independent, deliberately plain R version of the reverse complement,
# used as the oracle for the native code.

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

# Mode text as the routine sees it: anything but exactly "RNA" is DNA.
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
# no attributes.
same_bytes <- function(actual, expected) {
  ok <- !is.na(expected)
  is.character(actual) && is.null(attributes(actual)) &&
    identical(is.na(actual), is.na(expected)) &&
    identical(lapply(actual[ok], charToRaw), lapply(expected[ok], charToRaw)) &&
    all(Encoding(actual[ok]) == "unknown")
}

expect_same_bytes <- function(actual, expected) {
  expect_true(same_bytes(actual, expected),
              label = paste("bytes of", deparse1(substitute(actual))))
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

turn_impl <- function(seqs, type) seqturn:::seq_turn_impl(seqs, type)

# A fuzz case is fully determined by its seed, so a failure can be replayed.
fuzz_case <- function(seed) {
  set.seed(seed)
  max_len <- sample(c(20L, 300L, 10000L), 1L, prob = c(0.4, 0.4, 0.2))
  list(x = random_sequences(sample(0:40, 1L), max_len), type = random_mode())
}

fuzz_check <- function(seed) {
  case <- fuzz_case(seed)
  same_bytes(turn_impl(case$x, case$type), reference_turn(case$x, case$type))
}

fuzz_repro <- function(seed) {
  sprintf("fuzz seed %d (replay: Rscript tools/fuzz.R --seed %d)", seed, seed)
}
