#' Reverse complement of nucleotide sequences
#'
#' Reverses each string byte by byte and replaces every IUPAC nucleotide
#' letter by its complement, keeping its case.
#'
#' | Letter | Complement | Letter | Complement |
#' |---|---|---|---|
#' | `A` | `T` (DNA) or `U` (RNA) | `K` | `M` |
#' | `T`, `U` | `A` | `M` | `K` |
#' | `G` | `C` | `B` | `V` |
#' | `C` | `G` | `V` | `B` |
#' | `R` | `Y` | `D` | `H` |
#' | `Y` | `R` | `H` | `D` |
#' | `S`, `W`, `N` | themselves | | |
#'
#' Lower-case letters map to the lower-case complement. Every other byte
#' (digits, `-`, `.`, `*`, white space, other letters, non-ASCII bytes) keeps
#' its value and only changes place. Strings are handled as bytes, so a
#' multi-byte UTF-8 character comes out with its bytes reversed; results are
#' marked with the native encoding.
#'
#' @param x A character vector of sequences. Other atomic vectors and
#'   factors are converted with base R's [as.character()] first, so the
#'   method for their class applies (a factor gives its levels) while an
#'   `as.character()` defined in the global environment or an attached one
#'   plays no part.
#' @param type `"DNA"` (the default) or `"RNA"`: whether `A` pairs with `T`
#'   or with `U`. Both modes turn `T` and `U` into `A`.
#' @return A character vector as long as `x`, with the names of `x` and no
#'   other attributes. `NA` stays `NA` and `""` stays `""`.
#' @export
#' @examples
#' seq_turn(c("ACGTN-", "AcGt", NA, ""))
#' seq_turn("AUGGCU", type = "RNA")
#' seq_turn(c(primer1 = "GATTACA", primer2 = "RYKMBVDH"))
#' seq_turn(factor(c(a = "AAC", b = "GT")))
seq_turn <- function(x, type = "DNA") {
  if (missing(type)) {
    # Primer design makes many calls on one short string, so the common call
    # costs three cheap tests; "DNA" is passed as a constant to leave the
    # default unevaluated. names() rather than attributes(), which would
    # allocate a list for every named vector.
    if (is.character(x) && is.null(names(x))) {
      return(.Call(`_seqturn_seq_turn_impl`, x, "DNA"))
    }
    type <- "DNA"
  } else if (!(is.character(type) && !is.object(type) && length(type) == 1L &&
               !is.na(type) && (type == "DNA" || type == "RNA"))) {
    # Classed strings are refused: their methods for length(), is.na() or
    # `==` could pass a value the routine reads differently.
    stop("`type` must be \"DNA\" or \"RNA\", not ", describe_value(type), ".",
         call. = FALSE)
  }
  if (!is.character(x) && (!is.atomic(x) || is.null(x))) {
    stop("`x` must be an atomic vector or a factor, not ", describe_value(x), ".",
         call. = FALSE)
  }
  nm <- names(x)
  if (!is.character(x)) {
    # Converted here, not by the routine, which would call whatever
    # `as.character` the global environment sees.
    x <- base::as.character(x)
    if (!is.character(x)) {
      stop("`as.character()` must turn `x` into a character vector, not ",
           describe_value(x), ".", call. = FALSE)
    }
  }
  out <- .Call(`_seqturn_seq_turn_impl`, x, type)
  if (!is.null(nm)) names(out) <- nm
  out
}

# How an error message names a value that was given: the value itself when
# it is a single string, number or logical, otherwise what kind of object it
# is. Objects are named by class before any length or value is looked at, so
# no method of theirs runs.
describe_value <- function(x) {
  if (is.null(x)) return("NULL")
  if (isS4(x)) return("an S4 object")
  if (is.factor(x)) return("a factor")
  if (is.data.frame(x)) return("a data frame")
  if (is.object(x)) return(paste0("a <", class(x)[[1L]], "> object"))
  type <- typeof(x)
  if (is.atomic(x)) {
    n <- length(x)
    if (n == 0L) return(paste("an empty", type, "vector"))
    if (n > 1L) return(paste(article(type), type, "vector of length", n))
    if (is.na(x) && !is.nan(x)) return("NA")
    return(switch(type,
      character = encodeString(x, quote = "\""),
      logical = if (x) "TRUE" else "FALSE",
      integer = ,
      double = if (is.nan(x)) "NaN" else paste("the number", format(x)),
      complex = paste("the complex number", format(x)),
      raw = paste0("the byte 0x", format(x))
    ))
  }
  switch(type,
    list = if (length(x)) "a list" else "an empty list",
    closure = ,
    builtin = ,
    special = "a function",
    environment = "an environment",
    symbol = "a symbol",
    language = "a call",
    expression = "an expression vector",
    pairlist = "a pairlist",
    externalptr = "a pointer",
    weakref = "a weak reference",
    paste0("an object of type '", type, "'")
  )
}

article <- function(word) if (substr(word, 1L, 1L) %in% c("a", "e", "i", "o", "u")) "an" else "a"
