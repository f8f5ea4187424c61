test_that("a long call stops at a time limit and R carries on", {
  skip_on_cran()
  x <- rep("ACGTACGTACGTACGTACGT", 5e7)
  # The limit is R's own error, raised at the routine's interrupt check as
  # it would be in R code.
  outcome <- local({
    on.exit(setTimeLimit(elapsed = Inf))
    setTimeLimit(elapsed = 0.5, transient = TRUE)
    tryCatch({
      turn_impl(x, "DNA")
      "finished"
    }, error = conditionMessage, interrupt = function(e) "interrupted")
  })
  expect_identical(outcome, "reached elapsed time limit")
  rm(x)
  y <- c("ACGTN", NA, "")
  expect_identical(turn_impl(y, "RNA"), reference_turn(y, "RNA"))
})

test_that("a long call stops at a user interrupt and R carries on", {
  skip_on_cran()
  skip_on_os("windows")
  x <- rep("ACGTACGTACGTACGTACGT", 5e7)
  system(sprintf("sleep 0.3 && kill -INT %d", Sys.getpid()), wait = FALSE)
  returned <- FALSE
  outcome <- tryCatch({
    turn_impl(x, "DNA")
    returned <- TRUE
    Sys.sleep(2) # so that a late signal still lands in this tryCatch
    "finished"
  }, interrupt = function(e) "interrupted")
  expect_identical(outcome, "interrupted")
  expect_false(returned)
  rm(x)
  expect_identical(turn_impl(c("GATTACA", NA), "DNA"), c("TGTAATC", NA))
})

test_that("results survive a garbage collection at every allocation", {
  skip_if_not(identical(Sys.getenv("SEQTURN_GCTORTURE"), "true"),
              "set SEQTURN_GCTORTURE=true to run under gctorture")
  set.seed(3)
  mixed <- c(NA, "", "ACGT", strrep("ACGTRYKMN-acgt", 300), "\u00e9A\u4e2d",
             rawToChar(as.raw(1:255)), random_sequences(15, 200))
  inputs <- list(
    list(mixed, "DNA"), list(mixed, "RNA"), list(mixed, "rna"),
    list(c(1.5, NA, 3, Inf), "DNA"), list(1:20, "RNA"),
    list(factor(c("AAC", "GT", NA)), "RNA"), list(c(TRUE, NA), "DNA")
  )
  gctorture(TRUE)
  results <- lapply(inputs, function(i) turn_impl(i[[1]], i[[2]]))
  failure <- tryCatch(turn_impl(NULL, "DNA"), error = identity)
  gctorture(FALSE)
  for (i in seq_along(inputs)) {
    expect_same_bytes(results[[i]], reference_turn(inputs[[i]][[1]], inputs[[i]][[2]]))
  }
  expect_identical(conditionMessage(failure), "Not compatible with STRSXP: [type=NULL].")
})
