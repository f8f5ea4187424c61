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
  expect_identical(seq_turn(f, "RNA"), c(a = "GUU", b = "AC"))
  expect_identical(seq_turn(c(x = 12L)), c(x = "21"))
  expect_identical(seq_turn(c(a = 1.5, b = NA)), c(a = "5.1", b = NA))
  expect_identical(seq_turn(c(t = TRUE)), c(t = "EAYA"))
  # The class's own method converts: a Date becomes its ISO text.
  expect_identical(seq_turn(structure(c(d = 18262), class = "Date")), c(d = "10-10-0202"))
  expect_identical(seq_turn(character(0)), character(0))
})

test_that("seq_turn() converts with base R's as.character(), whatever is attached", {
  # A masking `as.character` is what Rcpp would call if the routine
  # converted `x` itself.
  assign("as.character", function(x, ...) "GGGG", envir = globalenv())
  on.exit(rm("as.character", envir = globalenv()), add = TRUE)
  attach(list(as.character = function(x, ...) "GGGG"), name = "seqturn_mask",
         warn.conflicts = FALSE)
  on.exit(detach("seqturn_mask"), add = TRUE)

  expect_identical(seq_turn(1:3), c("1", "2", "3"))
  expect_identical(seq_turn(c(a = 12L), "RNA"), c(a = "21"))
  expect_identical(seq_turn(factor(c("AAC", "GT"))), c("GTT", "AC"))
})

test_that("seq_turn() uses S3 methods of as.character() and checks what they return", {
  x <- structure(1:2, class = "seqturn_test_class")
  assign("as.character.seqturn_test_class", function(x, ...) c("AAC", "GGT"),
         envir = globalenv())
  on.exit(rm("as.character.seqturn_test_class", envir = globalenv()), add = TRUE)
  expect_identical(seq_turn(x), c("GTT", "ACC"))

  assign("as.character.seqturn_test_class", function(x, ...) list("AAC"),
         envir = globalenv())
  expect_error(seq_turn(x),
               "`as.character()` must turn `x` into a character vector, not a list.",
               fixed = TRUE)
})

test_that("seq_turn() accepts only \"DNA\" or \"RNA\" as `type`", {
  s4 <- methods::getClass("numeric")
  cases <- list(
    list("rna", "\"rna\""),
    list("dna", "\"dna\""),
    list("RNA ", "\"RNA \""),
    list("", "\"\""),
    list("a\"b\n", "\"a\\\"b\\n\""),
    list(NA_character_, "NA"),
    list(NA, "NA"),
    list(NA_real_, "NA"),
    list(NaN, "NaN"),
    list(1, "the number 1"),
    list(2.5, "the number 2.5"),
    list(-3L, "the number -3"),
    list(TRUE, "TRUE"),
    list(FALSE, "FALSE"),
    list(1i, "the complex number 0+1i"),
    list(as.raw(0x41), "the byte 0x41"),
    list(c("DNA", "RNA"), "a character vector of length 2"),
    list(1:3, "an integer vector of length 3"),
    list(character(0), "an empty character vector"),
    list(integer(0), "an empty integer vector"),
    list(NULL, "NULL"),
    list(list("DNA"), "a list"),
    list(list(), "an empty list"),
    list(factor("DNA"), "a factor"),
    list(noquote("DNA"), "a <noquote> object"),
    list(structure(0, class = "Date"), "a <Date> object"),
    list(data.frame(type = "DNA"), "a data frame"),
    list(sum, "a function"),
    list(function() "DNA", "a function"),
    list(globalenv(), "an environment"),
    list(quote(DNA), "a symbol"),
    list(quote(f(DNA)), "a call"),
    list(expression(DNA), "an expression vector"),
    list(s4, "a <classRepresentation> object")
  )
  for (case in cases) {
    expect_error(seq_turn("ACGT", type = case[[1]]),
                 paste0("`type` must be \"DNA\" or \"RNA\", not ", case[[2]], "."),
                 fixed = TRUE, info = case[[2]])
  }
  expect_identical(seq_turn("A", type = "DNA"), "T")
  expect_identical(seq_turn("A", type = "RNA"), "U")
  # The same answer whether the common call's short cut is taken or not.
  expect_identical(seq_turn(c("AAC", NA, "")), seq_turn(c("AAC", NA, ""), "DNA"))
})

test_that("seq_turn() rejects `x` that is not an atomic vector or factor, naming its class", {
  # A Biostrings DNAStringSet names its class and package this way; the
  # check reads only the class attribute.
  dna_set <- methods::getClass("numeric")
  attr(dna_set, "class") <- structure("DNAStringSet", package = "Biostrings")
  cases <- list(
    list(NULL, "NULL."),
    list(list("ACGT"), "a list."),
    list(list(), "an empty list."),
    list(data.frame(x = "ACGT"), "a data frame."),
    list(structure(data.frame(x = "ACGT"), class = c("tbl_df", "tbl", "data.frame")),
         "a <tbl_df> data frame."),
    list(as.POSIXlt("2020-01-01", tz = "UTC"), "a <POSIXlt> object."),
    list(y ~ x, "a <formula> object."),
    list(function(x) x, "a function."),
    list(sum, "a function."),
    list(new.env(), "an environment."),
    list(quote(ACGT), "a symbol."),
    list(quote(f(ACGT)), "a call."),
    list(expression(ACGT), "an expression vector."),
    list(pairlist(a = "ACGT"), "a pairlist."),
    list(new("externalptr"), "a pointer."),
    list(methods::getClass("numeric"), paste(
      "a <classRepresentation> object.",
      "If it holds sequences, convert it with `as.character(x)` first.")),
    list(dna_set, paste(
      "a <DNAStringSet> object.",
      "Convert it with `as.character(x)` first, or use `Biostrings::reverseComplement()`",
      "to keep its class."))
  )
  for (case in cases) {
    expect_error(
      seq_turn(case[[1]]),
      paste0("`x` must be an atomic vector or a factor, not ", case[[2]]),
      fixed = TRUE, info = case[[2]]
    )
  }
  # `type` is checked first
  expect_error(seq_turn(NULL, "rna"), "`type` must be \"DNA\" or \"RNA\", not \"rna\".",
               fixed = TRUE)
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
    # Unnamed and without `type`: the common call's short cut.
    expect_same_bytes(seq_turn(unname(x)), reference_turn(x, "DNA"))
  }
})

test_that("seq_turn()'s errors are seqturn_error conditions of its call, with the remedy", {
  dna_set <- methods::getClass("numeric")
  attr(dna_set, "class") <- structure("DNAStringSet", package = "Biostrings")
  not_x <- "`x` must be an atomic vector or a factor, not "
  cases <- list(
    list(data.frame(s = "A"), "a data frame. Pass the column that holds the sequences, such as `x$s`."),
    list(data.frame(id = c("r1", "r2"), seq = c("GATTACA", "AC")),
         "a data frame. Pass the column that holds the sequences, such as `x$seq`."),
    list(data.frame(n = 1, id = "r1", f = factor("acgtn"), seq = "A"),
         "a data frame. Pass the column that holds the sequences, such as `x$f`."),
    list(data.frame(n = 1, id = "r1", note = "long read"),
         "a data frame. Pass the column that holds the sequences, such as `x$id`."),
    list(data.frame(n = 1), "a data frame. Pass the column that holds the sequences, such as `x$n`."),
    list(data.frame(n = 1, `my seq` = "A", check.names = FALSE),
         "a data frame. Pass the column that holds the sequences, such as `x[[2]]`."),
    list(data.frame(`TRUE` = "A", check.names = FALSE),
         "a data frame. Pass the column that holds the sequences, such as `x[[1]]`."),
    list(structure(data.frame(reads = "A"), class = c("tbl_df", "tbl", "data.frame")),
         "a <tbl_df> data frame. Pass the column that holds the sequences, such as `x$reads`."),
    list(data.frame(), "a data frame."),
    list(list("ACGT", c(b = "GG")), "a list. Make it one character vector with `unlist(x)` first."),
    list(list("ACGT", 1), "a list."),
    list(list(), "an empty list."),
    list(NULL, "NULL."),
    list(dna_set, paste(
      "a <DNAStringSet> object.",
      "Convert it with `as.character(x)` first, or use `Biostrings::reverseComplement()`",
      "to keep its class."))
  )
  # As a user's script calls it: the value in a variable of its own function.
  turn <- function(reads) tryCatch(seq_turn(reads), seqturn_error = identity)
  for (case in cases) {
    err <- turn(case[[1]])
    expect_identical(class(err), c("seqturn_error", "error", "condition"))
    expect_identical(conditionMessage(err), paste0(not_x, case[[2]]), info = case[[2]])
    expect_identical(conditionCall(err), quote(seq_turn(reads)), info = case[[2]])
  }
  err <- tryCatch(seq_turn("ACGT", type = "rna"), error = identity)
  expect_identical(class(err), c("seqturn_error", "error", "condition"))
  expect_identical(conditionMessage(err), "`type` must be \"DNA\" or \"RNA\", not \"rna\".")
  expect_identical(conditionCall(err), quote(seq_turn("ACGT", type = "rna")))
  # What R prints names the call.
  printed <- try(seq_turn(data.frame(s = "A")), silent = TRUE)
  expect_match(printed, "^Error in seq_turn\\(data.frame\\(s = \"A\"\\)\\) : ")
})
