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

test_that("seq_turn() accepts only \"DNA\" or \"RNA\" as `type`, naming what it was given", {
  s4 <- methods::getClass("numeric")
  cases <- list(
    lower_case = list("rna", "\"rna\""),
    lower_case_dna = list("dna", "\"dna\""),
    trailing_space = list("RNA ", "\"RNA \""),
    empty_string = list("", "\"\""),
    escapes = list("a\"b\n", "\"a\\\"b\\n\""),
    na_string = list(NA_character_, "NA"),
    na_logical = list(NA, "NA"),
    na_real = list(NA_real_, "NA"),
    nan = list(NaN, "NaN"),
    number = list(1, "the number 1"),
    fraction = list(2.5, "the number 2.5"),
    integer = list(-3L, "the number -3"),
    true = list(TRUE, "TRUE"),
    false = list(FALSE, "FALSE"),
    complex = list(1i, "the complex number 0+1i"),
    byte = list(as.raw(0x41), "the byte 0x41"),
    both_modes = list(c("DNA", "RNA"), "a character vector of length 2"),
    integers = list(1:3, "an integer vector of length 3"),
    no_string = list(character(0), "an empty character vector"),
    no_integer = list(integer(0), "an empty integer vector"),
    NULL = list(NULL, "NULL"),
    list = list(list("DNA"), "a list"),
    empty_list = list(list(), "an empty list"),
    factor = list(factor("DNA"), "a factor"),
    noquote = list(noquote("DNA"), "a <noquote> object"),
    Date = list(structure(0, class = "Date"), "a <Date> object"),
    data_frame = list(data.frame(type = "DNA"), "a data frame"),
    builtin = list(sum, "a function"),
    closure = list(function() "DNA", "a function"),
    environment = list(globalenv(), "an environment"),
    symbol = list(quote(DNA), "a symbol"),
    call = list(quote(f(DNA)), "a call"),
    expression = list(expression(DNA), "an expression vector"),
    S4 = list(s4, "a <classRepresentation> object")
  )
  # As a user's script calls it: the value in a variable of its own function.
  turn <- function(type) tryCatch(seq_turn("ACGT", type = type), error = identity)
  for (name in names(cases)) {
    expect_seqturn_error(turn(cases[[name]][[1]]),
                         paste0("`type` must be \"DNA\" or \"RNA\", not ", cases[[name]][[2]], "."),
                         quote(seq_turn("ACGT", type = type)), name)
  }
  expect_identical(seq_turn("A", type = "DNA"), "T")
  expect_identical(seq_turn("A", type = "RNA"), "U")
  # The same answer whether the common call's short cut is taken or not.
  expect_identical(seq_turn(c("AAC", NA, "")), seq_turn(c("AAC", NA, ""), "DNA"))
  # What R prints names the call.
  printed <- try(seq_turn("ACGT", type = "rna"), silent = TRUE)
  expect_match(printed, "^Error in seq_turn\\(\"ACGT\", type = \"rna\"\\) : ")
})

test_that("seq_turn() refuses `x` that is not an atomic vector or factor, naming its class and the remedy", {
  # A Biostrings DNAStringSet names its class and package this way; the
  # check reads only the class attribute.
  dna_set <- methods::getClass("numeric")
  attr(dna_set, "class") <- structure("DNAStringSet", package = "Biostrings")
  column <- "Pass the column that holds the sequences, such as"
  cases <- list(
    NULL = list(NULL, "NULL."),
    list = list(list("ACGT"), "a list. Make it one character vector with `unlist(x)` first."),
    list_of_strings = list(list("ACGT", c(b = "GG")),
                           "a list. Make it one character vector with `unlist(x)` first."),
    list_not_of_strings = list(list("ACGT", 1), "a list."),
    empty_list = list(list(), "an empty list."),
    data_frame = list(data.frame(x = "ACGT"), paste("a data frame.", column, "`x$x`.")),
    one_column = list(data.frame(s = "A"), paste("a data frame.", column, "`x$s`.")),
    sequence_column = list(data.frame(id = c("r1", "r2"), seq = c("GATTACA", "AC")),
                           paste("a data frame.", column, "`x$seq`.")),
    factor_column = list(data.frame(n = 1, id = "r1", f = factor("acgtn"), seq = "A"),
                         paste("a data frame.", column, "`x$f`.")),
    text_column = list(data.frame(n = 1, id = "r1", note = "long read"),
                       paste("a data frame.", column, "`x$id`.")),
    number_column = list(data.frame(n = 1), paste("a data frame.", column, "`x$n`.")),
    unsyntactic_name = list(data.frame(n = 1, `my seq` = "A", check.names = FALSE),
                            paste("a data frame.", column, "`x[[2]]`.")),
    reserved_name = list(data.frame(`TRUE` = "A", check.names = FALSE),
                         paste("a data frame.", column, "`x[[1]]`.")),
    no_column = list(data.frame(), "a data frame."),
    tibble = list(structure(data.frame(x = "ACGT"), class = c("tbl_df", "tbl", "data.frame")),
                  paste("a <tbl_df> data frame.", column, "`x$x`.")),
    tibble_reads = list(structure(data.frame(reads = "A"), class = c("tbl_df", "tbl", "data.frame")),
                        paste("a <tbl_df> data frame.", column, "`x$reads`.")),
    POSIXlt = list(as.POSIXlt("2020-01-01", tz = "UTC"), "a <POSIXlt> object."),
    formula = list(y ~ x, "a <formula> object."),
    closure = list(function(x) x, "a function."),
    builtin = list(sum, "a function."),
    environment = list(new.env(), "an environment."),
    symbol = list(quote(ACGT), "a symbol."),
    call = list(quote(f(ACGT)), "a call."),
    expression = list(expression(ACGT), "an expression vector."),
    pairlist = list(pairlist(a = "ACGT"), "a pairlist."),
    pointer = list(new("externalptr"), "a pointer."),
    S4 = list(methods::getClass("numeric"), paste(
      "a <classRepresentation> object.",
      "If it holds sequences, convert it with `as.character(x)` first.")),
    DNAStringSet = list(dna_set, paste(
      "a <DNAStringSet> object.",
      "Convert it with `as.character(x)` first, or use `Biostrings::reverseComplement()`",
      "to keep its class."))
  )
  # As a user's script calls it: the value in a variable of its own function.
  turn <- function(reads) tryCatch(seq_turn(reads), error = identity)
  for (name in names(cases)) {
    expect_seqturn_error(turn(cases[[name]][[1]]),
                         paste0("`x` must be an atomic vector or a factor, not ", cases[[name]][[2]]),
                         quote(seq_turn(reads)), name)
  }
  # `type` is checked first
  expect_seqturn_error(tryCatch(seq_turn(NULL, "rna"), error = identity),
                       "`type` must be \"DNA\" or \"RNA\", not \"rna\".", quote(seq_turn(NULL, "rna")))
  # What R prints names the call.
  printed <- try(seq_turn(data.frame(s = "A")), silent = TRUE)
  expect_match(printed, "^Error in seq_turn\\(data.frame\\(s = \"A\"\\)\\) : ")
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
