# Reverse complement the example sequences that ship with seqturn.
library(seqturn)

# The FASTA reader of the README and of help("seq_turn"), from the package.
source(system.file("recipes", "read_fasta.R", package = "seqturn"))

show_turned <- function(file, type) {
  seqs <- read_fasta(system.file("extdata", file, package = "seqturn"))
  turned <- seq_turn(seqs, type = type)
  cat(sprintf("\n%s (%s mode)\n", file, type))
  width <- max(nchar(seqs))
  cat(sprintf("  %-12s %-*s  ->  %s\n", names(seqs), width, seqs, turned), sep = "")
}

show_turned("dna.fa", "DNA")
show_turned("rna.fa", "RNA")
