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
#' @param x A character vector of sequences. Other atomic vectors, such as
#'   numbers, and factors are converted with [as.character()] first: each
#'   element of a factor gives its own label, and a classed vector, such as
#'   a `Date`, is converted by its class's own `as.character()` method.
#'   Anything else, such as a list, a data frame or a Biostrings
#'   `DNAStringSet`, is refused with an error that names its class and,
#'   where it is plain, what to pass instead: a column of the data frame,
#'   `unlist(x)` for a list of strings, `as.character(x)` for a
#'   `DNAStringSet`.
#' @param type `"DNA"` (the default) or `"RNA"`: whether `A` pairs with `T`
#'   or with `U`. Both modes turn `T` and `U` into `A`.
#' @return A character vector as long as `x`, with the names of `x` and no
#'   other attributes. `NA` stays `NA` and `""` stays `""`.
#'
#'   An `x` or `type` that is refused stops the call with an error of class
#'   `seqturn_error` (then `error`, `condition`) whose call is the call of
#'   `seq_turn()`, so that `tryCatch(..., seqturn_error = )` can catch it.
#' @seealso [chartr()], which replaces letters without reversing;
#'   `Biostrings::reverseComplement()` for the sequence classes of the
#'   Biostrings package.
#' @export
#' @examples
#' seq_turn(c("ACGTN-", "AcGt", NA, ""))
#' seq_turn("AUGGCU", type = "RNA")
#' seq_turn(c(primer1 = "GATTACA", primer2 = "RYKMBVDH"))
#' seq_turn(factor(c(a = "AAC", b = "GT")))
#'
#' # Sequences from a file; turn_fasta() and turn_fastq() turn whole files.
#' seqs <- read_fasta(system.file("extdata", "dna.fa", package = "seqturn"))
#' seq_turn(seqs$seq)
seq_turn <- function(x, type = "DNA") {
  if (missing(type)) {
    # The common call, an unnamed character vector and the default `type`,
    # goes straight to the routine after three cheap tests: primer design
    # makes many calls on one short string each. The default is left
    # unevaluated. names() is asked rather than attributes(), which would
    # make a list for every named vector.
    if (is.character(x) && is.null(names(x))) {
      # turn_engine()'s body, written out: a call to it costs 12% of this one.
      out <- .Call(`_seqturn_seq_turn_impl`, x, "DNA")
      if (is.null(out)) engine_out_of_memory()
      return(out)
    }
    type <- "DNA"
  } else if (!(is.character(type) && !is.object(type) && length(type) == 1L &&
               !is.na(type) && (type == "DNA" || type == "RNA"))) {
    # Classed strings are refused: their methods for length(), is.na() or
    # `==` could pass a value the routine reads differently.
    stop_from_caller("`type` must be \"DNA\" or \"RNA\", not ", describe_value(type), ".")
  }
  # is.null() too: before R 4.4.0, is.atomic(NULL) is TRUE.
  if (!is.character(x) && (!is.atomic(x) || is.null(x))) {
    stop_from_caller("`x` must be an atomic vector or a factor, not ", describe_value(x), ".",
                     remedy(x))
  }
  nm <- names(x)
  if (!is.character(x)) {
    # Converted here, not by the routine, which would call whatever
    # `as.character` the global environment sees.
    x <- base::as.character(x)
    if (!is.character(x)) {
      stop_from_caller("`as.character()` must turn `x` into a character vector, not ",
                       describe_value(x), ".")
    }
  }
  out <- turn_engine(x, type)
  if (!is.null(nm)) names(out) <- nm
  out
}

# The native routine on a character vector `x` in mode `type`, for every
# caller in the package.
turn_engine <- function(x, type) {
  out <- .Call(`_seqturn_seq_turn_impl`, x, type)
  if (is.null(out)) engine_out_of_memory()
  out
}

# The routine returns NULL only when R could not give it the little memory
# it needs before it starts (turn_under_protection() in src/seq_turn.cpp).
# The error names the package's function the user called.
engine_out_of_memory <- function() {
  stop_file("R ran out of memory before the call could start.")
}
