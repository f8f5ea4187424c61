# FASTQ: records found in blocks of text, read into data frames, written,
# and turned from file to file without making a string for each line.

# The batch of a block: the whole FASTQ records at the start of `buf`,
# text with "\n" line ends that starts where a record may start. Records
# of any other shape, such as wrapped ones, are rewritten as four lines
# each. A batch is a list: `buf`, whose first `used` bytes hold the `k`
# records; `nl`, where their 4 * `k` lines end; `rest`, the bytes after
# them, to be read again with the next block; `lines_taken`, the number of
# input lines they took; and `text`, the string of `buf` when `buf` is the
# block itself, else NULL. `lines_before` and `records` count the lines
# and records before `buf`, for errors. A record that breaks a rule of the
# format is an error, and so, at the end of the file (`eof`), is one cut
# short.
fastq_batch <- function(buf, eof, path, lines_before, records) {
  nl <- grepRaw(byte_nl, buf, fixed = TRUE, all = TRUE)
  n_lines <- length(nl)
  st <- if (n_lines) c(1L, nl[-n_lines] + 1L) else integer(0)
  k <- n_lines %/% 4L
  # The records of four lines: "@" line, sequence, "+" line, quality as
  # long as the sequence. Where they hold, reading the record line by line
  # would find the same record.
  h <- seq.int(1L, by = 4L, length.out = k)
  len_seq <- nl[h + 1L] - st[h + 1L]
  fine <- buf[st[h]] == byte_at & buf[st[h + 2L]] == byte_plus &
    buf[st[h + 1L]] != byte_plus & len_seq == nl[h + 3L] - st[h + 3L]
  n_four <- if (all(fine)) k else which(!fine)[[1L]] - 1L
  # Of those, the ones whose lines hold only what they may; the first that
  # does not is read line by line, which names what is wrong with it.
  text <- block_text(buf)
  if (n_four) {
    valid <- valid_bytes(fastq_pattern, text)
    if (valid < nl[[4L * n_four]]) n_four <- sum(nl[4L * seq_len(n_four)] <= valid)
  }
  if (n_four == k && (!eof || 4L * k == n_lines)) {
    used <- if (k) nl[[4L * k]] else 0L
    return(list(buf = buf, used = used, nl = nl[seq_len(4L * k)], k = k,
                rest = buf[seq.int(used + 1L, length.out = length(buf) - used)],
                lines_taken = 4L * k, text = text))
  }
  # Any other shape, read line by line from the first record that is not
  # of four lines, and written out as four-line records.
  line_read <- fastq_lines(buf, st, nl, 4L * n_four + 1L, eof, path, lines_before,
                           records + n_four)
  four_end <- if (n_four) nl[[4L * n_four]] else 0L
  gathered <- c(buf[seq_len(four_end)], line_read$bytes)
  used <- if (line_read$last) nl[[line_read$last]] else 0L
  list(buf = gathered, used = length(gathered),
       nl = grepRaw(byte_nl, gathered, fixed = TRUE, all = TRUE), k = n_four + line_read$k,
       rest = buf[seq.int(used + 1L, length.out = length(buf) - used)],
       lines_taken = line_read$last)
}

# Reads records line by line from line `from` of `buf`: a "@" line, the
# lines of sequence up to a line that starts with "+" (one line, empty,
# for an empty read; no blank line among them otherwise), a "+" line that
# is bare or repeats the title, then lines of quality until they hold as
# many bytes as the sequence, whatever they start with (one empty line for
# an empty read, which the end of the file may stand for). Blank lines
# between records are skipped. Gives the records found whole, as
# four-line text (`bytes`, `k` records) and the
# last line they took. The first record that breaks a rule stops the
# reading with an error that names it: its shape is judged first, then
# the bytes of its lines.
fastq_lines <- function(buf, st, nl, from, eof, path, lines_before, records) {
  len <- nl - st
  first <- buf[st]
  n_lines <- length(nl)
  piece_from <- piece_len <- vector("list", n_lines)
  # The lines of each record found, by kind, whose bytes are looked at
  # together.
  heads <- integer(n_lines)
  seq_at <- qual_at <- vector("list", n_lines)
  n_pieces <- 0L
  k <- 0L
  last <- from - 1L
  i <- from
  stop_at <- function(record, line, fault) {
    stop_not_format("FASTQ", path, record, lines_before + line, buf, st, nl, line, fault)
  }
  # A bad byte in a record before this one is told first.
  check_bytes <- function() {
    at <- seq_len(k)
    bad <- first_fault(
      first_bad_byte(buf, st, nl, heads[at], "title", skip = 1L),
      first_bad_byte(buf, st, nl, unlist(seq_at[at]), "seq"),
      first_bad_byte(buf, st, nl, unlist(qual_at[at]), "qual"))
    if (!is.null(bad)) {
      stop_at(records + findInterval(bad$line, heads[at]), bad$line,
              byte_fault(bad$kind, bad$byte))
    }
  }
  fail <- function(line, fault) {
    check_bytes()
    stop_at(records + k + 1L, line, fault)
  }
  while (i <= n_lines) {
    if (len[i] == 0L) {
      i <- i + 1L
      last <- i - 1L
      next
    }
    head <- i
    if (first[head] != byte_at) {
      fasta <- records + k == 0L && first[head] == byte_gt
      fail(head, paste0("its first line does not start with '@'", if (fasta) ": FASTA?"))
    }
    i <- i + 1L
    while (i <= n_lines && (len[i] == 0L || first[i] != byte_plus)) {
      # No sequence starts with "@": that is the next record's first line.
      if (len[i] && first[i] == byte_at) {
        fail(head, sprintf("it has no '+' line before line %d, which starts with '@'",
                           lines_before + i))
      }
      i <- i + 1L
    }
    if (i > n_lines) {
      if (eof) fail(head, "the file ends inside it")
      break
    }
    seq_lines <- seq.int(head + 1L, length.out = i - head - 1L)
    if (!length(seq_lines)) fail(head, "it has no sequence line before its '+' line")
    blank <- seq_lines[len[seq_lines] == 0L]
    if (length(blank) && length(seq_lines) > 1L) {
      fail(blank[[1L]], "a blank line stands inside its sequence")
    }
    plus <- i
    if (len[plus] > 1L && !(len[plus] == len[head] &&
        identical(buf[seq.int(st[plus] + 1L, nl[plus] - 1L)],
                  buf[seq.int(st[head] + 1L, nl[head] - 1L)]))) {
      fail(plus, "its '+' line is neither '+' alone nor '+' and its title")
    }
    need <- sum(len[seq_lines])
    i <- i + 1L
    qual_from <- i
    got <- 0
    # An empty read has its empty quality line, which at the end of the
    # file is the last line without its line end.
    if (!need) {
      if (i > n_lines && !eof) break
      if (i <= n_lines) {
        if (len[i]) {
          fail(head, sprintf("its sequence is empty but its quality line, line %d, is not",
                             lines_before + i))
        }
        i <- i + 1L
      }
    }
    while (got < need && i <= n_lines) {
      if (!len[i]) {
        fail(i, if (i == qual_from) sprintf("its quality line is empty and its sequence %d bytes long", need)
                else "a blank line stands inside its quality")
      }
      got <- got + len[i]
      i <- i + 1L
    }
    if (got > need) {
      # A line that overshoots and starts with "@" is taken to be the next
      # record, the quality to be short.
      over <- i - 1L
      short <- first[over] == byte_at && got - len[over] > 0
      fail(head, sprintf("its quality is %d bytes long and its sequence %d",
                         if (short) got - len[over] else got, need))
    }
    if (got < need) {
      if (!eof) break
      fail(head, if (got) sprintf("its quality is %d bytes long and its sequence %d", got, need)
                 else "the file ends inside it")
    }
    qual_lines <- seq.int(qual_from, length.out = i - qual_from)
    # The "@" line with its "\n", the sequence lines joined, "+", then the
    # quality lines joined, each part ended by a "\n" (the header's own).
    pf <- c(st[head], st[seq_lines], nl[head], NA, nl[head], st[qual_lines], nl[head])
    pl <- c(len[head] + 1L, len[seq_lines], 1L, 1L, 1L, len[qual_lines], 1L)
    n_pieces <- n_pieces + 1L
    piece_from[[n_pieces]] <- pf
    piece_len[[n_pieces]] <- pl
    k <- k + 1L
    heads[k] <- head
    seq_at[[k]] <- seq_lines
    qual_at[[k]] <- qual_lines
    last <- i - 1L
  }
  check_bytes()
  pf <- unlist(piece_from[seq_len(n_pieces)])
  pl <- unlist(piece_len[seq_len(n_pieces)])
  # The "+" of each record's third line: one byte past the end of `buf`.
  src <- c(buf, byte_plus)
  pf[is.na(pf)] <- length(src)
  list(bytes = src[sequence(pl, pf)], k = k, last = last)
}

# Calls `each(batch)` for the records of a FASTQ file, a block at a time,
# where `batch` is what fastq_batch() gives. Returns the number of
# records.
scan_fastq <- function(path, each, progress = FALSE, env = parent.frame(),
                       block = turn_block_size()) {
  lines <- 0
  scan_blocks(path, function(buf, eof, records) {
    batch <- fastq_batch(buf, eof, path, lines, records)
    lines <<- lines + batch$lines_taken
    if (batch$k) each(batch)
    list(rest = batch$rest, records = batch$k, whole_lines = TRUE)
  }, progress, env, block)
}

# The columns of the data frames the FASTQ readers give.
fastq_cols <- c("name", "comment", "seq", "qual")

# The columns of a batch of FASTQ records, as strings.
fastq_columns <- function(batch, path) {
  k <- batch$k
  nl <- batch$nl
  st <- c(1L, nl[-length(nl)] + 1L)
  h <- seq.int(1L, by = 4L, length.out = k)
  # The bytes after the records are made text too, which costs less than
  # copying the records out; the block's string, made for its checks,
  # serves when the records are the block's own.
  text <- if (is.null(batch$text)) bytes_text(batch$buf, c(path, "it")) else bytes_marked(batch$text)
  c(header_columns(batch$buf, text, st[h] + 1L, nl[h] - 1L),
    list(seq = substring(text, st[h + 1L], nl[h + 1L] - 1L),
         qual = substring(text, st[h + 3L], nl[h + 3L] - 1L)))
}

# The bytes that turn_fastq() writes for a batch: each header line as it
# is, the sequence turned, "+", the quality reversed. The batch's text is
# turned whole by one call of the engine, which reverses it, so a record's
# turned sequence stands in the turned text at the mirror of its place,
# followed by the "\n" of its header line; its quality is read backwards
# from the text itself, followed by the "\n" of its "+" line. One index
# over the text, the turned text and a "+\n" gathers the output.
fastq_turned <- function(batch, type, path) {
  k <- batch$k
  nl <- batch$nl
  # The bytes after the batch's records are turned too, which costs less
  # than copying the records out.
  bytes <- batch$buf
  n <- length(bytes)
  h <- seq.int(1L, by = 4L, length.out = k)
  st_head <- c(1L, nl[h[-1L] - 1L] + 1L)
  # The records hold no NUL byte: fastq_batch() has checked their bytes,
  # and the block's string, made for that, serves the engine when it is
  # the batch's.
  turned <- if (is.null(batch$text)) turn_nul_free(bytes, type) else charToRaw(turn_engine(batch$text, type))
  src <- join_raw(bytes, turned, c(byte_plus, byte_nl))
  len_seq <- nl[h + 1L] - nl[h] - 1L
  len <- c(rbind(nl[h] - st_head + 1L, len_seq + 1L, 2L, len_seq + 1L))
  # For the block "@r\nAC\n+\nIJ\n" (n = 11 bytes, its lines ending at 3, 6,
  # 8 and 11), `src` is the block (bytes 1 to 11), the block turned (12 to
  # 22), which holds the complement of block byte p at 2n + 1 - p, and "+\n"
  # (23, 24). The pieces: the header line, 3 bytes from 1; the sequence
  # turned, bytes 5 and 4 and the header's "\n" at 3, so 3 bytes from
  # 2n + 1 - 5 = 2n + 2 - 6, the end of the sequence line; "+\n", 2 bytes
  # from 2n + 1; the quality reversed, 3 bytes back from 10 (its end less
  # one) to the "+" line's "\n" at 8. Together: "@r\nGT\n+\nJI\n".
  from <- c(rbind(st_head, 2L * n + 2L - nl[h + 1L], 2L * n + 1L, nl[h + 3L] - 1L))
  src[sequence(len, from, by = rep(c(1L, 1L, 1L, -1L), k))]
}

# Exported ----------------------------------------------------------------

#' Read a FASTQ file
#'
#' Reads the records of a FASTQ file, plain or gzip-compressed, into a data
#' frame, one record a row. `read_fastq_chunked()` reads them a chunk at a
#' time and passes each chunk to a function, so that a file of any size can
#' be worked through in little memory.
#'
#' @section What is read:
#' A record is a header line starting with `@`, lines of sequence, a line
#' starting with `+` and lines of quality, one byte for each base. The
#' sequence and quality are usually one line each; where they are wrapped
#' over several lines, the sequence's length decides where the quality
#' ends, whatever its lines start with (a quality line may start with `@`
#' or `+`). Blank lines between records, Windows (CRLF) and old Mac (CR)
#' line ends, a UTF-8 byte-order mark and a missing last line end are all
#' read.
#'
#' Each line holds only what it may: a header line no control byte but the
#' tab (which parts the name from the comment); a sequence letters and the
#' gap and stop signs `-`, `.` and `*`, with no white space; a quality the
#' bytes from `!` to `~`. The `+` line is `+` alone or `+` followed by the
#' record's title, byte for byte. A record has at least one sequence line;
#' a blank line stands between records only, but for an empty read, whose
#' sequence and quality are one empty line each (the quality line may be
#' the file's last line, without its line end). No line holds a NUL byte.
#' So a turned file reads back as the same records.
#'
#' A file is taken as gzip by its first two bytes, whatever its name, and
#' may hold several gzip members, as bgzip and `cat` of gzip files make, and
#' zero padding after the last, as `gzip -t` takes it. A gzip file cut short
#' (a member or its header not whole), with other bytes after its last
#' member, or whose member does not match its checksum or stored length, is
#' an error that says which and at which byte. A member longer than 1 MB is
#' checked by its stored length at the end of the file; one cut exactly
#' where its last four bytes happen to store its length so far is not
#' caught. Text that is not FASTQ (a FASTA file, a missing `+` line, a
#' quality not as long as its sequence, a byte a line may not hold, a file
#' that ends inside a record) stops with an error that names the file, the
#' first record that breaks a rule, its line and what is wrong, such as
#' "'reads.fq' is not FASTQ at record 2 (line 8, 'II I'): its quality holds
#' a space, outside '!' to '~'."
#'
#' @section Inputs:
#' `path` is read once, from its start to its end, so it may be a regular
#' file, a FIFO, `"/dev/stdin"` or another pipe, plain or gzip either way.
#' It may also be a connection: one not open, such as [file()], [pipe()] or
#' [url()], is opened for reading bytes (`"rb"`) and closed after; one open
#' for reading bytes is read from where it stands and left open; [stdin()]
#' is read as `file("stdin")`, the process's standard input. [gzcon()]
#' gives only a file's first gzip member: pass a bgzip or joined file by
#' name, or as a plain connection, which is decompressed here. A gzip
#' input that is not a regular file (a pipe, a connection) is first copied
#' to a file in [tempdir()], removed when the call ends.
#'
#' @section Text:
#' Header and sequence text that is valid UTF-8 and not ASCII is returned
#' marked as UTF-8, so that [nchar()], [toupper()] and [sprintf()] work on
#' its characters; ASCII text has no mark. Text that is not valid UTF-8
#' (Latin-1, say) is returned marked as `"bytes"`, its bytes as the file
#' holds them, which [write_fastq()] writes back unchanged; convert it with
#' [iconv()] to work on its characters.
#'
#' @param path The file name, or a connection (see "Inputs").
#' @param callback A function called for each chunk with the chunk's
#'   records, a data frame as `read_fastq()` gives, and, when it takes a
#'   second argument (or `...`), the number of the chunk's first record in
#'   the file: `function(x) ...` or `function(x, pos) ...`. When it returns
#'   `FALSE`, reading stops. An error in it names it as it was passed, such
#'   as "Error in f(x, pos)".
#' @param chunk_size The number of records in each chunk; the last one may
#'   hold fewer.
#' @inheritParams turn_fastq
#' @return `read_fastq()`: a data frame of character columns `name` (the
#'   header line's first word, up to the first space or tab, without its
#'   `@`), `comment` (the rest of the header line after that space or tab,
#'   `""` when there is none), `seq` and `qual`. [write_fastq()] writes it
#'   back as it was read for a file of four-line records whose names and
#'   comments are parted by one space: a tab after the name is written back
#'   as a space, and white space that ends a header line with no comment
#'   is not written, as `seqtk seq` writes them ([turn_fastq()] keeps each
#'   header line byte for byte).
#'
#'   `read_fastq_chunked()`: the number of records read, invisibly.
#' @seealso [turn_fastq()] to turn a whole file without reading it into R,
#'   [write_fastq()], [read_fasta()].
#' @export
#' @examples
#' path <- system.file("extdata", "reads.fq.gz", package = "seqturn")
#' reads <- read_fastq(path)
#' reads[1:2, ]
#'
#' # The mean length of the reads, a chunk of two at a time.
#' total <- 0
#' n <- read_fastq_chunked(path, function(x, pos) total <<- total + sum(nchar(x$seq)),
#'                         chunk_size = 2)
#' total / n
read_fastq <- function(path, progress = interactive()) {
  read_records(scan_fastq, fastq_columns, fastq_cols)
}

#' @rdname read_fastq
#' @export
read_fastq_chunked <- function(path, callback, chunk_size = 10000L,
                               progress = interactive()) {
  read_records(scan_fastq, fastq_columns, fastq_cols)
}

#' Write a FASTQ file
#'
#' Writes reads as FASTQ, four lines a record: `@`, the name and the
#' comment parted by a space (the name alone when the comment is `""`), the
#' sequence, `+`, the quality.
#'
#' @section Where the output goes:
#' `path` (`output` for [turn_fastq()] and [turn_fasta()]) is a file name
#' or a connection.
#'
#' * A **file name** is written as gzip when it ends in `.gz`. The bytes go
#'   to a temporary file in the same directory, renamed to the name given
#'   only once all is written and checked: an error, an interrupt or a time
#'   limit leaves the file that was there before, or none. Every write is
#'   checked, and a failed one stops the call with an error that names the
#'   file and says why, such as "the disk is full".
#' * An **existing file** is replaced by a new file with the same permission
#'   bits (its owner is the user who writes it). A file that the user
#'   cannot write, such as one of mode 444, is refused and left as it is, as
#'   the shell's `>` refuses it; root may write any file, as in the shell,
#'   and a read-only one stays read-only.
#' * A **symbolic link** is written through: the file it points to is
#'   replaced, the temporary file being made beside that file, and the link
#'   stays. A link to a file that does not exist yet makes that file.
#' * A **hard link** is split: the name given gets the new file, and the old
#'   file's other names keep what it held (R cannot tell how many names a
#'   file has). An output that is another name of the input thus leaves the
#'   input as it was.
#' * A **FIFO** (named pipe), a **character device** such as `/dev/null`,
#'   and the descriptors `/dev/stdout`, `/dev/stderr` and `/dev/fd/N` are
#'   written to in place as streams, as the shell's `>` writes to them:
#'   with no temporary file, so an error midway leaves what was written.
#'   Opening a FIFO waits until a process opens it to read. A directory, a
#'   block device or a socket is refused.
#' * A **connection**, such as [stdout()] in a pipeline or a [file()] or
#'   [gzfile()] connection, is written as it is given, with no temporary
#'   file: one that is open stays open, one that is not is opened for
#'   writing, in binary, and closed (so destroyed) when the call ends.
#'   `compress` applies to file names only; gzip to a connection takes a
#'   [gzfile()] connection.
#'
#' @section Temporary files:
#' The temporary file beside an output is named
#' `.NAME.seqturn-PID-HOST-XXXX.part`: `NAME` is the output's name (cut
#' short when long), `PID` and `HOST` are the process id and host name of
#' the R session that writes it, and `XXXX` is random. It is removed when
#' the call ends, by an error or an interrupt too. A process killed with
#' `kill -9` or SIGTERM (which R does not catch), or one that crashes,
#' leaves it; the first call of an R session that writes into that
#' directory removes such files there whose process has ended, when they
#' were made on the same host by the same user (on Unix-alikes: Windows
#' gives no way to ask whether a process still runs).
#'
#' [turn_fasta()] and [read_fasta()] keep the sequence of a record longer
#' than a block (a chromosome) in a file `seqturn-record-PID-HOST-XXXX` in
#' R's session temporary directory, [tempdir()], which is made in `TMPDIR`;
#' the file is removed once the record is read. A gzip input that is not a
#' regular file (a pipe, a connection) is copied there to a file
#' `seqturn-input-PID-HOST-XXXX.gz`, removed when the call ends. A killed R
#' session leaves its temporary directory, and such files in it; a later
#' call that keeps a record or copies an input so removes the files of
#' ended processes of the same host and user. A full `TMPDIR` stops the
#' call with an error that says so.
#'
#' @param reads A data frame with character columns `name`, `seq` and
#'   `qual`, and optionally `comment`, as [read_fastq()] gives.
#' @param path A file name, written as gzip when it ends in `.gz`, or a
#'   connection, such as [stdout()], written as it is given; see "Where the
#'   output goes".
#' @param compress The gzip compression level, from 1 (fastest) to 9
#'   (smallest), for a file name ending in `.gz`.
#' @return `path`, invisibly.
#' @seealso [read_fastq()], [turn_fastq()].
#' @export
#' @examples
#' reads <- read_fastq(system.file("extdata", "reads.fq.gz", package = "seqturn"))
#' out <- tempfile(fileext = ".fq")
#' write_fastq(reads[1:2, ], out)
#' writeLines(readLines(out))
#' write_fastq(reads[1, ], stdout())
write_fastq <- function(reads, path, compress = 4L) {
  call <- sys.call()
  check_given(c("reads", "path"), call)
  cols <- check_records(reads, c("name", "seq", "qual"), "reads", call)
  if (!identical(nchar(cols$seq, "bytes"), nchar(cols$qual, "bytes"))) {
    bad <- which(nchar(cols$seq, "bytes") != nchar(cols$qual, "bytes"))[[1L]]
    stop_from_caller(
      sprintf("`reads$qual` must be as long as `reads$seq` in each row; row %d is not.", bad),
      call = call)
  }
  head <- header_lines("@", cols)
  with_output(path, compress, function(out) {
    # A few thousand records at a time keep the text made small.
    for (at in split_rows(length(head))) {
      text <- paste0(head[at], "\n", cols$seq[at], "\n+\n", cols$qual[at], "\n", collapse = "")
      write_bytes(out, charToRaw(text))
    }
  }, "path", call)
  invisible(path)
}

#' Reverse complement the reads of a FASTQ file
#'
#' Writes the reverse complement of each read of a FASTQ file to another
#' file, a block of records at a time, so that files of any size take
#' little memory: each header line is kept byte for byte, the sequence is
#' turned as by [seq_turn()] and the quality string reversed, so that each
#' quality stays with its base. The third line is written as `+` alone.
#' On ordinary files the output is byte for byte that of `seqtk seq -r`.
#' A read is held whole while it is turned: one longer than a block (1 MiB),
#' such as a long nanopore read, takes memory in proportion to its length,
#' about 15 times it, and time in proportion too.
#'
#' The input is read as [read_fastq()] reads it (gzip or plain, wrapped
#' records, any line ends); the output has `"\n"` line ends and four lines a
#' record. A file is written to a temporary file beside `output` and
#' renamed into place only when complete: an error (a cut-short gzip input,
#' a malformed record, a full disk) or an interrupt leaves no file at
#' `output`, or the file that was there before, and the input is never
#' changed. An `output` that is `input` itself is refused before anything
#' is written. `output` may also be a connection, such as [stdout()] to
#' pass the reads on in a pipeline.
#'
#' @section Workers:
#' With `workers` above 1, the blocks of records are gathered into groups
#' of about 2 MB, and each group is turned, and for a gzip output compressed
#' into a gzip member of its own, by one of `workers` processes forked from
#' the R session (as [parallel::mcparallel()] forks them), while the session
#' finds the records and writes the groups in order; a gzip input is
#' inflated by one more process. The output is what one worker writes: a
#' plain file byte for byte, a gzip file with the same content in one
#' member after another, as bgzip and pigz write it, which gzip, zlib and R
#' read as one file. A file smaller than a group is turned by the session
#' alone.
#'
#' On 2 million 150 bp reads (0.73 GB, gzip to gzip at level 4), on a
#' machine with cores to spare, a call took 20.6 s with one worker, 9.7 s
#' with two, 5.6 s with four and 4.6 s with eight, where the session's
#' finding of records is the limit (`seqtk seq -r | pigz -p 4` took 8.9 s,
#' and `seqkit seq -r -p` on its default 4 threads 3.6 s); gzip to plain,
#' 10.1, 6.0 and 5.6 s with one, two and four workers (`seqtk seq -r`
#' 3.9 s). The default is two, the
#' number [parallel::mclapply()] forks unless told otherwise: CRAN's checks
#' allow a package two cores at a time (the examples here, smaller than a
#' group, start no worker). Set `options(seqturn.workers = 4)`, or
#' `mc.cores`, which mclapply() reads, for more. Windows cannot fork: there
#' one worker is used, whatever `workers` says.
#'
#' Each process peaks under 150 MB of resident memory: a call takes about
#' 140 MB in all with one worker, 530 MB with two and 780 MB with four,
#' the inflater counted. A worker starts as a copy of the session whose
#' memory is shared until written, but R's garbage collector in the worker
#' writes to every object the session holds, so in a session that holds
#' much each worker comes to hold a copy of it (with 1 GB of strings in
#' the session, each worker took 1.6 GB): turn the file with one worker
#' there, or from a fresh R (`Rscript`).
#'
#' An error in a worker stops the call with that error; a malformed record
#' found by the reading stops it once the groups before it are done, so
#' the error is always the first in the file, the one a single worker
#' gives. An interrupt or a time limit ([setTimeLimit()]) stops the call as
#' it stops one worker. The workers are stopped and waited for, and their
#' temporary files removed, before the call returns, however it ends.
#'
#' @inheritSection write_fastq Where the output goes
#' @inheritSection write_fastq Temporary files
#' @param input The FASTQ file to read: a file name or a connection, as
#'   [read_fastq()] takes them (see its "Inputs").
#' @param output The file to write, as gzip when its name ends in `.gz`, or
#'   a connection; see "Where the output goes".
#' @inheritParams seq_turn
#' @inheritParams write_fastq
#' @param progress Whether to show a line of progress (records and bytes
#'   read, rate, time left), redrawn as the work goes on, while it lasts more
#'   than two seconds; it needs the cli package. On by default in an
#'   interactive session only, so that scripts and knitted documents print
#'   nothing.
#' @param workers The number of worker processes that turn, and compress,
#'   the blocks side by side, as the section Workers of [turn_fastq()]
#'   says; 1 turns them in the R session. The default is the option
#'   `seqturn.workers`, else the option `mc.cores`, else 2.
#' @return The number of records, invisibly.
#' @seealso [turn_fasta()], [read_fastq_chunked()] for other work on a
#'   file's records a chunk at a time.
#' @export
#' @examples
#' out <- tempfile(fileext = ".fq")
#' turn_fastq(system.file("extdata", "reads.fq.gz", package = "seqturn"), out)
#' writeLines(readLines(out, 4))
turn_fastq <- function(input, output, type = "DNA", compress = 4L,
                       progress = interactive(),
                       workers = getOption("seqturn.workers", getOption("mc.cores", 2L))) {
  call <- sys.call()
  check_given(c("input", "output"), call)
  input <- check_turn(input, type, progress, call)
  workers <- check_workers(workers, call)
  invisible(with_output(output, compress, function(out) {
    with_workers(out, workers, compress, function(put) {
      scan_fastq(input, function(batch) put(fastq_turned, batch, type, input), progress)
    })
  }, "output", call, input, members = workers > 1L))
}
