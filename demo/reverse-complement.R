# Reverse complement the example sequences and reads that ship with seqturn.
library(seqturn)

# The FASTA and FASTQ readers of the README and of help("seq_turn"), from
# the package.
source(system.file("recipes", "read_fasta.R", package = "seqturn"))
source(system.file("recipes", "read_fastq.R", package = "seqturn"))

show_turned <- function(file, type) {
  seqs <- read_fasta(system.file("extdata", file, package = "seqturn"))
  turned <- seq_turn(seqs, type = type)
  cat(sprintf("\n%s (%s mode)\n", file, type))
  width <- max(nchar(seqs))
  cat(sprintf("  %-12s %-*s  ->  %s\n", names(seqs), width, seqs, turned), sep = "")
}

show_turned("dna.fa", "DNA")
show_turned("rna.fa", "RNA")

# Reads from a gzipped FASTQ file: each sequence turned, its quality string
# reversed, so that each quality stays with its base.
reads <- read_fastq(system.file("extdata", "reads.fq.gz", package = "seqturn"))
turned <- turn_reads(reads)
cat("\nreads.fq.gz (sequence and quality, then turned)\n")
width <- max(nchar(reads$seq))
cat(sprintf("  %-6s %-*s  ->  %s\n         %-*s      %s\n", reads$name, width, reads$seq, turned$seq,
            width, reads$qual, turned$qual), sep = "")
