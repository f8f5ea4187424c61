# The native routine called directly (seq_turn_impl()), without the checks
# seq_turn() makes in R first: its results, conversions, errors and
# registration.

test_that("sequences are reverse complemented in both modes", {
  cases <- list(
    list("ACGT", "DNA", "ACGT"),
    list("AAAC", "DNA", "GTTT"),
    list("AcGt", "DNA", "aCgT"),
    list("ACGTN-", "DNA", "-NACGT"),
    list("AU", "DNA", "AT"),
    list("AUGC", "RNA", "GCAU"),
    list("AT", "RNA", "AU"),
    list("A", "rna", "T"),
    list("X-1.*", "DNA", "*.1-X"),
    list("ABCDGHKMNRSTUVWY", "DNA", "RWBAASYNKMDCHGVT"),
    list("abcdghkmnrstuvwy", "RNA", "rwbaasynkmdchgvu"),
    list("EFIJLOPQXZ", "DNA", "ZXQPOLJIFE"),
    list("G", "DNA", "C")
  )
  for (case in cases) {
    expect_identical(turn_impl(case[[1]], case[[2]]), case[[3]], info = case[[1]])
  }
})

test_that("only the exact text \"RNA\" selects RNA mode", {
  modes <- list("RNA", "DNA", "rna", "Rna", "RNA ", " RNA", "", "RNAX", NA_character_)
  rna <- c(TRUE, rep(FALSE, 8))
  for (i in seq_along(modes)) {
    expect_identical(turn_impl("AaTt", modes[[i]]),
                     if (rna[i]) "aAuU" else "aAtT", info = modes[[i]])
  }
})

test_that("results follow the mode of each call, however the mode changes", {
  for (type in c("DNA", "RNA", "DNA", "dna", "DNA", "RNA", "RNA", "x", "RNA")) {
    expected <- if (type == "RNA") "UUGCAU" else "TTGCAT"
    expect_identical(turn_impl("ATGCAA", type), expected, info = type)
  }
})

test_that("NA and empty strings keep their positions", {
  # Compared byte for byte and by is.na(): testthat's comparison can take
  # the string "NA" for NA.
  x <- c(NA, "", "ACG", NA, "", "T", NA)
  expect_same_bytes(turn_impl(x, "DNA"), c(NA, "", "CGT", NA, "", "A", NA))
  expect_identical(is.na(turn_impl(x, "DNA")), is.na(x))
  expect_identical(turn_impl(character(0), "RNA"), character(0))
  expect_true(is.na(turn_impl(NA_character_, "RNA")))
})

test_that("every byte value maps as the reference does", {
  all_bytes <- rawToChar(as.raw(1:255))
  for (type in c("DNA", "RNA")) {
    expect_same_bytes(turn_impl(all_bytes, type), reference_turn(all_bytes, type))
    singles <- vapply(1:255, function(b) rawToChar(as.raw(b)), "")
    expect_same_bytes(turn_impl(singles, type), reference_turn(singles, type))
  }
})

test_that("marked strings are reversed byte by byte into native encoding", {
  utf8 <- "ACG\u00e9T\u4e2d"
  latin1 <- iconv("caf\u00e9", "UTF-8", "latin1")
  bytes <- rawToChar(as.raw(c(0x41, 0xff, 0x43)))
  Encoding(bytes) <- "bytes"
  x <- c(utf8, latin1, bytes)
  expect_identical(Encoding(x), c("UTF-8", "latin1", "bytes"))
  out <- turn_impl(x, "DNA")
  expect_same_bytes(out, reference_turn(x, "DNA"))
  expect_identical(charToRaw(out[1]),
                   as.raw(c(0xad, 0xb8, 0xe4, 0x41, 0xa9, 0xc3, 0x43, 0x47, 0x54)))
})

test_that("numbers, factors and symbols are converted with as.character", {
  inputs <- list(
    1:3, c(1.5, NaN, Inf, -Inf, NA), c(TRUE, FALSE, NA), 1+2i,
    factor(c("AAC", "GT", "AAC")),
    matrix(c("AC", "GT", "TT", "A"), 2)
  )
  for (x in inputs) {
    expect_same_bytes(turn_impl(x, "DNA"), reference_turn(as.character(x), "DNA"))
  }
  expect_identical(turn_impl(1:3, "DNA"), c("1", "2", "3"))
  expect_identical(turn_impl(factor(c("AAC", "GT")), "DNA"), c("GTT", "AC"))
  expect_identical(turn_impl(quote(ACCA), "DNA"), "TGGT")
})

test_that("a raw vector is converted with as.character(), as any atomic vector", {
  routine <- seqturn:::`_seqturn_seq_turn_impl`
  expect_identical(.Call(routine, as.raw(c(10, 171)), "DNA"), c("t0", "vt"))
  expect_identical(.Call(routine, as.raw(200), "ACGT"), "8g")
  expect_identical(.Call(routine, as.raw(c(0xa0, 0x0c)), "RNA"), c("0u", "g0"))
  # Its names and attributes do not reach the result, nor does it change.
  x <- structure(charToRaw("AACG"), names = letters[1:4], extra = 1)
  before <- x
  expect_identical(turn_impl(x, "DNA"), c("14", "14", "34", "74"))
  expect_identical(x, before)
  expect_identical(turn_impl(raw(0), "DNA"), character(0))
})

test_that("the result has no attributes and the input is left alone", {
  x <- c(a = "AAC", b = "GT")
  attr(x, "extra") <- 1
  before <- x
  out <- turn_impl(x, "DNA")
  expect_identical(out, c("GTT", "AC"))
  expect_null(attributes(out))
  expect_identical(x, before)
  m <- matrix(c("A", "C", "G", "T"), 2)
  expect_null(attributes(turn_impl(m, "DNA")))
})

test_that("argument errors are R errors with the exact messages and classes", {
  cases <- list(
    list("A", 1, "Expecting a single string value: [type=double; extent=1]."),
    list("A", c("DNA", "RNA"), "Expecting a single string value: [type=character; extent=2]."),
    list("A", NULL, "Expecting a single string value: [type=NULL; extent=0]."),
    list("A", character(0), "Expecting a single string value: [type=character; extent=0]."),
    list(NULL, "DNA", "Not compatible with STRSXP: [type=NULL]."),
    list(list("A"), "DNA", "Not compatible with STRSXP: [type=list]."),
    # type is converted first, so its error wins
    list(NULL, 1, "Expecting a single string value: [type=double; extent=1].")
  )
  for (case in cases) {
    err <- tryCatch(turn_impl(case[[1]], case[[2]]), error = identity)
    expect_identical(conditionMessage(err), case[[3]])
    expect_identical(class(err), c("Rcpp::not_compatible", "C++Error", "error", "condition"))
    expect_named(unclass(err), c("message", "call", "cppstack"))
  }
  expect_identical(turn_impl("GAT", "DNA"), "ATC")
})

test_that("an R error raised while converting passes through unchanged", {
  x <- structure(1:2, class = "seqturn_test_class")
  # as.character is evaluated in the global environment, so S3 methods
  # registered there are seen. The registration is undone on exit, so no
  # later test sees the method.
  registerS3method("as.character", "seqturn_test_class",
                   function(x, ...) stop("conversion refused"))
  on.exit(rm(list = "as.character.seqturn_test_class",
             envir = get(".__S3MethodsTable__.", envir = baseenv())))
  err <- tryCatch(turn_impl(x, "DNA"), error = identity)
  expect_identical(conditionMessage(err), "conversion refused")
  expect_false(inherits(err, "C++Error"))
  expect_identical(turn_impl("GAT", "DNA"), "ATC")
})

test_that("exactly one routine is registered and dynamic lookup is off", {
  routines <- getDLLRegisteredRoutines("seqturn")
  expect_identical(names(routines$.Call), "_seqturn_seq_turn_impl")
  expect_identical(routines$.Call[[1]]$numParameters, 2L)
  for (kind in c(".C", ".Fortran", ".External")) expect_length(routines[[kind]], 0)
  expect_false(getLoadedDLLs()[["seqturn"]][["dynamicLookup"]])
})

test_that("random input agrees with the reference", {
  for (seed in 1:40) {
    expect_true(fuzz_check(seed), label = fuzz_repro(seed))
  }
})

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
  # Off again even if a call fails, or the rest of the suite would crawl.
  on.exit(gctorture(FALSE))
  gctorture(TRUE)
  results <- lapply(inputs, function(i) turn_impl(i[[1]], i[[2]]))
  bytes <- as.raw(c(0:255, 65:84))
  bytes_turned <- turn_impl(bytes, "RNA")
  failure <- tryCatch(turn_impl(NULL, "DNA"), error = identity)
  gctorture(FALSE)
  expect_identical(bytes_turned, reference_turn(as.character(bytes), "RNA"))
  for (i in seq_along(inputs)) {
    expect_same_bytes(results[[i]], reference_turn(inputs[[i]][[1]], inputs[[i]][[2]]))
  }
  expect_identical(conditionMessage(failure), "Not compatible with STRSXP: [type=NULL].")
})
