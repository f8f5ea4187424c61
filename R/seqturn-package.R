#' seqturn: fast reverse complement of nucleotide sequences and files
#'
#' seqturn returns the reverse complement of DNA and RNA sequences, and
#' reads, writes and turns FASTA and FASTQ files, plain or gzip, of any
#' size.
#'
#' - [seq_turn()] turns each element of a character vector.
#' - [turn_fasta()] and [turn_fastq()] turn a whole file into another,
#'   a block of records at a time, keeping each header line as it is.
#' - [read_fasta()] and [read_fastq()] read a file into a data frame;
#'   [read_fasta_chunked()] and [read_fastq_chunked()] pass it to a function
#'   a chunk of records at a time.
#' - [write_fasta()] and [write_fastq()] write a data frame as a file.
#'
#' @keywords internal
#' @useDynLib seqturn, .registration = TRUE
#' @importFrom Rcpp sourceCpp
"_PACKAGE"
