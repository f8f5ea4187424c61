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
#' @param x A character vector of sequences. Other atomic vectors and factors
#'   are converted with [as.character()] first.
#' @param type `"DNA"` (the default) or `"RNA"`: whether `A` pairs with `T`
#'   or with `U`. Both modes turn `T` and `U` into `A`.
#' @return A character vector as long as `x`, with the names of `x` and no
#'   other attributes. `NA` stays `NA` and `""` stays `""`.
#' @export
#' @examples
#' seq_turn(c("ACGTN-", "AcGt", NA, ""))
#' seq_turn("AUGGCU", type = "RNA")
#' seq_turn(c(primer1 = "GATTACA", primer2 = "RYKMBVDH"))
seq_turn <- function(x, type = "DNA") {
  # Primer design makes many tiny calls, so the checks are ordered to cost
  # as few primitive calls as possible on the common path.
  if (!missing(type) &&
    !(is.character(type) && length(type) == 1L && !is.na(type) &&
      (type == "DNA" || type == "RNA"))) {
    stop("`type` must be \"DNA\" or \"RNA\".", call. = FALSE)
  }
  if (!is.character(x) && (!is.atomic(x) || is.null(x))) {
    stop(
      "`x` must be a character vector, another atomic vector or a factor, not ",
      if (is.null(x)) "NULL" else paste0("an object of type '", typeof(x), "'"),
      ".",
      call. = FALSE
    )
  }
  out <- .Call(`_seqturn_seq_turn_impl`, x, type)
  nm <- names(x)
  if (!is.null(nm)) names(out) <- nm
  out
}
