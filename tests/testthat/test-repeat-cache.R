# Once the engine has seen strings repeat within a call, it makes the result
# of each repeated string once and gives that same result to its later
# copies. None of that may change a single result, wherever the repeats
# stand.

# Distinct ACGT strings built from the base-4 digits of their index, with a
# reverse complement built the same way from the complemented digits in
# reverse order: an independent oracle that stays cheap for large sets.
digit_strings <- function(index, k = 10L) {
  digits <- outer(index, 4^(seq_len(k) - 1L), function(i, p) (i %/% p) %% 4)
  glue <- function(letters, columns) {
    do.call(paste0, as.data.frame(matrix(letters[digits[, columns, drop = FALSE] + 1L],
                                         ncol = length(columns))))
  }
  list(x = glue(c("A", "C", "G", "T"), seq_len(k)),
       turned = glue(c("T", "G", "C", "A"), rev(seq_len(k))))
}

# Reverse complement of a vector with repeats, from the reference applied
# to its distinct values (all ASCII, so match() compares bytes).
reference_by_value <- function(x, type) {
  u <- unique(x)
  reference_turn(u, type)[match(x, u)]
}

test_that("repeated strings give the reference result wherever they stand", {
  set.seed(21)
  pool <- vapply(1:300, function(i) {
    paste(sample(strsplit("ACGTUNRYSWKMBVDHacgtunryswkmbvdh-.", "")[[1]],
                 sample(1:60, 1), TRUE), collapse = "")
  }, "")
  unique_run <- digit_strings(0:29999)$x
  layouts <- list(
    many_repeats = sample(pool, 20000, TRUE),
    far_apart = c(pool, unique_run, pool, unique_run, rev(pool)),
    late_start = c(unique_run, sample(pool, 5000, TRUE)),
    repeats_then_unique = c(sample(pool, 5000, TRUE), unique_run, sample(pool, 5000, TRUE)),
    with_na_and_empty = sample(c(pool[1:20], NA, ""), 10000, TRUE),
    single_value = rep(pool[1], 5000),
    few_values = rep(c("A", "C", "GT", "acgu"), 3000),
    # too short for the detector to start
    short = rep(pool[1:5], 10)
  )
  for (name in names(layouts)) {
    x <- layouts[[name]]
    for (type in c("DNA", "RNA")) {
      expect_same_bytes(turn_impl(x, type), reference_by_value(x, type))
    }
  }
})

test_that("a distinct set larger than the repeat table is still turned exactly", {
  set.seed(22)
  big <- digit_strings(0:299999)
  order <- sample(rep(seq_along(big$x), 2))
  expect_same_bytes(turn_impl(big$x[order], "DNA"), big$turned[order])
  # a set that fits, repeated often and shuffled, as a k-mer table is
  part <- sample(seq_len(70000), 400000, TRUE)
  expect_same_bytes(turn_impl(big$x[part], "RNA"), chartr("T", "U", big$turned[part]))
})

test_that("repeats with different encoding marks are each turned from their own bytes", {
  set.seed(24)
  latin1 <- iconv("caf\u00e9AC", "UTF-8", "latin1")
  utf8 <- "caf\u00e9AC"
  bytes <- latin1
  Encoding(bytes) <- "bytes"
  native <- "cafeAC"
  x <- sample(c(latin1, utf8, bytes, native, NA, ""), 3000, TRUE)
  expect_setequal(Encoding(x[!is.na(x)]), c("latin1", "UTF-8", "bytes", "unknown"))
  expect_same_bytes(turn_impl(x, "DNA"), reference_turn(x, "DNA"))
})

test_that("vectors that make their strings on demand are turned exactly", {
  # as.character() of an integer vector is a deferred string vector.
  x <- as.character(rep(c(1L, 22L, 333L, NA), 5000))
  expect_same_bytes(turn_impl(x, "DNA"), rep(c("1", "22", "333", NA), 5000))
  expect_same_bytes(turn_impl(rep(1:50, 100), "DNA"),
                    reference_by_value(as.character(rep(1:50, 100)), "DNA"))
})

test_that("reused results survive a garbage collection at every allocation", {
  skip_unless_gctorture()
  set.seed(23)
  pool <- c(digit_strings(0:19, 25L)$x, NA, "")
  x <- sample(pool, 1500, TRUE)
  on.exit(gctorture(FALSE))
  gctorture(TRUE)
  out <- turn_impl(x, "DNA")
  gctorture(FALSE)
  expect_same_bytes(out, reference_by_value(x, "DNA"))
})
