# The plain R reference the routine is compared with, in a file of its own
# that tools/fuzz.R and bench/bench.R read too.
source(test_path("..", "oracle", "reference.R"), local = TRUE)

# A testthat expectation around bytes_difference(), which names `actual` as
# the test's code wrote it.
expect_same_bytes <- function(actual, expected, info = NULL) {
  label <- deparse1(substitute(actual))
  problem <- bytes_difference(actual, expected, label)
  expect(is.null(problem), if (is.null(problem)) "" else problem, info = info)
  invisible(actual)
}
