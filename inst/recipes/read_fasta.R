# Reads a FASTA file into a named character vector, one sequence a record:
# a line starting with ">" begins a record and names it by its first word,
# and the lines after it, up to the next such line, are joined into its
# sequence. Windows line ends and a missing last line end are fine; an
# empty file gives character(0).
read_fasta <- function(path) {
  text <- readChar(path, file.size(path), useBytes = TRUE)
  if (!length(text)) return(character(0))
  # As bytes, so that the positions below count bytes in any encoding.
  Encoding(text) <- "bytes"
  text <- gsub("\r", "", text, fixed = TRUE)
  # Each header line: a ">" at the start of the file or of a line, up to the
  # end of that line.
  at <- gregexpr("(?<![^\n])>[^\n]*", text, perl = TRUE)[[1L]]
  if (at[1L] < 0L) return(character(0))
  end <- at + attr(at, "match.length")
  seqs <- substring(text, end + 1L, c(at[-1L] - 2L, nchar(text, "bytes")))
  seqs <- gsub("\n", "", seqs, fixed = TRUE)
  headers <- substring(text, at + 1L, end - 1L)
  names(seqs) <- sub("^[[:space:]]*([^[:space:]]*).*", "\\1", headers, useBytes = TRUE)
  seqs
}
