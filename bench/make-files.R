# Writes the files that bench/files.R times: gzipped FASTQ of 150 bp reads
# with Illumina-style headers and gzipped FASTA genomes wrapped at 60, each
# the same bytes on every run from the same seed. Run from the package root:
#
#   Rscript bench/make-files.R [small|full|all]
#
# "small" (the default) writes the quick files, "full" the 2 and 7.2 million
# reads and the 0.5 and 2.3 GB genomes too. FILES_DIR names the folder (default
# /var/tmp/seqturn-files), FILES_SEED the seed (default 28). A file already
# there with its size recorded beside it is kept, so a second run only adds
# what is missing. Needs pigz (Debian: apt-get install pigz), or gzip.

args <- commandArgs(TRUE)
which <- if (length(args)) args[[1L]] else "small"
if (!which %in% c("small", "full", "all")) {
  stop(sprintf("the argument must be small, full or all, not \"%s\"", which), call. = FALSE)
}
dir <- Sys.getenv("FILES_DIR", "/var/tmp/seqturn-files")
seed <- as.integer(Sys.getenv("FILES_SEED", "28"))
if (is.na(seed)) stop("FILES_SEED must be a whole number", call. = FALSE)
dir.create(dir, recursive = TRUE, showWarnings = FALSE)

# pigz on 4 threads writes a 1 GB file in seconds, where gzip alone takes
# minutes; level 6 is what both default to, so the files are as users get them.
gzip_command <- if (nzchar(Sys.which("pigz"))) "pigz -p 4 -6" else "gzip -6"

# Each file is written under a temporary name and renamed when complete,
# with its size in a file beside it: a file with a matching record is whole.
make_file <- function(name, write) {
  path <- file.path(dir, name)
  done <- paste0(path, ".size")
  if (file.exists(path) && file.exists(done) &&
      identical(readLines(done), format(file.size(path), scientific = FALSE))) {
    message("kept   ", path)
    return(invisible(path))
  }
  unlink(c(path, done))
  partial <- paste0(path, ".part")
  con <- pipe(sprintf("%s > '%s'", gzip_command, partial), "wb")
  open <- TRUE
  on.exit(if (open) {
    close(con)
    unlink(partial)
  })
  started <- Sys.time()
  content <- write(function(text) writeChar(text, con, eos = NULL, useBytes = TRUE))
  open <- FALSE
  status <- close(con)
  if (!is.null(status) && status != 0L) stop("compressing ", path, " failed", call. = FALSE)
  file.rename(partial, path)
  writeLines(format(file.size(path), scientific = FALSE), done)
  message(sprintf("wrote  %s: %.2f GB of content, %.2f GB on disk, %.0f s", path, content / 1e9,
                  file.size(path) / 1e9, as.numeric(Sys.time() - started, units = "secs")))
  invisible(path)
}

# One string of n letters drawn from `letters` with the weights `prob`.
draw <- function(n, letters, prob) {
  rawToChar(as.raw(utf8ToInt(letters))[sample.int(nchar(letters), n, replace = TRUE, prob = prob)])
}

# Cuts one string into pieces of `width` bytes (the last may be shorter).
cut_every <- function(text, width) {
  n <- nchar(text, "bytes")
  first <- seq.int(1, n, by = width)
  substring(text, first, pmin(first + width - 1L, n))
}

# --- FASTQ ---------------------------------------------------------------
# Reads are made in chunks of 100,000, chunk k from seed + k, so a smaller
# file is the first reads of a larger one, byte for byte.
read_chunk <- 100000L
read_length <- 150L

fastq_chunk <- function(k, n) {
  set.seed(seed + k)
  index <- (k - 1L) * read_chunk + seq_len(n)
  headers <- sprintf("@SRR062634.%d HWI-EAS350_0441:%d:%d:%d:%d#0/1", index,
                     sample.int(8L, n, TRUE), sample.int(120L, n, TRUE),
                     sample.int(20000L, n, TRUE) - 1L, sample.int(20000L, n, TRUE) - 1L)
  bases <- draw(n * read_length, "ACGTN", c(0.2995, 0.2, 0.2, 0.2995, 0.001))
  bases <- cut_every(bases, read_length)
  # Phred+33 scores falling along the read, a few very low: so some quality
  # lines start with "@" (Q31) or "+" (Q10), as in real files.
  position <- rep_len(seq_len(read_length), n * read_length)
  score <- round(stats::rnorm(n * read_length, mean = 38 - position / 15, sd = 4))
  low <- stats::runif(length(score))
  score[low < 0.01] <- 2L
  score[low > 0.997] <- 10L
  score <- pmin(pmax(score, 2L), 41L)
  quals <- cut_every(rawToChar(as.raw(score + 33L)), read_length)
  paste0(headers, "\n", bases, "\n+\n", quals, "\n", collapse = "")
}

write_fastq_file <- function(name, reads) {
  make_file(name, function(put) {
    content <- 0
    for (k in seq_len(ceiling(reads / read_chunk))) {
      text <- fastq_chunk(k, min(read_chunk, reads - (k - 1L) * read_chunk))
      put(text)
      content <- content + nchar(text, "bytes")
    }
    content
  })
}

# --- FASTA ---------------------------------------------------------------
# A genome of a few chromosome-size records and many short ones, wrapped at
# 60 like Ensembl's: soft-masked (lower case) repeats over about half of it,
# runs of N at the ends and in gaps, and a last line of each record shorter
# than the rest. Each record is drawn from its own seed.
fasta_width <- 60L

sequence_piece <- function(n) {
  text <- draw(n, "ACGT", c(0.295, 0.205, 0.205, 0.295))
  # Alternating runs of upper and lower case, then a few gaps of N.
  runs <- stats::rgeom(ceiling(n / 150) + 10L, 1 / 300) + 1L
  runs <- runs[seq_len(which(cumsum(runs) >= n)[1L])]
  lower <- rep(rep_len(c(FALSE, TRUE), length(runs)), runs)[seq_len(n)]
  bytes <- charToRaw(text)
  bytes[lower] <- as.raw(as.integer(bytes[lower]) + 32L)
  if (n > 1e6) {
    for (start in sample.int(n - 60000L, n %/% 5e6 + 1L)) {
      bytes[start + seq_len(sample(c(100L, 5000L, 50000L), 1L)) - 1L] <- as.raw(78L)
    }
  }
  rawToChar(bytes)
}

fasta_record <- function(put, header, length, record_seed) {
  set.seed(record_seed)
  put(paste0(">", header, "\n"))
  # Pieces of a multiple of the width, so lines run on across them.
  piece <- fasta_width * 100000L
  done <- 0
  while (done < length) {
    n <- min(piece, length - done)
    text <- sequence_piece(n)
    if (done == 0 && length > 1e6) substr(text, 1L, 10000L) <- strrep("N", 10000L)
    put(paste0(cut_every(text, fasta_width), "\n", collapse = ""))
    done <- done + n
  }
  nchar(header) + 2 + length + ceiling(length / fasta_width)
}

# chromosomes: their lengths; short: how many short records (unplaced
# scaffolds, 1 to 200 kb) and the mitochondrion.
write_fasta_file <- function(name, chromosomes, short) {
  make_file(name, function(put) {
    content <- 0
    for (i in seq_along(chromosomes)) {
      header <- sprintf("chr%d AC:CM%06d.2 LN:%d rl:Chromosome M5:%032x AS:seqturn-bench", i,
                        663L + i, chromosomes[[i]], i)
      content <- content + fasta_record(put, header, chromosomes[[i]], seed + 1000L + i)
    }
    content <- content + fasta_record(put, "chrM AC:J01415.2 LN:16569 rl:Mitochondrion", 16569L,
                                      seed + 999L)
    set.seed(seed + 2000L)
    lengths <- round(stats::rlnorm(short, log(20000), 1.2))
    lengths <- pmin(pmax(lengths, 1000L), 200000L)
    for (i in seq_len(short)) {
      header <- sprintf("chrUn_KI27%04dv1 AC:KI27%04d.1 LN:%d rl:unplaced", i, i, lengths[[i]])
      content <- content + fasta_record(put, header, lengths[[i]], seed + 3000L + i)
    }
    content
  })
}

write_fastq_file("reads-100k.fq.gz", 1e5)
write_fastq_file("reads-1M.fq.gz", 1e6)
# About 50 MB and 250 MB of content: Biostrings reads them whole.
write_fasta_file("genome-50M.fa.gz", c(21e6, 19e6), 300L)
write_fasta_file("genome-250M.fa.gz", c(101e6, 87e6, 53e6), 300L)
if (which != "small") {
  # The gzip-to-gzip rows: 0.73 GB of reads and 0.49 GB of genome.
  write_fastq_file("reads-2M.fq.gz", 2e6)
  write_fasta_file("genome-500M.fa.gz", c(202e6, 174e6, 106e6), 300L)
  write_fastq_file("reads-7.2M.fq.gz", 7.2e6)
  # Ten chromosomes of 135 to 295 million bases and 3,000 short records:
  # 2.3 GB with the newlines.
  write_fasta_file("genome-2.3G.fa.gz", round(seq(295e6, 135e6, length.out = 10)) + 1234 * (1:10),
                   3000L)
}
