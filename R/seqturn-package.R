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
#' @section Settings:
#' The file functions read their input a block at a time: 1 MiB for
#' [turn_fasta()] and [turn_fastq()], 16 MiB for the readers. The
#' environment variable `SEQTURN_BLOCK_SIZE`, a number of bytes from 1 to
#' 2^30, sets one block size for all of them. Smaller blocks take less
#' memory and more time; the result is the same at any size.
#'
#' The option `seqturn.workers` (else `mc.cores`, else 2) is the number of
#' worker processes [turn_fasta()] and [turn_fastq()] turn a file with, by
#' default: see "Workers" in [turn_fastq()].
#'
#' @keywords internal
#' @useDynLib seqturn, .registration = TRUE
#' @importFrom Rcpp sourceCpp
"_PACKAGE"
