# Reverse complement the example sequences that ship with seqturn.
library(seqturn)

read_fasta <- function(path) {
  lines <- readLines(path)
  starts <- grep("^>", lines)
  ends <- c(starts[-1] - 1L, length(lines))
  seqs <- vapply(seq_along(starts), function(i) {
    paste(lines[seq_len(ends[i] - starts[i]) + starts[i]], collapse = "")
  }, "")
  names(seqs) <- sub("^>(\\S+).*", "\\1", lines[starts])
  seqs
}

show_turned <- function(file, type) {
  seqs <- read_fasta(system.file("extdata", file, package = "seqturn"))
  turned <- seq_turn(seqs, type = type)
  cat(sprintf("\n%s (%s mode)\n", file, type))
  width <- max(nchar(seqs))
  cat(sprintf("  %-12s %-*s  ->  %s\n", names(seqs), width, seqs, turned), sep = "")
}

show_turned("dna.fa", "DNA")
show_turned("rna.fa", "RNA")
