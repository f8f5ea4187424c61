#' seqturn: fast reverse complement of nucleotide sequences
#'
#' The package has one function, [seq_turn()], which returns the reverse
#' complement of every element of a character vector of DNA or RNA
#' sequences.
#'
#' @keywords internal
#' @useDynLib seqturn, .registration = TRUE
#' @importFrom Rcpp sourceCpp
"_PACKAGE"
