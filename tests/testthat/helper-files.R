# For the tests of the FASTA and FASTQ functions (test-fasta.R,
# test-fastq.R, test-turn-files.R).

# The message of the error that `expr` stops with, or NULL.
error_text <- function(expr) tryCatch({ expr; NULL }, error = conditionMessage)

# Writes `text` to `path` byte for byte as it is (`members` 0) or as gzip,
# in that many members one after another, as bgzip writes them.
write_text <- function(text, path, members = 0L) {
  bytes <- charToRaw(text)
  if (!members) return(writeBin(bytes, path))
  # Cut at byte boundaries that may fall inside a line or a record; a text
  # shorter than `members` bytes gives empty members too.
  cuts <- split(bytes, factor(ceiling(seq_along(bytes) * members / length(bytes)), seq_len(members)))
  out <- file(path, "wb")
  on.exit(close(out))
  for (part in cuts) writeBin(gzip_bytes(part), out)
}

# `bytes` as one gzip member.
gzip_bytes <- function(bytes) {
  one <- tempfile()
  on.exit(unlink(one))
  con <- gzfile(one, "wb")
  writeBin(bytes, con)
  close(con)
  readBin(one, "raw", file.size(one))
}

# What `reader` reads from a file that holds `text`, written by write_text().
read_written <- function(reader, text, members = 0L) {
  path <- tempfile()
  on.exit(unlink(path))
  write_text(text, path, members)
  reader(path)
}

file_bytes <- function(path) readBin(path, "raw", file.size(path))

# The content of a file, gzip or plain, as one string.
file_content <- function(path) {
  con <- gzfile(path, "rb")
  on.exit(close(con))
  bytes <- raw(0)
  while (length(part <- readBin(con, "raw", 2^20))) bytes <- c(bytes, part)
  rawToChar(bytes)
}

# Runs `code` with the package reading `n` bytes of a file at a time, so
# that block ends fall inside lines and records.
with_block_bytes <- function(n, code) {
  old <- Sys.getenv("SEQTURN_BLOCK_SIZE", NA)
  Sys.setenv(SEQTURN_BLOCK_SIZE = format(n, scientific = FALSE))
  on.exit(if (is.na(old)) Sys.unsetenv("SEQTURN_BLOCK_SIZE") else Sys.setenv(SEQTURN_BLOCK_SIZE = old))
  code
}

# Plain R readers, line by line, of what the package reads: the oracle
# for random files. Lines end at "\n", "\r\n" or a lone "\r"; a
# byte-order mark at the start is dropped.
reference_lines <- function(text) {
  bytes <- charToRaw(text)
  if (length(bytes) >= 3 && identical(bytes[1:3], as.raw(c(0xef, 0xbb, 0xbf)))) bytes <- bytes[-(1:3)]
  text <- rawToChar(bytes)
  text <- gsub("\r\n?", "\n", text, useBytes = TRUE)
  if (!nzchar(text)) return(character(0))
  # strsplit() drops only the empty piece after the last "\n", the end of
  # the last line.
  strsplit(text, "\n", fixed = TRUE)[[1L]]
}

split_header <- function(header) {
  gap <- regexpr("[ \t]", header)
  data.frame(name = ifelse(gap > 0, substr(header, 1L, gap - 1L), header),
             comment = ifelse(gap > 0, substr(header, gap + 1L, nchar(header)), ""))
}

reference_fastq <- function(text) {
  lines <- reference_lines(text)
  head <- seq <- qual <- character(0)
  i <- 1L
  while (i <= length(lines)) {
    if (!nzchar(lines[i])) { i <- i + 1L; next }
    stopifnot(startsWith(lines[i], "@"))
    h <- substring(lines[i], 2L)
    i <- i + 1L
    s <- ""
    while (!startsWith(lines[i], "+")) { s <- paste0(s, lines[i]); i <- i + 1L }
    i <- i + 1L
    q <- ""
    while (nchar(q, "bytes") < nchar(s, "bytes")) { q <- paste0(q, lines[i]); i <- i + 1L }
    head <- c(head, h)
    seq <- c(seq, s)
    qual <- c(qual, q)
  }
  cbind(split_header(head), data.frame(seq = seq, qual = qual), header = head)
}

reference_fasta <- function(text) {
  lines <- reference_lines(text)
  lines <- lines[nzchar(lines)]
  at <- which(startsWith(lines, ">"))
  ends <- c(at[-1L] - 1L, length(lines))[seq_along(at)]
  body <- Map(function(a, e) lines[seq.int(a + 1L, length.out = e - a)], at, ends)
  head <- substring(lines[at], 2L)
  cbind(split_header(head),
        data.frame(seq = vapply(body, paste, "", collapse = ""),
                   width = vapply(body, function(b) if (length(b) > 1L) nchar(b[1L]) else 0L, 1L)),
        header = head)
}

reverse_string <- function(x) vapply(x, function(s) rawToChar(rev(charToRaw(s))), "", USE.NAMES = FALSE)

# What turn_fastq() and turn_fasta() write, from the reference readers.
reference_turned_fastq <- function(text, type = "DNA") {
  r <- reference_fastq(text)
  if (!nrow(r)) return("")
  paste0("@", r$header, "\n", reference_turn(r$seq, type), "\n+\n", reverse_string(r$qual), "\n",
         collapse = "")
}

reference_turned_fasta <- function(text, type = "DNA", width = NULL) {
  r <- reference_fasta(text)
  if (!nrow(r)) return("")
  w <- if (is.null(width)) r$width else rep(width, nrow(r))
  turned <- reference_turn(r$seq, type)
  body <- vapply(seq_along(turned), function(i) {
    s <- turned[i]
    n <- nchar(s)
    if (!n) return(if (identical(width, 0L)) "\n" else "")
    if (!w[i]) return(paste0(s, "\n"))
    at <- seq(1L, n, by = w[i])
    paste0(substring(s, at, at + w[i] - 1L), "\n", collapse = "")
  }, "")
  paste0(">", r$header, "\n", body, collapse = "")
}

# Random sequence text of `n` bytes: bases in both cases, with ambiguity
# codes and gaps.
random_bases <- function(n) {
  paste(sample(c("A", "C", "G", "T", "a", "c", "g", "t", "N", "R", "y", "-"), n, TRUE),
        collapse = "")
}

random_quality <- function(n) rawToChar(as.raw(sample(33:126, n, TRUE)))

# Joins lines with `eol`, ends the last one or not.
join_lines <- function(lines, eol, last = TRUE) {
  paste0(paste(lines, collapse = eol), if (last && length(lines)) eol)
}

random_header <- function(i) {
  paste0(sample(c(sprintf("r%d", i), sprintf("HWI-EAS350_0441:1:34:%d:%d#0/1", i, i)), 1),
         sample(c("", " 1:N:0:ACGT", "\tx y", "  two spaces"), 1))
}

# Random FASTQ text: records of four lines, or wrapped (`wrap`), whose
# quality lines then may start with "@" or "+"; blank lines between
# records when `blank`.
random_fastq <- function(n, eol = "\n", wrap = FALSE, blank = FALSE) {
  lines <- unlist(lapply(seq_len(n), function(i) {
    len <- sample(c(0:3, 10, 36, 150), 1)
    s <- random_bases(len)
    q <- random_quality(len)
    if (wrap && len > 1) {
      w <- sample(seq_len(len), 1)
      at <- seq(1L, len, by = w)
      s <- substring(s, at, at + w - 1L)
      q <- substring(q, at, at + w - 1L)
      # A quality line that starts with "@" or "+", as wrapped files have.
      if (length(q) > 1) substr(q[2], 1, 1) <- sample(c("@", "+"), 1)
    }
    head <- random_header(i)
    # The "+" line bare, or repeating the title as older Illumina files do.
    c(if (blank && i %% 3 == 0) "", paste0("@", head), s, sample(c("+", paste0("+", head)), 1), q)
  }))
  join_lines(lines, eol, sample(c(TRUE, FALSE), 1))
}

# Random FASTA text: records wrapped at a width of their own or not,
# blank lines where `blank`, some records long.
random_fasta <- function(n, eol = "\n", blank = FALSE, long = 0) {
  lines <- unlist(lapply(seq_len(n), function(i) {
    len <- sample(c(0, 1, 5, 59, 60, 61, 200, long), 1)
    s <- random_bases(len)
    w <- sample(c(7, 60, 80, 1e6), 1)
    at <- seq(1L, max(len, 1), by = w)
    c(paste0(">", random_header(i)), if (len) substring(s, at, at + w - 1L),
      if (blank && i %% 2) "")
  }))
  join_lines(lines, eol, sample(c(TRUE, FALSE), 1))
}

# `text` as bgzip writes it: gzip members of at most `block` bytes of
# content, each with its size in a BC field, and the empty member that ends
# a bgzip file.
bgzip_bytes <- function(text, block = 100L) {
  bytes <- charToRaw(text)
  parts <- split(bytes, ceiling(seq_along(bytes) / block))
  members <- lapply(parts, function(part) {
    gz <- gzip_bytes(part)
    stopifnot(gz[4] == as.raw(0))
    body <- gz[-(1:10)]
    size <- length(body) + 18L
    c(as.raw(c(0x1f, 0x8b, 8, 4, 0, 0, 0, 0, 0, 0xff, 6, 0)), charToRaw("BC"), as.raw(c(2, 0)),
      as.raw(c((size - 1L) %% 256L, (size - 1L) %/% 256L)), body)
  })
  eof <- as.raw(c(0x1f, 0x8b, 8, 4, 0, 0, 0, 0, 0, 0xff, 6, 0, 0x42, 0x43, 2, 0, 0x1b, 0,
                  3, 0, 0, 0, 0, 0, 0, 0, 0, 0))
  c(unlist(members, use.names = FALSE), eof)
}

# Checks that `reader(path, callback, chunk_size)`, a chunked reader,
# passes the records of `expected` once each and in order, in chunks of
# each of `sizes` records, each with the number of its first record.
expect_chunks <- function(reader, path, expected, sizes, block) {
  n <- nrow(expected)
  for (size in sizes) {
    got <- list()
    passed <- with_block_bytes(block, reader(path, function(x, pos) {
      got[[length(got) + 1L]] <<- list(x = as.list(x), n = nrow(x), pos = pos)
    }, chunk_size = size))
    expect_identical(passed, n, info = size)
    expect_identical(vapply(got, `[[`, 1L, "n"),
                     as.integer(diff(unique(c(seq(0, n, by = size), n)))), info = size)
    expect_identical(vapply(got, `[[`, 1, "pos"), as.numeric(seq(1, n, by = size)), info = size)
    joined <- Reduce(function(a, b) Map(c, a, b), lapply(got, `[[`, "x"))
    expect_identical(joined, as.list(expected), info = size)
  }
}

# Checks that each call of `cases` (a list of a quoted call and a message),
# evaluated in `env`, stops with seq_turn()'s kind of error, that message
# and that call.
expect_refusals <- function(cases, env = parent.frame()) {
  for (case in cases) {
    err <- tryCatch(eval(case[[1]], env), error = identity)
    expect_seqturn_error(err, case[[2]], case[[1]])
  }
}

# A temporary file holding `text`, as write_text() writes it.
text_file <- function(text, members = 0L) {
  path <- tempfile()
  write_text(text, path, members)
  path
}
