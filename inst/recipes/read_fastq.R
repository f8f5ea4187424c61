# Reads a FASTQ file, plain or gzip-compressed, into a data frame of one
# read a row: `name`, the first word of the "@" line, `seq` and `qual`. A
# record is four lines: "@" and the name, the sequence, "+" (and the name
# again, or nothing), the quality string, one byte for each base. A record
# that is not so stops with an error that names it. It reads the file with
# read_file() from read_fasta.R, which is to be sourced first.
read_fastq <- function(path) {
  text <- read_file(path)
  lines <- if (nzchar(text)) strsplit(text, "\n", fixed = TRUE)[[1L]] else character(0)
  # Blank lines after the last record are no record.
  while (length(lines) %% 4L && length(lines) && !nzchar(lines[length(lines)])) {
    lines <- lines[-length(lines)]
  }
  at <- seq.int(1L, by = 4L, length.out = ceiling(length(lines) / 4))
  header <- lines[at]
  seq <- lines[at + 1L]
  plus <- lines[at + 2L]
  qual <- lines[at + 3L]
  ok <- startsWith(header, "@") & startsWith(plus, "+") &
    nchar(seq, "bytes") == nchar(qual, "bytes")
  bad <- which(!ok | is.na(ok))
  if (length(bad)) {
    i <- bad[1L]
    fault <- if (!startsWith(header[i], "@")) {
      fasta <- i == 1L && startsWith(header[i], ">")
      paste0("its first line does not start with '@'", if (fasta) ": FASTA?")
    } else if (is.na(qual[i])) {
      "the file ends inside it"
    } else if (!startsWith(plus[i], "+")) {
      "its third line does not start with '+' (a record is four lines)"
    } else {
      sprintf("its quality is %d bytes long and its sequence %d",
              nchar(qual[i], "bytes"), nchar(seq[i], "bytes"))
    }
    stop(sprintf("'%s' is not FASTQ at record %d (line %d, %s): %s%s", path, i, at[i],
                 encodeString(substr(header[i], 1L, 40L), quote = "'"), fault,
                 if (endsWith(fault, "?")) "" else "."), call. = FALSE)
  }
  name <- sub("^@[[:space:]]*([^[:space:]]*).*", "\\1", header, perl = TRUE,
              useBytes = TRUE)
  data.frame(name = name, seq = seq, qual = qual)
}

# Writes reads, a data frame with the columns `name`, `seq` and `qual`, as
# FASTQ to `path`, a file name or a connection: gzfile(path) writes gzip.
write_fastq <- function(reads, path) {
  # A connection given unopened is opened here and closed when done, as a
  # file name is.
  if (inherits(path, "connection") && !isOpen(path)) {
    open(path, "wb")
    on.exit(close(path))
  }
  writeLines(paste0("@", reads$name, "\n", reads$seq, "\n+\n", reads$qual), path,
             useBytes = TRUE)
}

# Reverses each string byte by byte, in one pass over all of them: their
# bytes are pasted together, taken in reverse order within each string,
# and cut apart again.
reverse_bytes <- function(x) {
  if (!length(x)) return(character(0))
  len <- nchar(x, "bytes")
  len[is.na(x)] <- 0L
  ends <- cumsum(len)
  all <- charToRaw(paste(x[!is.na(x)], collapse = ""))
  all <- rawToChar(all[sequence(len, from = ends, by = -1L)])
  # Positions count bytes once the string is marked as bytes; a string of
  # ASCII bytes, such as qualities, needs no mark.
  if (grepl("[\\x80-\\xff]", all, perl = TRUE, useBytes = TRUE)) Encoding(all) <- "bytes"
  out <- substring(all, ends - len + 1L, ends)
  out[is.na(x)] <- NA_character_
  out
}

# The reverse complement of reads: each sequence turned by seq_turn(), and
# its quality string reversed, since each quality stays with its base.
turn_reads <- function(reads) {
  reads$seq <- seq_turn(reads$seq)
  reads$qual <- reverse_bytes(reads$qual)
  reads
}
