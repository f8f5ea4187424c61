test_that("seq_turn() reverse complements and keeps only the names", {
  x <- c(p1 = "GATTACA", p2 = NA, p3 = "", p4 = "AUGC")
  expect_identical(seq_turn(x), c(p1 = "TGTAATC", p2 = NA, p3 = "", p4 = "GCAT"))
  expect_identical(seq_turn(x, type = "RNA"),
                   c(p1 = "UGUAAUC", p2 = NA, p3 = "", p4 = "GCAU"))
  expect_identical(seq_turn(unname(x)), c("TGTAATC", NA, "", "GCAT"))

  m <- matrix(c("AC", "GT"), 1, dimnames = list("r", c("a", "b")))
  expect_identical(seq_turn(m), c("GT", "AC"))
  f <- factor(c(a = "AAC", b = "GT"))
  expect_identical(seq_turn(f), c(a = "GTT", b = "AC"))
  expect_identical(seq_turn(c(x = 12L)), c(x = "21"))
  expect_identical(seq_turn(character(0)), character(0))
})

test_that("seq_turn() accepts only \"DNA\" or \"RNA\" as `type`", {
  bad <- list("rna", "dna", "", NA_character_, NA, 1, c("DNA", "RNA"),
              character(0), NULL, list("DNA"), factor("DNA"), TRUE)
  for (type in bad) {
    expect_error(seq_turn("ACGT", type = type),
                 "`type` must be \"DNA\" or \"RNA\".", fixed = TRUE)
  }
  expect_identical(seq_turn("A", type = "DNA"), "T")
  expect_identical(seq_turn("A", type = "RNA"), "U")
})

test_that("seq_turn() rejects `x` that is not an atomic vector or factor", {
  cases <- list(
    list(NULL, "NULL"),
    list(list("ACGT"), "an object of type 'list'"),
    list(function(x) x, "an object of type 'closure'"),
    list(new.env(), "an object of type 'environment'"),
    list(quote(ACGT), "an object of type 'symbol'"),
    list(expression(ACGT), "an object of type 'expression'")
  )
  for (case in cases) {
    expect_error(
      seq_turn(case[[1]]),
      paste0("`x` must be a character vector, another atomic vector or a factor, not ",
             case[[2]], "."),
      fixed = TRUE
    )
  }
  # `type` is checked first
  expect_error(seq_turn(NULL, "rna"), "`type` must be", fixed = TRUE)
})

test_that("seq_turn() agrees with the reference on random input", {
  set.seed(7)
  for (round in 1:10) {
    x <- random_sequences(50)
    names(x) <- sprintf("s%02d", seq_along(x))
    type <- sample(c("DNA", "RNA"), 1)
    out <- seq_turn(x, type)
    expect_identical(names(out), names(x))
    expect_same_bytes(unname(out), reference_turn(x, type))
  }
})
