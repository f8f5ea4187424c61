# Reverse complement the example sequences and reads that ship with seqturn.
library(seqturn)

show_turned <- function(file, type) {
  seqs <- read_fasta(system.file("extdata", file, package = "seqturn"))
  turned <- seq_turn(seqs$seq, type = type)
  cat(sprintf("\n%s (%s mode)\n", file, type))
  width <- max(nchar(seqs$seq))
  cat(sprintf("  %-12s %-*s  ->  %s\n", seqs$name, width, seqs$seq, turned), sep = "")
}

show_turned("dna.fa", "DNA")
show_turned("rna.fa", "RNA")

# Reads from a gzipped FASTQ file, turned file to file: each sequence
# turned, its quality string reversed, so that each quality stays with its
# base.
input <- system.file("extdata", "reads.fq.gz", package = "seqturn")
output <- tempfile(fileext = ".fq")
turn_fastq(input, output)
reads <- read_fastq(input)
turned <- read_fastq(output)
unlink(output)
cat("\nreads.fq.gz (sequence and quality, then turned)\n")
width <- max(nchar(reads$seq))
cat(sprintf("  %-6s %-*s  ->  %s\n         %-*s      %s\n", reads$name, width, reads$seq, turned$seq,
            width, reads$qual, turned$qual), sep = "")
