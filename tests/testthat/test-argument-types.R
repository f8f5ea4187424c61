# Values of every R type, given as either argument to the routine and to
# seq_turn(): each is turned or refused with a clear error.

# One value of each type, keyed by the name the tests report it by.
hostile_values <- function() {
  # The S4 object outlives its class, which is removed at once so that no
  # class is left behind in the global environment.
  setClass("seqturnTestS4", representation(x = "character"), where = globalenv())
  s4 <- new("seqturnTestS4", x = "A")
  removeClass("seqturnTestS4", where = globalenv())
  list(
    NULL = NULL,
    logical = c(TRUE, NA),
    integer = c(-1L, NA, 7L),
    double = c(0.5, NaN, Inf, -Inf, NA, 1e300),
    complex = c(1i, NA),
    raw = as.raw(c(0x00, 0x41)),
    character = c(s = "ACGT"),
    factor = factor(c("AC", NA, "GT")),
    matrix = matrix(c("A", "C", "G", "T"), 2),
    list = list("ACGT"),
    expression = expression(ACGT),
    environment = globalenv(),
    closure = function(x) x,
    builtin = sum,
    special = `if`,
    symbol = quote(ACGT),
    call = quote(f(ACGT)),
    S4 = s4,
    externalptr = getNativeSymbolInfo("_seqturn_seq_turn_impl", "seqturn")$address
  )
}

convertible <- c("logical", "integer", "double", "complex", "raw",
                 "character", "factor", "matrix")

test_that("every type of `seqs` converts or fails with a clear error", {
  values <- hostile_values()
  for (name in names(values)) {
    value <- values[[name]]
    if (name %in% convertible) {
      expect_same_bytes(turn_impl(value, "DNA"), reference_turn(as.character(value), "DNA"))
    } else if (name == "symbol") {
      expect_identical(turn_impl(value, "DNA"), "ACGT")
    } else {
      expect_error(turn_impl(value, "DNA"),
                   sprintf("Not compatible with STRSXP: [type=%s].", typeof(value)),
                   fixed = TRUE, class = "Rcpp::not_compatible")
    }
    expect_identical(turn_impl("AAC", "DNA"), "GTT", info = name)
  }
})

test_that("every type of `type` other than a single string fails clearly", {
  values <- hostile_values()
  for (name in names(values)) {
    value <- values[[name]]
    if (name == "character") next
    expect_error(turn_impl("ACGT", value),
                 sprintf("Expecting a single string value: [type=%s; extent=%d].",
                         typeof(value), length(value)),
                 fixed = TRUE, class = "Rcpp::not_compatible")
    expect_identical(turn_impl("AAC", "RNA"), "GUU", info = name)
  }
  expect_identical(turn_impl("A", c(s = "RNA")), "U")
})

test_that("seq_turn() never passes hostile `x` or `type` to the routine unchecked", {
  values <- hostile_values()
  # How the error messages name each value.
  described <- c(
    NULL = "NULL", logical = "a logical vector of length 2",
    integer = "an integer vector of length 3", double = "a double vector of length 6",
    complex = "a complex vector of length 2", raw = "a raw vector of length 2",
    character = "\"ACGT\"", factor = "a factor", matrix = "a character vector of length 4",
    list = "a list", expression = "an expression vector", environment = "an environment",
    closure = "a function", builtin = "a function", special = "a function",
    symbol = "a symbol", call = "a call", S4 = "a <seqturnTestS4> object",
    externalptr = "a <NativeSymbol> object"
  )
  expect_setequal(names(described), names(values))
  # What seq_turn() adds to the description for the kinds that have a remedy.
  remedy <- c(
    list = " Make it one character vector with `unlist(x)` first.",
    S4 = " If it holds sequences, convert it with `as.character(x)` first."
  )
  turn <- function(value) tryCatch(seq_turn(value), error = identity)
  turn_type <- function(value) tryCatch(seq_turn("A", value), error = identity)
  for (name in names(values)) {
    value <- values[[name]]
    if (name %in% convertible) {
      out <- seq_turn(value)
      expect_identical(names(out), names(value), info = name)
      expect_same_bytes(unname(out), reference_turn(base::as.character(value)))
    } else {
      expect_seqturn_error(turn(value),
                           paste0("`x` must be an atomic vector or a factor, not ", described[[name]],
                                  ".", if (name %in% names(remedy)) remedy[[name]]),
                           quote(seq_turn(value)), name)
    }
    expect_seqturn_error(turn_type(value),
                         paste0("`type` must be \"DNA\" or \"RNA\", not ", described[[name]], "."),
                         quote(seq_turn("A", value)), name)
  }
})
