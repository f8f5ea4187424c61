# A strict reader of FASTQ and FASTA, written plainly line by line over the
# file's bytes: the oracle for malformed files (test-strict.R and
# tools/fuzz-files.R). It gives the records, or the number of the first
# record that breaks a rule.

# The lines of a file's bytes, each a raw vector: "\n", "\r\n" and a lone
# "\r" end lines, a byte-order mark at the start is dropped, the last line
# needs no end.
strict_lines <- function(bytes) {
  if (length(bytes) >= 3 && identical(bytes[1:3], as.raw(c(0xef, 0xbb, 0xbf)))) bytes <- bytes[-(1:3)]
  lines <- list()
  line <- raw(0)
  i <- 1L
  n <- length(bytes)
  while (i <= n) {
    b <- bytes[i]
    if (b == as.raw(10L) || b == as.raw(13L)) {
      lines[[length(lines) + 1L]] <- line
      line <- raw(0)
      if (b == as.raw(13L) && i < n && bytes[i + 1L] == as.raw(10L)) i <- i + 1L
    } else {
      line <- c(line, b)
    }
    i <- i + 1L
  }
  if (length(line)) lines[[length(lines) + 1L]] <- line
  lines
}

strict_title_ok <- function(b) !any(as.integer(b) %in% c(0:8, 10:31, 127))
strict_seq_ok <- function(b) all(as.integer(b) %in% c(65:90, 97:122, 42, 45, 46))
strict_qual_ok <- function(b) all(as.integer(b) %in% 33:126)
starts <- function(line, char) length(line) > 0 && line[1] == charToRaw(char)
text_of <- function(b) rawToChar(b)

# A fault: the number of the record that breaks a rule.
strict_fault <- function(record) structure(list(record = record), class = "strict_fault")

# The records' columns, from each title's bytes: the name up to the first
# space or tab, the comment after it.
strict_records <- function(titles, seq, qual = NULL) {
  gap <- vapply(titles, function(t) c(which(t %in% as.raw(c(9L, 32L))), 0L)[[1L]], 1L)
  part <- function(t, from, to) rawToChar(t[seq_len(length(t))[seq_len(length(t)) >= from &
                                                                 seq_len(length(t)) <= to]])
  name <- vapply(seq_along(titles), function(i) {
    part(titles[[i]], 1L, if (gap[[i]]) gap[[i]] - 1L else length(titles[[i]]))
  }, "")
  comment <- vapply(seq_along(titles), function(i) {
    if (gap[[i]]) part(titles[[i]], gap[[i]] + 1L, length(titles[[i]])) else ""
  }, "")
  out <- data.frame(name = name, comment = comment, seq = seq)
  if (!is.null(qual)) out$qual <- qual
  out$header <- vapply(titles, rawToChar, "")
  out
}

# The columns of a data frame as the bytes of each string, so that records
# compare by their bytes whatever their strings' encoding marks.
as_bytes <- function(x) lapply(as.list(x), function(col) lapply(col, charToRaw))

# FASTQ: "@" and a title without control bytes (a tab allowed); one or
# more sequence lines, no blank one unless it is the only one; "+" bare
# or with the title; quality lines until as long as the sequence, no blank
# one, and one empty line for an empty read (or the end of the file).
# Blank lines between records.
strict_fastq <- function(bytes) {
  lines <- strict_lines(bytes)
  n <- length(lines)
  heads <- list()
  seqs <- quals <- character(0)
  i <- 1L
  while (i <= n) {
    if (!length(lines[[i]])) { i <- i + 1L; next }
    r <- length(heads) + 1L
    if (!starts(lines[[i]], "@")) return(strict_fault(r))
    title <- lines[[i]][-1L]
    if (!strict_title_ok(title)) return(strict_fault(r))
    i <- i + 1L
    seq_lines <- list()
    while (i <= n && !starts(lines[[i]], "+")) {
      if (starts(lines[[i]], "@")) return(strict_fault(r))
      seq_lines[[length(seq_lines) + 1L]] <- lines[[i]]
      i <- i + 1L
    }
    if (i > n || !length(seq_lines)) return(strict_fault(r))
    if (length(seq_lines) > 1L && any(lengths(seq_lines) == 0L)) return(strict_fault(r))
    s <- unlist(seq_lines)
    if (is.null(s)) s <- raw(0)
    if (!strict_seq_ok(s)) return(strict_fault(r))
    plus <- lines[[i]][-1L]
    if (length(plus) && !identical(plus, title)) return(strict_fault(r))
    i <- i + 1L
    q <- raw(0)
    # The end of the file stands for the empty last line of an empty read.
    if (!length(s) && i <= n) {
      if (length(lines[[i]])) return(strict_fault(r))
      i <- i + 1L
    }
    while (length(q) < length(s)) {
      if (i > n || !length(lines[[i]])) return(strict_fault(r))
      q <- c(q, lines[[i]])
      i <- i + 1L
    }
    if (length(q) != length(s) || !strict_qual_ok(q)) return(strict_fault(r))
    heads[[length(heads) + 1L]] <- title
    seqs <- c(seqs, text_of(s))
    quals <- c(quals, text_of(q))
  }
  strict_records(heads, seqs, quals)
}

# FASTA: ">" and a title without control bytes; lines starting with ";"
# are comments, without control bytes, skipped anywhere; before the first
# record only blank lines; white space that ends a sequence line is not
# part of it, and the rest holds letters, "-", "." and "*" only. Gives
# the records with each one's width, the length of its first sequence
# line when it has more than one.
strict_fasta <- function(bytes) {
  lines <- strict_lines(bytes)
  heads <- list()
  seqs <- character(0)
  widths <- integer(0)
  body <- NULL
  close_record <- function() {
    if (is.null(body)) return()
    seqs[length(seqs)] <<- text_of(unlist(c(list(raw(0)), body)))
    widths[length(widths)] <<- if (length(body) > 1L) length(body[[1L]]) else 0L
  }
  for (line in lines) {
    if (starts(line, ">")) {
      close_record()
      if (!strict_title_ok(line[-1L])) return(strict_fault(length(heads) + 1L))
      heads[[length(heads) + 1L]] <- line[-1L]
      seqs <- c(seqs, "")
      widths <- c(widths, 0L)
      body <- list()
    } else if (starts(line, ";")) {
      if (!strict_title_ok(line[-1L])) return(strict_fault(max(1L, length(heads))))
    } else if (is.null(body)) {
      if (length(line)) return(strict_fault(1L))
    } else {
      while (length(line) && line[length(line)] %in% as.raw(c(9L, 32L))) line <- line[-length(line)]
      if (!strict_seq_ok(line)) return(strict_fault(length(heads)))
      if (length(line)) body[[length(body) + 1L]] <- line
    }
  }
  close_record()
  out <- strict_records(heads, seqs)
  out$width <- widths
  out
}

# What turn_fastq() and turn_fasta() write for the records the strict
# readers gave.
strict_turned_fastq <- function(r) {
  if (!nrow(r)) return("")
  paste0("@", r$header, "\n", reference_turn(r$seq), "\n+\n", reverse_string(r$qual), "\n",
         collapse = "")
}

strict_turned_fasta <- function(r) {
  if (!nrow(r)) return("")
  turned <- reference_turn(r$seq)
  body <- vapply(seq_along(turned), function(i) {
    s <- turned[[i]]
    n <- nchar(s)
    if (!n) return("")
    w <- if (r$width[[i]]) r$width[[i]] else n
    at <- seq(1L, n, by = w)
    paste0(substring(s, at, at + w - 1L), "\n", collapse = "")
  }, "")
  paste0(">", r$header, "\n", body, collapse = "")
}

# Mutations of a valid file: a byte replaced, put in or taken out, a line
# doubled or dropped, with the bytes that break records most often and
# bases, which break a record only where they change its shape.
mutate_bytes <- function(bytes) {
  odd <- c(charToRaw(" \t\n\r>@+;1#-*.Aa"), as.raw(c(0x7f, 0x1b, 0x1f, 0x01, 0xc3, 0xff)),
           rep(charToRaw("ACGTNacgt"), 2))
  for (m in seq_len(sample(1:3, 1))) {
    n <- length(bytes)
    at <- sample.int(max(n, 1L), 1L)
    bytes <- switch(sample(c("replace", "insert", "delete", "line"), 1),
      replace = { if (n) bytes[at] <- sample(odd, 1); bytes },
      insert = append(bytes, sample(odd, sample(1:2, 1)), at - 1L),
      delete = bytes[-at],
      line = {
        nl <- c(0L, which(bytes == as.raw(10L)))
        if (length(nl) < 3L) bytes else {
          i <- sample.int(length(nl) - 1L, 1L)
          piece <- bytes[seq.int(nl[i] + 1L, nl[i + 1L])]
          keep <- bytes[-seq.int(nl[i] + 1L, nl[i + 1L])]
          if (sample(c(TRUE, FALSE), 1)) append(keep, c(piece, piece), nl[i]) else keep
        }
      })
  }
  bytes
}

# A fuzz case, fully determined by its seed and format: a random valid
# file, mutated, and what the strict reader makes of it.
fuzz_file_case <- function(seed, format) {
  set.seed(seed)
  text <- if (format == "FASTQ") {
    random_fastq(sample(1:6, 1), eol = sample(c("\n", "\r\n"), 1), wrap = seed %% 3 == 0,
                 blank = seed %% 4 == 0)
  } else {
    random_fasta(sample(1:6, 1), eol = sample(c("\n", "\r\n"), 1), blank = seed %% 3 == 0)
  }
  bytes <- mutate_bytes(charToRaw(text))
  list(bytes = bytes, format = format,
       strict = if (format == "FASTQ") strict_fastq(bytes) else strict_fasta(bytes))
}

fuzz_file_repro <- function(seed, format) {
  sprintf("%s fuzz seed %d (replay: Rscript tools/fuzz-files.R --seed %d --format %s)", format,
          seed, seed, format)
}

# How the package's reading of a case differs from the strict reader's, at
# each block size (and its turning, when `turn`), or NULL when it agrees:
# the same records, or an error that names the record the strict reader
# names (a NUL in the first bytes makes it a binary file, before any
# record).
strict_disagreement <- function(case, blocks, turn = FALSE) {
  path <- tempfile()
  out <- tempfile()
  on.exit(unlink(c(path, out)))
  writeBin(case$bytes, path)
  fastq <- case$format == "FASTQ"
  reader <- if (fastq) read_fastq else read_fasta
  cols <- if (fastq) c("name", "comment", "seq", "qual") else c("name", "comment", "seq")
  strict <- case$strict
  bytes <- case$bytes
  expected <- if (!inherits(strict, "strict_fault")) {
    NULL
  } else if (any(bytes[seq_len(min(length(bytes), 65536L))] == as.raw(0L))) {
    "is not a text file"
  } else {
    sprintf("is not %s at record %d ", case$format, strict$record)
  }
  for (block in blocks) {
    got <- tryCatch(with_block_bytes(block, reader(path)), error = conditionMessage)
    if (!is.null(expected)) {
      if (!is.character(got) || !grepl(expected, got, fixed = TRUE)) {
        return(sprintf("at block %d: %s, where the strict reader says '%s'", block,
                       if (is.character(got)) got else "records", expected))
      }
    } else if (is.character(got)) {
      return(sprintf("at block %d: %s, where the strict reader reads records", block, got))
    } else if (!identical(as_bytes(got), as_bytes(strict[cols]))) {
      return(sprintf("at block %d: other records than the strict reader's", block))
    }
  }
  if (turn && is.null(expected)) {
    turned <- if (fastq) strict_turned_fastq(strict) else strict_turned_fasta(strict)
    got <- tryCatch({
      with_block_bytes(blocks[[1L]], if (fastq) turn_fastq(path, out) else turn_fasta(path, out))
      file_content(out)
    }, error = conditionMessage)
    if (!identical(got, turned)) return(sprintf("turned at block %d: other bytes", blocks[[1L]]))
  }
  NULL
}
