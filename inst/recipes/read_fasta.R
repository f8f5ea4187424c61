# Reads a file whole into one string, plain or gzip-compressed. A file is
# taken as gzip by its first two bytes (1f 8b), whatever its name, and may
# be several gzip members one after another, as bgzip writes them.
# Carriage returns are dropped, so that Windows line ends read as "\n". A
# file that is not text stops with an error that says what it looks like.
read_file <- function(path) {
  if (!is.character(path) || length(path) != 1L || is.na(path)) {
    stop("`path` must be one file name, a string.", call. = FALSE)
  }
  if (dir.exists(path)) {
    stop(sprintf("`path` must name a file, not a directory: '%s'.", path), call. = FALSE)
  }
  if (!file.exists(path)) {
    stop(sprintf("`path` must name a file; there is none at '%s'.", path), call. = FALSE)
  }
  size <- file.size(path)
  # readChar() cuts a string at a NUL byte, with a warning: a binary file.
  binary <- FALSE
  read_chars <- function(con, n) {
    withCallingHandlers(readChar(con, n, useBytes = TRUE), warning = function(w) {
      binary <<- TRUE
      invokeRestart("muffleWarning")
    })
  }
  if (identical(readBin(path, "raw", 2L), as.raw(c(0x1f, 0x8b)))) {
    # gzip data is at least 18 bytes long, and its last four give the
    # length of the last member's content (mod 2^32): the whole content of a
    # one-member file, read in one block.
    cut_short <- function() {
      stop(sprintf("'%s' is cut short: its gzip data ends before the end of the stream.",
                   path), call. = FALSE)
    }
    if (size < 18L) cut_short()
    con <- file(path, "rb")
    seek(con, size - 4)
    last <- sum(as.numeric(readBin(con, "raw", 4L)) * 256^(0:3))
    close(con)
    con <- gzfile(path, "rb")
    on.exit(close(con))
    parts <- read_chars(con, min(last + 1, 20 * size))
    while (length(part <- read_chars(con, 2^22))) parts <- c(parts, part)
    text <- paste(parts, collapse = "")
    # gzfile() reads a file cut short without a word, and its last four
    # bytes are then compressed data: almost never a number this small.
    if (!binary && last > nchar(text, "bytes")) cut_short()
  } else {
    text <- read_chars(path, size)
    if (!length(text)) text <- ""
  }
  if (binary) {
    kind <- binary_kind(readBin(path, "raw", 8L))
    stop(sprintf("'%s' is not a text file: %s.", path, kind), call. = FALSE)
  }
  # Non-ASCII bytes are marked as bytes, so that positions count bytes in
  # any encoding; an ASCII string needs no mark, and marking costs a copy.
  if (grepl("[\\r\\x80-\\xff]", text, perl = TRUE, useBytes = TRUE)) {
    Encoding(text) <- "bytes"
    text <- gsub("\r", "", text, fixed = TRUE)
  }
  text
}

# What a file holding NUL bytes is, from its first bytes.
binary_kind <- function(bytes) {
  magic <- list(bzip2 = charToRaw("BZh"), xz = as.raw(c(0xfd, 0x37, 0x7a, 0x58, 0x5a)),
                zstd = as.raw(c(0x28, 0xb5, 0x2f, 0xfd)), zip = as.raw(c(0x50, 0x4b, 3, 4)))
  for (kind in names(magic)) {
    if (identical(bytes[seq_along(magic[[kind]])], magic[[kind]])) {
      return(sprintf("it is compressed with %s, and of the compressed formats only gzip is read",
                     kind))
    }
  }
  "it holds NUL bytes, as binary files do"
}

# The start of a text that is not what a reader expected, to name in an
# error: its first line that is not blank, cut to 40 bytes.
text_start <- function(text) {
  line <- regmatches(text, regexpr("[^\n]*[^\n[:space:]][^\n]*", text, useBytes = TRUE))
  if (!length(line)) return("it holds only white space")
  sprintf("it starts with %s", encodeString(substr(line, 1L, 40L), quote = "'"))
}

# Reads a FASTA file, plain or gzip-compressed, into a named character
# vector, one sequence a record: a line starting with ">" begins a record
# and names it by its first word, and the lines after it, up to the next
# such line, are joined into its sequence. Windows line ends and a missing
# last line end are fine; an empty file gives character(0), and a file with
# no record stops with an error.
read_fasta <- function(path) {
  text <- read_file(path)
  if (!nzchar(text)) return(character(0))
  # Each header line: a ">" at the start of the file or of a line, up to the
  # end of that line.
  at <- gregexpr("(?<![^\n])>[^\n]*", text, perl = TRUE)[[1L]]
  if (at[1L] < 0L) {
    fastq <- startsWith(trimws(text, "left"), "@")
    stop(sprintf("'%s' holds no FASTA record (a line starting with '>'): %s%s", path,
                 text_start(text), if (fastq) ": FASTQ?" else "."), call. = FALSE)
  }
  end <- at + attr(at, "match.length")
  seqs <- substring(text, end + 1L, c(at[-1L] - 2L, nchar(text, "bytes")))
  seqs <- gsub("\n", "", seqs, perl = TRUE, useBytes = TRUE)
  headers <- substring(text, at + 1L, end - 1L)
  names(seqs) <- sub("^[[:space:]]*([^[:space:]]*).*", "\\1", headers,
                     perl = TRUE, useBytes = TRUE)
  seqs
}
