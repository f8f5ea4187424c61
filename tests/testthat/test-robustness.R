test_that("results survive a garbage collection at every allocation", {
  skip_unless_gctorture()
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
