# Runs the test suite against the seqturn found on the library path and
# writes "N passed, N failed" to the file named by the first argument.
out <- commandArgs(trailingOnly = TRUE)[1]
library(testthat)
results <- as.data.frame(test_dir(
  "tests/testthat", package = "seqturn", load_package = "installed",
  reporter = ProgressReporter$new(show_praise = FALSE), stop_on_failure = FALSE
))
failed <- sum(results$failed) + sum(results$error)
writeLines(sprintf("%d passed, %d failed", sum(results$passed), failed), out)
quit(status = failed > 0)
