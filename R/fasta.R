# FASTA: records found in blocks of text, read into data frames, written,
# and turned from file to file. A record too long to hold with a block (a
# chromosome) has its sequence spilled to a temporary file as it is read,
# and is turned by reading that file back from its end.

# Reads a FASTA file and calls `each(batch)` for its records, in order.
# Returns the number of records. A batch is one of two kinds.
#
# Most batches hold the whole records of a block. `buf` is the block, and
# `head_st` and `head_nl` are where each header line starts and ends in
# it. `seq` holds the records' sequence bytes one after another, and `m`
# their lengths. `width` is each record's line width: the length of its
# first sequence line when it has more than one, else 0.
#
# A record longer than a block, such as a chromosome, comes alone, with
# `long` TRUE. `head` is its header line's bytes, `spill` a file that
# holds its `m` bytes of sequence, and `width` is as above.
scan_fasta <- function(path, each, progress = FALSE, env = parent.frame(),
                       block = block_bytes) {
  lines <- 0
  long <- NULL
  on.exit(if (!is.null(long)) drop_long(long))
  scan_blocks(path, function(buf, eof, records) {
    nl <- grepRaw(byte_nl, buf, fixed = TRUE, all = TRUE)
    n_lines <- length(nl)
    st <- if (n_lines) c(1L, nl[-n_lines] + 1L) else integer(0)
    len <- nl - st
    is_head <- buf[st] == byte_gt
    heads <- which(is_head)
    first <- if (length(heads)) heads[[1L]] else n_lines + 1L
    before <- seq_len(first - 1L)
    done <- 0
    if (!is.null(long)) {
      spill_lines(long, buf, st, len, before)
      if (first <= n_lines || eof) {
        each(finish_long(long))
        drop_long(long)
        long <<- NULL
        done <- 1
      }
    } else if (any(len[before] > 0L)) {
      line <- before[len[before] > 0L][[1L]]
      fastq <- buf[st[line]] == byte_at
      stop_file(sprintf("'%s' is not FASTA at record %d (line %d, %s): %s%s", path,
                         records + 1, lines + line, quote_line(buf, st[line], nl[line] - 1L),
                         "its first line does not start with '>'",
                         if (fastq) ": FASTQ?" else "."))
    }
    # All records whose next header is in the block are whole; so are all
    # at the end of the file.
    whole <- length(heads) - !eof
    if (whole > 0L) {
      each(fasta_batch(buf, st, nl, len, is_head, heads[seq_len(whole)],
                       c(heads[-1L] - 1L, n_lines)[seq_len(whole)]))
      done <- done + whole
    }
    if (eof) return(list(rest = raw(0), records = done))
    end <- if (n_lines) nl[[n_lines]] else 0L
    if (length(heads) && is.null(long)) {
      open <- heads[[length(heads)]]
      # A record that is not yet long is read again with the next block.
      if (length(buf) - st[open] < block) {
        lines <<- lines + open - 1L
        return(list(rest = buf[seq.int(st[open], length(buf))], records = done))
      }
      long <<- start_long(buf[seq.int(st[open], nl[open])])
      spill_lines(long, buf, st, len, seq.int(open + 1L, length.out = n_lines - open))
    }
    lines <<- lines + n_lines
    list(rest = buf[seq.int(end + 1L, length.out = length(buf) - end)], records = done)
  }, progress, env, block)
}

# The batch of the whole records whose header lines are `heads` and whose
# last lines are `ends`.
fasta_batch <- function(buf, st, nl, len, is_head, heads, ends) {
  n <- length(heads)
  span <- seq.int(heads[[1L]], ends[[n]])
  seq_lines <- span[!is_head[span] & len[span] > 0L]
  rec <- cumsum(is_head[span])[seq_lines - heads[[1L]] + 1L]
  counts <- tabulate(rec, n)
  first_len <- integer(n)
  first_len[rec[!duplicated(rec)]] <- len[seq_lines][!duplicated(rec)]
  m <- as.integer(rowsum_by(len[seq_lines], rec, n))
  list(buf = buf, head_st = st[heads], head_nl = nl[heads],
       seq = buf[sequence(len[seq_lines], st[seq_lines])], m = m,
       width = ifelse(counts > 1L, first_len, 0L))
}

# Sums of `x` for each of the groups 1 to `n` named in `g`, which is
# sorted.
rowsum_by <- function(x, g, n) {
  out <- numeric(n)
  if (length(x)) {
    sums <- rowsum(as.numeric(x), g, reorder = FALSE)
    out[as.integer(rownames(sums))] <- sums[, 1L]
  }
  out
}

start_long <- function(head) {
  long <- new.env(parent = emptyenv())
  long$head <- head
  long$spill <- tempfile("seqturn-record-")
  long$con <- file(long$spill, "wb")
  long$m <- 0
  long$lines <- 0
  long$first_len <- 0
  long
}

spill_lines <- function(long, buf, st, len, lines) {
  lines <- lines[len[lines] > 0L]
  if (!length(lines)) return(invisible())
  if (!long$lines) long$first_len <- len[lines[[1L]]]
  long$lines <- long$lines + length(lines)
  long$m <- long$m + sum(len[lines])
  writeBin(buf[sequence(len[lines], st[lines])], long$con)
}

finish_long <- function(long) {
  close(long$con)
  long$con <- NULL
  list(long = TRUE, head = long$head, spill = long$spill, m = long$m,
       width = if (long$lines > 1) long$first_len else 0)
}

drop_long <- function(long) {
  if (!is.null(long$con)) close(long$con)
  long$con <- NULL
  unlink(long$spill)
}

# The columns of the data frames the FASTA readers give.
fasta_cols <- c("name", "comment", "seq")

# The columns of a batch, as strings.
fasta_columns <- function(batch, path) {
  if (isTRUE(batch$long)) {
    head <- batch$head
    if (batch$m > .Machine$integer.max) {
      stop_file(sprintf(paste("'%s' holds a record, %s, whose sequence of %s bytes is longer",
                               "than an R string can be (2^31 - 1 bytes); turn_fasta() turns it."),
                         path, quote_line(head, 1L, length(head) - 1L),
                         format(batch$m, big.mark = ",")))
    }
    seq <- bytes_marked(if (batch$m) readChar(batch$spill, batch$m, useBytes = TRUE) else "")
    text <- bytes_text(head, c(path, "a header line"))
    return(c(header_columns(head, text, 2L, length(head) - 1L), list(seq = seq)))
  }
  buf <- batch$buf
  # The header lines alone, each without its ">" but with its "\n".
  head_len <- batch$head_nl - batch$head_st
  heads <- buf[sequence(head_len, batch$head_st + 1L)]
  end <- cumsum(head_len)
  text <- bytes_text(heads, c(path, "a header line"))
  seqs <- bytes_text(batch$seq, c(path, "a sequence"))
  stop_at <- cumsum(batch$m)
  c(header_columns(heads, text, end - head_len + 1L, end - 1L),
    list(seq = substring(seqs, stop_at - batch$m + 1L, stop_at)))
}

# The bytes turn_fasta() writes for a batch of whole records: each header
# line as it is, then its sequence turned and cut into lines of `width`
# bytes (or `width` 0: one line). Their sequences are turned by one call of
# the engine, which reverses their order too, so each record's turned
# sequence stands in one piece; one index gathers the output from the
# block, the turned sequences and a "\n".
fasta_turned <- function(batch, type, width, path) {
  m <- batch$m
  n <- length(m)
  w <- if (is.null(width)) batch$width else rep(width, n)
  head_len <- batch$head_nl - batch$head_st + 1L
  # A NUL byte in a header line, which is copied as it is, is refused too,
  # as read_fasta() refuses it. One look over the block serves both; one
  # past its records is found with the next block.
  if (length(grepRaw(as.raw(0L), batch$buf, fixed = TRUE))) {
    refuse_nul(batch$buf[sequence(head_len, batch$head_st)], c(path, "a header line"))
    refuse_nul(batch$seq, c(path, "a sequence"))
  }
  turned <- turn_unchecked(batch$seq, type)
  start <- length(turned) + 1L - cumsum(m)
  w[w == 0L] <- m[w == 0L]
  # An empty sequence has no line, as in the input and as `seqtk -l`
  # writes it, but one empty line at `width` 0, as `seqtk seq` writes it.
  lines <- ifelse(m == 0L, as.integer(identical(width, 0L)), (m + w - 1L) %/% pmax(w, 1L))
  pieces <- 1L + 2L * lines
  off <- cumsum(pieces) - pieces
  from <- len <- integer(sum(pieces))
  from[off + 1L] <- batch$head_st
  len[off + 1L] <- head_len
  rec <- rep.int(seq_len(n), lines)
  j <- sequence(lines) - 1L
  at <- off[rec] + 2L + 2L * j
  nb <- length(batch$buf)
  from[at] <- nb + start[rec] + j * w[rec]
  len[at] <- pmin(w[rec], m[rec] - j * w[rec])
  from[at + 1L] <- nb + length(turned) + 1L
  len[at + 1L] <- 1L
  join_raw(batch$buf, turned, byte_nl)[sequence(len, from)]
}

# Gives `put()` (see with_workers()) a long record turned: its header
# line, then its sequence read back from the end of its spill file in
# blocks of whole lines, each block to be turned and cut into lines.
put_long_turned <- function(put, batch, type, width, path) {
  put(header_line, batch$head, path)
  w <- if (is.null(width)) batch$width else width
  m <- batch$m
  if (!m) return(if (identical(width, 0L)) put(identity, byte_nl))
  size <- if (w) w * max(1, floor(block_bytes / w)) else block_bytes
  con <- file(batch$spill, "rb")
  on.exit(close(con))
  done <- 0
  while (done < m) {
    take <- min(size, m - done)
    seek(con, m - done - take)
    x <- readBin(con, "raw", take)
    done <- done + take
    put(long_piece_turned, x, type, w, done == m, path)
  }
}

# A long record's header line, as it is written.
header_line <- function(head, path) {
  refuse_nul(head, c(path, "a header line"))
  head
}

# A block of a long record's sequence turned and cut into lines of `w`.
long_piece_turned <- function(x, type, w, last, path) {
  wrap_bytes(turn_raw(x, type, c(path, "a sequence")), w, last)
}

# `x` cut into lines of `w` bytes, each ended by "\n" (`w` 0: no cut); the
# last, shorter one ended too when `last`.
wrap_bytes <- function(x, w, last) {
  if (!w) return(if (last) join_raw(x, byte_nl) else x)
  full <- length(x) %/% w
  tail <- length(x) - full * w
  if (tail) {
    end <- x[seq.int(full * w + 1L, length.out = tail)]
    x <- x[seq_len(full * w)]
  }
  # The lines as the columns of a matrix, given a row of "\n": dim<- and
  # rbind() make one copy, where an index would make two.
  if (full) {
    dim(x) <- c(w, full)
    x <- rbind(x, byte_nl)
    dim(x) <- NULL
  }
  if (tail) join_raw(x, end, if (last) byte_nl) else x
}

# Exported ----------------------------------------------------------------

#' Read a FASTA file
#'
#' Reads the records of a FASTA file, plain or gzip-compressed, into a data
#' frame, one record a row. `read_fasta_chunked()` reads them a chunk at a
#' time and passes each chunk to a function.
#'
#' @section What is read:
#' A record is a header line starting with `>` and the lines after it up
#' to the next such line, joined into its sequence. Blank lines, Windows
#' (CRLF) and old Mac (CR) line ends, a UTF-8 byte-order mark and a missing
#' last line end are all read, and bytes are kept as they are. Files are
#' taken as gzip by their first two bytes, as [read_fastq()] takes them,
#' and a gzip file cut short is an error. A file whose first line that is
#' not blank does not start with `>`, such as a FASTQ file, stops with an
#' error that names the file, the record and the line.
#'
#' @inheritParams read_fastq
#' @return `read_fasta()`: a data frame of character columns `name` (the
#'   header line's first word, up to the first space or tab, without its
#'   `>`), `comment` (the rest of the header line after that space or tab,
#'   `""` when there is none) and `seq`. An empty file gives no rows.
#'   [write_fasta()] writes the header lines back as they were read when
#'   the name and comment are parted by one space (a tab is written back as
#'   a space, as [read_fastq()] says).
#'
#'   `read_fasta_chunked()`: the number of records read, invisibly.
#' @seealso [turn_fasta()], [write_fasta()], [read_fastq()].
#' @export
#' @examples
#' path <- system.file("extdata", "dna.fa", package = "seqturn")
#' seqs <- read_fasta(path)
#' seqs$name
#' seq_turn(seqs$seq)
#'
#' # The longest record, reading two records at a time.
#' longest <- 0
#' read_fasta_chunked(path, function(x, pos) longest <<- max(longest, nchar(x$seq)),
#'                    chunk_size = 2)
#' longest
read_fasta <- function(path, progress = interactive()) {
  check_input(path, "path")
  check_flag(progress, "progress")
  read_records(scan_fasta, fasta_columns, path, progress, fasta_cols)
}

#' @rdname read_fasta
#' @export
read_fasta_chunked <- function(path, callback, chunk_size = 10000L,
                               progress = interactive()) {
  check_input(path, "path")
  check_chunked(callback, chunk_size)
  check_flag(progress, "progress")
  read_records(scan_fasta, fasta_columns, path, progress, fasta_cols, callback, chunk_size)
}

#' Write a FASTA file
#'
#' Writes sequences as FASTA: for each record a header line, `>` and the
#' name and the comment parted by a space (the name alone when the comment
#' is `""`), then the sequence, on one line or cut into lines of `width`
#' bytes.
#'
#' A file is written to a temporary file beside `path` and renamed into
#' place only when it is complete, as [write_fastq()] does.
#'
#' @param x A data frame with character columns `name` and `seq`, and
#'   optionally `comment`, as [read_fasta()] gives; or a named character
#'   vector of sequences, whose names are written as the header lines.
#' @param width The length of the sequence lines; 0 (the default) writes
#'   each sequence on one line.
#' @inheritParams write_fastq
#' @return `path`, invisibly.
#' @seealso [read_fasta()], [turn_fasta()].
#' @export
#' @examples
#' seqs <- read_fasta(system.file("extdata", "dna.fa", package = "seqturn"))
#' seqs$seq <- seq_turn(seqs$seq)
#' write_fasta(seqs, stdout(), width = 10)
#'
#' write_fasta(c("primer_fwd 27F" = "AGAGTTTGATCMTGGCTCAG"), stdout())
write_fasta <- function(x, path, width = 0L, compress = 4L) {
  call <- sys.call()
  if (is.character(x) && !is.object(x)) {
    if (is.null(names(x)) || anyNA(names(x))) {
      stop_from_caller("`x` must have names, which are written as the header lines, when it is a ",
            "character vector.", call = call)
    }
    cols <- check_records(list(name = names(x), seq = unname(x)), c("name", "seq"), "x", call)
  } else {
    cols <- check_records(x, c("name", "seq"), "x", call)
  }
  check_width(width, call)
  head <- header_lines(">", cols)
  with_output(path, compress, function(out) {
    for (at in split_rows(length(head))) {
      seqs <- cols$seq[at]
      ends <- "\n"
      if (width) {
        seqs <- wrap_lines(seqs, width)
        # As turn_fasta() writes them: no line for an empty sequence.
        ends <- ifelse(nzchar(seqs), "\n", "")
      }
      write_bytes(out, charToRaw(paste0(head[at], "\n", seqs, ends, collapse = "")))
    }
  }, call)
  invisible(path)
}

check_width <- function(width, call, null_ok = FALSE) {
  if (null_ok && is.null(width)) return(invisible())
  if (!is_whole(width, 0)) {
    stop_from_caller("`width` must be ", if (null_ok) "NULL or ", "a whole number, 0 or more, not ",
                     describe_value(width), ".", call = call)
  }
}

# Each string cut into lines of `width` bytes, parted by "\n".
wrap_lines <- function(x, width) {
  n <- nchar(x, "bytes")
  long <- which(n > width)
  for (i in long) {
    at <- seq.int(1L, n[[i]], by = width)
    x[[i]] <- paste(substring(x[[i]], at, at + width - 1L), collapse = "\n")
  }
  x
}

#' Reverse complement the records of a FASTA file
#'
#' Writes the reverse complement of each record of a FASTA file to another
#' file, a block of records at a time: each header line is kept byte for
#' byte, and the sequence is turned as by [seq_turn()] and wrapped at the
#' input's line width unless `width` is given. Each record keeps its own
#' width, the length of its first sequence line (a record of one line stays
#' one line), so a file whose records have different widths keeps them. The
#' sequences are those of `seqtk seq -r`; with `width` given the output is
#' that of `seqtk seq -r -l width` on ordinary files, and so it is without
#' `width` for a file wrapped at one width.
#'
#' Memory does not grow with the file: a record longer than a block, such
#' as a chromosome, has its sequence kept in a temporary file while it is
#' read and is turned from there. The input is read as [read_fasta()] reads
#' it; the output has `"\n"` line ends and is written and put in place as
#' [turn_fastq()] does.
#'
#' With `workers` above 1, worker processes turn and compress the records,
#' a long record in pieces, as the section Workers of [turn_fastq()] says,
#' which holds for `turn_fasta()` too: on a genome of 0.5 GB, gzip to gzip,
#' a call took 10.5 s with one worker and 4.3 s with four.
#'
#' @param input The FASTA file to read.
#' @param width `NULL` (the default) to keep each record's line width, or
#'   the length of the output's sequence lines, 0 for one line a record.
#' @inheritParams turn_fastq
#' @return The number of records, invisibly.
#' @seealso [turn_fastq()], [read_fasta_chunked()].
#' @export
#' @examples
#' out <- tempfile(fileext = ".fa")
#' turn_fasta(system.file("extdata", "dna.fa", package = "seqturn"), out)
#' writeLines(readLines(out))
#'
#' turn_fasta(system.file("extdata", "rna.fa", package = "seqturn"), out, type = "RNA",
#'            width = 8)
#' writeLines(readLines(out))
turn_fasta <- function(input, output, type = "DNA", width = NULL, compress = 4L,
                       progress = interactive(),
                       workers = getOption("seqturn.workers", getOption("mc.cores", 2L))) {
  call <- sys.call()
  check_turn(input, output, type, progress, call)
  check_width(width, call, null_ok = TRUE)
  if (!is.null(width)) width <- as.integer(width)
  workers <- check_workers(workers, call)
  out <- open_output(output, compress, "output", call, members = workers > 1L)
  on.exit(discard_output(out))
  n <- with_workers(out, workers, compress, function(put) {
    scan_fasta(input, function(batch) {
      if (isTRUE(batch$long)) put_long_turned(put, batch, type, width, input)
      else put(fasta_turned, batch, type, width, input)
    }, progress)
  })
  commit_output(out)
  invisible(n)
}
