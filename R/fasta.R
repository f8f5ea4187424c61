# FASTA: records found in blocks of text, read into data frames, written,
# and turned from file to file. A record too long to hold with a block (a
# chromosome) has its sequence spilled to a temporary file as it is read,
# and is turned by reading that file back from its end.

# Reads a FASTA file and calls `each(batch)` for its records, in order.
# Returns the number of records. A batch is one of two kinds.
#
# Most batches hold the whole records of a block. `buf` is the block,
# `text` its string (NULL when it holds a NUL byte past its records), and
# `head_st` and `head_nl` are where each header line starts and ends in
# it. The records' sequence bytes, one after another, are those of the
# lines that start at `seq_st` and are `seq_len` long (batch_seq() gathers
# them), and `m` their lengths. `width` is each record's line width: the
# length of its first sequence line when it has more than one, else 0.
#
# A record longer than a block, such as a chromosome, comes alone, with
# `long` TRUE. `head` is its header line's bytes, `spill` a file that
# holds its `m` bytes of sequence, and `width` is as above.
scan_fasta <- function(path, each, progress = FALSE, env = parent.frame(),
                       block = turn_block_size()) {
  lines <- 0
  long <- NULL
  on.exit(if (!is.null(long)) drop_long(long))
  scan_blocks(path, function(buf, eof, records) {
    nl <- grepRaw(byte_nl, buf, fixed = TRUE, all = TRUE)
    n_lines <- length(nl)
    st <- if (n_lines) c(1L, nl[-n_lines] + 1L) else integer(0)
    lead <- buf[st]
    is_head <- lead == byte_gt
    heads <- which(is_head)
    first <- if (length(heads)) heads[[1L]] else n_lines + 1L
    before <- seq_len(first - 1L)
    # The lengths of the lines' sequence: comment lines have none. Lines
    # before the first record may be blank or comments only.
    len <- nl - st
    comments <- which(lead == byte_semicolon)
    before_bad <- is.null(long) && any(len[before] > 0L & lead[before] != byte_semicolon)
    text <- block_text(buf)
    # A block inside one line has no whole line to check (spill_open_line()).
    if (n_lines && (before_bad || valid_bytes(fasta_pattern, text) < end_of(nl))) {
      len <- fasta_lines(buf, st, nl, is_head, !is.null(long), path, lines, records)
    } else {
      len[comments] <- 0L
    }
    done <- 0
    if (!is.null(long)) {
      spill_lines(long, buf, st, len, before)
      if (first <= n_lines || eof) {
        each(finish_long(long))
        drop_long(long)
        long <<- NULL
        done <- 1
      }
    }
    # All records whose next header is in the block are whole; so are all
    # at the end of the file.
    n_whole <- length(heads) - !eof
    if (n_whole > 0L) {
      each(fasta_batch(buf, text, st, nl, len, is_head, heads[seq_len(n_whole)],
                       c(heads[-1L] - 1L, n_lines)[seq_len(n_whole)]))
      done <- done + n_whole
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
    if (is.null(long)) {
      return(list(rest = buf[seq.int(end + 1L, length.out = length(buf) - end)], records = done))
    }
    # With no line end, the block goes on the line the last one ended in.
    skip <- if (n_lines) 0L else long$skip
    list(rest = spill_open_line(long, buf, text, end + 1L, skip), records = done)
  }, progress, env, block)
}

# The position of the last line end, 0 for none.
end_of <- function(nl) if (length(nl)) nl[[length(nl)]] else 0L

# The lengths of the sequence in each line of a block, judged line by line
# when the block holds something other than the sequence lines, comment
# lines and header lines that hold only what they may: white space that
# ends a sequence line is not part of the sequence, nor is a comment line;
# anything else that breaks a rule stops the reading with an error that
# names the first line to do so. `open` tells whether a record goes on
# from the block before; `lines_before` and `records` count the lines and the
# whole records before the block.
fasta_lines <- function(buf, st, nl, is_head, open, path, lines_before, records) {
  n_lines <- length(nl)
  lead <- buf[st]
  is_comment <- !is_head & lead == byte_semicolon
  in_record <- open | cumsum(is_head) > 0L
  is_seq <- in_record & !is_head & !is_comment
  # The end of each sequence line's bytes, before its last white space.
  ends <- nl
  repeat {
    white <- which(is_seq & ends > st & (buf[pmax(ends - 1L, 1L)] == byte_space |
                                           buf[pmax(ends - 1L, 1L)] == byte_tab))
    if (!length(white)) break
    ends[white] <- ends[white] - 1L
  }
  not_first <- which(!in_record & !is_comment & nl > st)
  bad <- first_fault(
    if (length(not_first)) list(line = not_first[[1L]], kind = "first"),
    first_bad_byte(buf, st, nl, which(is_head), "title", skip = 1L),
    first_bad_byte(buf, st, nl, which(is_comment), "title", skip = 1L, kind = "comment"),
    first_bad_byte(buf, st, ends, which(is_seq), "seq"))
  if (!is.null(bad)) {
    line <- bad$line
    fault <- if (bad$kind == "first") {
      paste0("its first line does not start with '>'", if (lead[line] == byte_at) ": FASTQ?")
    } else {
      byte_fault(bad$kind, bad$byte)
    }
    record <- records + max(1L, open + sum(is_head[seq_len(line)]))
    stop_not_format("FASTA", path, record, lines_before + line, buf, st, nl, line, fault)
  }
  len <- ends - st
  len[!is_seq] <- 0L
  len[is_head] <- (nl - st)[is_head]
  len
}

# The batch of the whole records whose header lines are `heads` and whose
# last lines are `ends`.
fasta_batch <- function(buf, text, st, nl, len, is_head, heads, ends) {
  n <- length(heads)
  span <- seq.int(heads[[1L]], ends[[n]])
  seq_lines <- span[!is_head[span] & len[span] > 0L]
  rec <- cumsum(is_head[span])[seq_lines - heads[[1L]] + 1L]
  counts <- tabulate(rec, n)
  first_len <- integer(n)
  first_len[rec[!duplicated(rec)]] <- len[seq_lines][!duplicated(rec)]
  m <- as.integer(rowsum_by(len[seq_lines], rec, n))
  list(buf = buf, text = text, head_st = st[heads], head_nl = nl[heads],
       seq_st = st[seq_lines], seq_len = len[seq_lines], m = m,
       width = ifelse(counts > 1L, first_len, 0L))
}

# The sequence bytes of a batch's records, one after another.
batch_seq <- function(batch) batch$buf[sequence(batch$seq_len, batch$seq_st)]

# The same turned as one sequence, which puts the records in reverse order.
# The block's string, made for its checks, is turned whole, which reverses
# it: each sequence line's turned bytes stand at the mirror of its place,
# the lines in reverse order, and are gathered from there.
batch_turned <- function(batch, type) {
  if (is.null(batch$text)) return(turn_nul_free(batch_seq(batch), type))
  block <- charToRaw(turn_engine(batch$text, type))
  back <- rev(seq_along(batch$seq_len))
  len <- batch$seq_len[back]
  block[sequence(len, length(batch$buf) + 2L - batch$seq_st[back] - len)]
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

# A record longer than a block, whose header line is `head`: its sequence
# lines are written to a spill file as they are read, one that
# spill_lines() makes when the record has a sequence. The spill is kept in
# `long` before it is opened, so that drop_long() removes it whatever stops
# the call.
#
# A line that a block ends inside is spilled as far as it has come (see
# spill_open_line()): `open_len` counts its bytes spilled so far, and the
# next block starts with the first `skip` of them, read again but not
# spilled again.
start_long <- function(head) {
  long <- new.env(parent = emptyenv())
  long$head <- head
  long$out <- NULL
  long$m <- 0
  long$lines <- 0
  long$first_len <- 0
  long$open_len <- 0
  long$skip <- 0L
  long
}

# Spills the sequence lines `lines` of the block, whose sequence bytes are
# `len[i]` long from `st[i]`. The block's first line may go on the line
# the last block ended inside.
spill_lines <- function(long, buf, st, len, lines) {
  lines <- lines[len[lines] > 0L]
  if (!length(lines)) return(invisible())
  whole <- len[lines]
  if (long$open_len && lines[[1L]] == 1L) {
    whole[[1L]] <- long$open_len + len[[1L]] - long$skip
    st[[1L]] <- st[[1L]] + long$skip
    len[[1L]] <- len[[1L]] - long$skip
    long$open_len <- 0
    long$skip <- 0L
  }
  if (!long$lines) long$first_len <- whole[[1L]]
  long$lines <- long$lines + length(lines)
  spill_bytes(long, buf[sequence(len[lines], st[lines])])
}

spill_bytes <- function(long, bytes) {
  if (is.null(long$out)) {
    long$out <- new_output("scratch")
    open_scratch(long$out, long$head)
  }
  long$m <- long$m + length(bytes)
  write_bytes(long$out, bytes)
}

# The bytes of `buf` from `from` on, a line of a long record that the block
# ends inside, of which the first `skip` are spilled already: what is to be
# read again with the next block. `text` is the block's string, or NULL. A
# header or comment line is read again whole, and so is a short line. A
# sequence line is spilled
# as far as its last byte that is not white space, which is read again
# with the white space after it, where the line's end will tell whether
# that white space ends it; its first 40 bytes are read again too, for an
# error to quote the line from its start. So a line of any length is read
# in linear time and in a block's memory. Bytes no sequence holds are left
# to be found where the line ends.
spill_open_line <- function(long, buf, text, from, skip) {
  n <- length(buf)
  if (from > n) return(raw(0))
  # A line that holds less than half the block costs little to read again.
  if (!skip && (2 * (n - from + 1) < n || buf[[from]] == byte_gt || buf[[from]] == byte_semicolon)) {
    return(buf[seq.int(from, n)])
  }
  keep <- n
  while (keep >= from && (buf[[keep]] == byte_space || buf[[keep]] == byte_tab)) keep <- keep - 1L
  last <- keep - 1L
  if (last < from + skip || is.null(text) || first_bad_in_last_line(text) <= last) {
    return(buf[seq.int(from, n)])
  }
  spill_bytes(long, buf[seq.int(from + skip, last)])
  long$open_len <- long$open_len + (last - from - skip + 1L)
  long$skip <- min(40L, last - from + 1L)
  c(buf[seq.int(from, length.out = long$skip)], buf[seq.int(keep, n)])
}

# Where in `text` the first byte of its last line stands that no sequence
# holds, or past its end when there is none.
first_bad_in_last_line <- function(text) {
  at <- regexpr(last_line_bad_pattern, text, perl = TRUE, useBytes = TRUE)
  if (at > 0L) at else .Machine$integer.max
}

finish_long <- function(long) {
  if (!is.null(long$out)) close_scratch(long$out)
  list(long = TRUE, head = long$head, spill = long$out$tmp, m = long$m,
       width = if (long$lines > 1) long$first_len else 0)
}

drop_long <- function(long) {
  if (!is.null(long$out)) discard_output(long$out)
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
  seqs <- bytes_text(batch_seq(batch), c(path, "a sequence"))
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
  # The records hold no NUL byte: scan_fasta() has checked their bytes.
  turned <- batch_turned(batch, type)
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
  size <- if (w) w * max(1, floor(turn_block_size() / w)) else turn_block_size()
  con <- NULL
  on.exit(suspendInterrupts(if (!is.null(con)) close(con)))
  con <- file(batch$spill, "rb")
  done <- 0
  while (done < m) {
    take <- min(size, m - done)
    seek(con, m - done - take)
    x <- readBin(con, "raw", take)
    if (length(x) != take) {
      stop_file(sprintf("reading '%s' failed: it holds %s bytes, not the %s written to it.",
                        batch$spill, format(file.size(batch$spill), scientific = FALSE),
                        format(m, scientific = FALSE)))
    }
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
#' last line end are all read, and header lines are kept as they are. Files
#' are taken as gzip by their first two bytes and checked as [read_fastq()]
#' checks them: a gzip file cut short, with bytes after its gzip data other
#' than zero padding, or with a member that does not match its checksum, is
#' an error. The inputs taken (files, FIFOs, `"/dev/stdin"`, connections)
#' and the strings returned (valid UTF-8 marked as UTF-8, other bytes as
#' `"bytes"`) are those of [read_fastq()]: see its "Inputs" and "Text".
#'
#' A sequence holds letters and the gap and stop signs `-`, `.` and `*`
#' only, as in [read_fastq()]: a digit, a `>`, a space or a tab inside a
#' line, a control or NUL byte, or a FASTQ record appended to the file is
#' an error. Two things that real files hold are read as Biostrings reads
#' them, where seqtk and seqkit would take them as sequence:
#' * white space (spaces and tabs) that ends a sequence line is dropped,
#'   and inside a record a line of white space alone is a blank line;
#' * a line that starts with `;` is a comment, of the original FASTA
#'   format, and is skipped wherever it stands; [turn_fasta()] does not
#'   write it.
#'
#' Header and comment lines hold no control byte but the tab. A file whose
#' first line that is not empty or a comment does not start with `>` (a
#' line of white space before the first record, as a table has, included),
#' such as a FASTQ file, and a record that breaks a rule stop with an error that
#' names the file, the record, the line and what is wrong. So a turned
#' file reads back as the same records.
#'
#' @inheritSection write_fastq Temporary files
#' @inheritParams read_fastq
#' @param callback A function called for each chunk with the chunk's
#'   records, a data frame as `read_fasta()` gives, and, when it takes a
#'   second argument (or `...`), the number of the chunk's first record in
#'   the file: `function(x) ...` or `function(x, pos) ...`. When it returns
#'   `FALSE`, reading stops. An error in it names it as it was passed, such
#'   as "Error in f(x, pos)".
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
  read_records(scan_fasta, fasta_columns, fasta_cols)
}

#' @rdname read_fasta
#' @export
read_fasta_chunked <- function(path, callback, chunk_size = 10000L,
                               progress = interactive()) {
  read_records(scan_fasta, fasta_columns, fasta_cols)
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
#' @inheritSection write_fastq Where the output goes
#' @inheritSection write_fastq Temporary files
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
  check_given(c("x", "path"), call)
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
  }, "path", call)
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
#' read and is turned from there (see "Temporary files"). The input is read
#' as [read_fasta()] reads it; the output has `"\n"` line ends and is
#' written and put in place as [turn_fastq()] does, to a file or a
#' connection.
#'
#' With `workers` above 1, worker processes turn and compress the records,
#' a long record in pieces, as the section Workers of [turn_fastq()] says,
#' which holds for `turn_fasta()` too: on a genome of 0.5 GB, gzip to gzip,
#' a call took 13.6 s with one worker and 6.5 s with four (seqkit 5.6 s).
#'
#' @inheritSection write_fastq Where the output goes
#' @inheritSection write_fastq Temporary files
#' @param input The FASTA file to read: a file name or a connection, as
#'   [read_fastq()] takes them (see its "Inputs").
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
  check_given(c("input", "output"), call)
  input <- check_turn(input, type, progress, call)
  check_width(width, call, null_ok = TRUE)
  if (!is.null(width)) width <- as.integer(width)
  workers <- check_workers(workers, call)
  invisible(with_output(output, compress, function(out) {
    with_workers(out, workers, compress, function(put) {
      scan_fasta(input, function(batch) {
        if (isTRUE(batch$long)) put_long_turned(put, batch, type, width, input)
        else put(fasta_turned, batch, type, width, input)
      }, progress)
    })
  }, "output", call, input, members = workers > 1L))
}
