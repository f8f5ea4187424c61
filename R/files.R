# What the FASTA and FASTQ functions share: argument checks, the input read
# in blocks of text with its line ends made "\n", the gzip checks, the
# output written beside its path and renamed into place when complete, and
# the progress bar.

# Bytes read from the input at a time. A block's line ends, records and
# output are all made in memory at once, so this sets the memory a call
# needs beside its result.
block_bytes <- 2^20
# Bytes the readers read at a time. They make R strings of each block's
# records, and with larger blocks R's garbage collector runs fewer times
# over the whole file.
read_block_bytes <- 2^24

byte_nl <- as.raw(0x0aL)
byte_gt <- as.raw(0x3eL)
byte_at <- as.raw(0x40L)
byte_plus <- as.raw(0x2bL)

# Input -------------------------------------------------------------------

# Stops unless `path` is one file name.
check_file_name <- function(path, arg, call) {
  if (!is.character(path) || length(path) != 1L || is.na(path) || is.object(path)) {
    stop_from_caller(sprintf("`%s` must be a single string, not %s.", arg, describe_value(path)),
                     call = call)
  }
  if (!nzchar(path)) {
    stop_from_caller(sprintf("`%s` must be a file name, not \"\".", arg), call = call)
  }
}

check_not_dir <- function(path, arg, call) {
  if (dir.exists(path)) {
    stop_from_caller(
      sprintf("`%s` must name a file, not a directory: '%s'.", arg, path), call = call)
  }
}

# Stops unless `path` names a file that exists.
check_input <- function(path, arg, call = sys.call(-1L)) {
  check_file_name(path, arg, call)
  check_not_dir(path, arg, call)
  if (!file.exists(path)) {
    stop_from_caller(
      sprintf("`%s` must name a file; there is none at '%s'.", arg, path), call = call)
  }
}

# Opens a FASTA or FASTQ file for reading in blocks: gzip when it starts
# with gzip's two bytes, whatever its name, plain text otherwise.
open_input <- function(path) {
  inp <- new.env(parent = emptyenv())
  inp$path <- path
  inp$size <- file.size(path)
  inp$gz <- identical(readBin(path, "raw", 2L), as.raw(c(0x1f, 0x8b)))
  inp$con <- if (inp$gz) gzfile(path, "rb") else file(path, "rb")
  # With workers, a gzip input may be inflated by a worker of its own.
  inp$inflater <- if (inp$gz) claim_inflater(path)
  inp$read <- 0
  inp$first <- TRUE
  inp$held_cr <- FALSE
  inp$eof <- FALSE
  inp
}

close_input <- function(inp) {
  if (!is.null(inp$con)) close(inp$con)
  inp$con <- NULL
}

# The next block of the input's text, with CRLF and lone CR line ends made
# "\n" and a byte-order mark dropped; at the end of the input, `inp$eof`
# is set and a gzip input is checked to be whole.
next_block <- function(inp, n) {
  # The first block holds at least a byte-order mark's three bytes.
  if (inp$first) n <- max(n, 3L)
  b <- if (inp$gz) read_gzip(inp, n) else readBin(inp$con, "raw", n)
  inp$read <- inp$read + length(b)
  if (length(b) < n) {
    inp$eof <- TRUE
    if (inp$gz) check_gzip_end(inp$path, inp$read)
  }
  if (inp$first) {
    inp$first <- FALSE
    head <- b[seq_len(min(length(b), 65536L))]
    if (any(head == as.raw(0L))) {
      stop_file(sprintf("'%s' is not a text file: %s.", inp$path,
                         binary_kind(readBin(inp$path, "raw", 8L))))
    }
    if (length(b) >= 3L && identical(b[1:3], as.raw(c(0xef, 0xbb, 0xbf)))) b <- b[-(1:3)]
  }
  if (inp$held_cr) b <- c(as.raw(13L), b)
  inp$held_cr <- FALSE
  if (length(grepRaw(as.raw(13L), b, fixed = TRUE))) {
    # A CR at the end of a block may be the first half of a CRLF.
    if (!inp$eof && b[length(b)] == as.raw(13L)) {
      inp$held_cr <- TRUE
      b <- b[-length(b)]
    }
    cr <- which(b == as.raw(13L))
    crlf <- cr < length(b) & b[pmin(cr + 1L, length(b))] == as.raw(10L)
    b[cr[!crlf]] <- as.raw(10L)
    if (any(crlf)) b <- b[-cr[crlf]]
  }
  b
}

# Reads the file at `path` `block` bytes at a time and calls
# `step(buf, eof, records)` for each block. `buf` holds the bytes the last
# step left, then the new block; at the end of the file (`eof` TRUE) it
# ends with a "\n", added when the file has none. `records` is the number
# of records read before it. `step` returns a list: `rest`, the bytes to
# read again with the next block, and `records`, the number it read.
# Returns the number of records in the file.
scan_blocks <- function(path, step, progress, env, block) {
  inp <- open_input(path)
  on.exit(close_input(inp))
  bar <- start_progress(inp, progress, env)
  rest <- raw(0)
  records <- 0
  repeat {
    bytes <- next_block(inp, block)
    buf <- if (length(rest)) join_raw(rest, bytes) else bytes
    if (inp$eof && length(buf) && buf[length(buf)] != byte_nl) buf <- c(buf, byte_nl)
    done <- step(buf, inp$eof, records)
    rest <- done$rest
    records <- records + done$records
    update_progress(bar, inp, records, env)
    if (inp$eof) return(integer_if_fits(records))
  }
}

# gzfile() warns, or fails, where the compressed data stops inside a block.
read_gzip <- function(inp, n) {
  if (!is.null(inp$inflater)) return(inflated_read(inp$inflater, n, inp$path))
  cut_short <- function(e) gzip_cut_short(inp$path)
  tryCatch(readBin(inp$con, "raw", n), warning = cut_short, error = cut_short)
}

gzip_cut_short <- function(path) {
  stop_file(sprintf("'%s' is cut short: its gzip data ends before the end of the stream.",
                     path))
}

# gzfile() reads a file cut short without a word, so its end is checked
# here. The last four bytes of gzip data are the length of the last
# member's content, mod 2^32: in a file of one member, the length of all
# the content read. Otherwise the file holds several members (bgzip's, or
# files joined by cat), and the last member is looked for from the end.
check_gzip_end <- function(path, total) {
  last <- gzip_last_length(path)
  if (is.na(last) || (last != total %% 2^32 && !last_member_found(path, last, total))) {
    gzip_cut_short(path)
  }
}

# The length of the content of a gzip file's last member, mod 2^32, from
# its last four bytes; NA when the file is too short to hold a member.
gzip_last_length <- function(path) {
  size <- file.size(path)
  # Fewer bytes than gzip's header and end.
  if (size < 18) return(NA)
  con <- file(path, "rb")
  on.exit(close(con))
  seek(con, size - 4)
  sum(as.numeric(readBin(con, "raw", 4L)) * 256^(0:3))
}

# Whether a gzip member whose content is `last` bytes long ends the file.
# Candidates are the places, from the end back, where a gzip header
# starts. One that gives its block size (bgzip's BC field) is taken or
# refused by that size alone; any other is read, at most `last` + 1 bytes.
# A bgzip block that ends before the end of the file has no whole block
# after it, so the search stops there.
last_member_found <- function(path, last, total) {
  if (last > total) return(FALSE)
  size <- file.size(path)
  con <- file(path, "rb")
  on.exit(close(con))
  window <- 2^20
  end <- size
  while (end > 0) {
    from <- max(0, end - window)
    seek(con, from)
    # Overlap by the 17 bytes a header and its BC field take.
    bytes <- readBin(con, "raw", min(size, end + 17) - from)
    at <- rev(grepRaw(as.raw(c(0x1f, 0x8b, 0x08)), bytes, fixed = TRUE, all = TRUE))
    at <- at[at <= end - from]
    for (i in at) {
      offset <- from + i - 1
      if (offset == 0 && last != total) next
      flags <- as.integer(bytes[i + 3L])
      if (bitwAnd(flags, 0xe0L) != 0L) next
      block <- bgzip_size(bytes, i)
      if (!is.na(block)) {
        if (offset + block == size) return(TRUE)
        if (offset + block < size) return(FALSE)
        next
      }
      # The least a whole member takes: its header, an empty block, its end.
      if (size - offset >= 20 && member_length(path, offset, last + 1) == last) return(TRUE)
    }
    end <- from
  }
  FALSE
}

# The size of the bgzip block whose header starts at bytes[i], from its BC
# extra field, or NA when it has none.
bgzip_size <- function(bytes, i) {
  if (length(bytes) < i + 17L || bitwAnd(as.integer(bytes[i + 3L]), 4L) == 0L) return(NA)
  if (!identical(bytes[i + 12:13], charToRaw("BC"))) return(NA)
  sum(as.integer(bytes[i + 16:17]) * c(1, 256)) + 1
}

# How many bytes of content the gzip member at `offset` of the file holds,
# counting at most `most`. gzcon() reads one member from where its
# connection stands.
member_length <- function(path, offset, most) {
  con <- file(path, "rb")
  seek(con, offset)
  gz <- gzcon(con)
  on.exit(close(gz))
  n <- 0
  while (n < most && length(part <- readBin(gz, "raw", min(2^22, most - n)))) n <- n + length(part)
  n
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

# Stops with an error about a file, found deep inside the reading or
# writing, as if from the package's function that the user called: the
# innermost one, so that an error of read_fasta() called by a chunk's
# callback names read_fasta(), not the reader that called back.
stop_file <- function(...) stop_from_caller(..., call = exported_call())

# The call of the innermost function of the package's exports on the call
# stack, or NULL when there is none.
exported_call <- function() {
  ns <- asNamespace("seqturn")
  exports <- mget(getNamespaceExports(ns), envir = ns)
  for (i in rev(seq_len(sys.nframe() - 1L))) {
    f <- sys.function(i)
    for (fun in exports) if (identical(f, fun)) return(sys.call(i))
  }
  NULL
}

# The start of a line of the input, as an error quotes it: at most 40
# bytes, escaped.
quote_line <- function(buf, from, to) {
  bytes <- buf[seq.int(from, length.out = max(0L, min(to - from + 1L, 40L)))]
  bytes[bytes == as.raw(0L)] <- as.raw(0x3fL)
  text <- rawToChar(bytes)
  Encoding(text) <- "bytes"
  encodeString(text, quote = "'")
}

# The raw vectors given, one after another. Writing them to a raw
# connection copies each in one piece, where c() copies byte by byte.
join_raw <- function(...) {
  con <- rawConnection(raw(0), "wb")
  on.exit(close(con))
  for (x in list(...)) if (length(x)) writeBin(x, con)
  rawConnectionValue(con)
}

# A string from bytes, for the engine, which reads any bytes but NUL.
raw_text <- function(bytes, what) {
  tryCatch(rawToChar(bytes), error = function(e) holds_nul(what))
}

holds_nul <- function(what) {
  stop_file(sprintf("'%s' is not a text file: %s holds a NUL byte.", what[[1L]], what[[2L]]))
}

# Stops when `bytes` hold a NUL byte, for bytes written without being made
# a string, which would refuse it.
refuse_nul <- function(bytes, what) {
  if (length(grepRaw(as.raw(0L), bytes, fixed = TRUE))) holds_nul(what)
}

# The bytes reverse complemented as one sequence. The engine takes a raw
# vector whole, which spares making a string of the bytes and another of
# the result; a NUL byte is refused as raw_text() refuses it.
turn_raw <- function(bytes, type, what) {
  refuse_nul(bytes, what)
  turn_unchecked(bytes, type)
}

# The same, for bytes whose caller has looked for NUL bytes itself.
turn_unchecked <- function(bytes, type) {
  out <- .Call(`_seqturn_seq_turn_impl`, bytes, type)
  if (is.null(out)) stop_file(out_of_memory)
  out
}

# A string from bytes, marked as bytes_marked() marks it.
bytes_text <- function(bytes, what) bytes_marked(raw_text(bytes, what))

# `text` marked as bytes when it is not ASCII, so that positions in it
# count bytes in any encoding; ASCII text needs no mark.
bytes_marked <- function(text) {
  if (grepl("[^\\x01-\\x7f]", text, perl = TRUE, useBytes = TRUE)) Encoding(text) <- "bytes"
  text
}

# Output ------------------------------------------------------------------

# Whether `x` is one whole number from `min` to `max`.
is_whole <- function(x, min, max = .Machine$integer.max) {
  is.numeric(x) && length(x) == 1L && !is.na(x) && x == round(x) && x >= min && x <= max
}

check_compress <- function(compress, call = sys.call(-1L)) {
  if (!is_whole(compress, 1, 9)) {
    stop_from_caller(
      "`compress` must be a whole number from 1 to 9, not ", describe_value(compress), ".",
      call = call)
  }
}

# Opens `path` for writing: a temporary file beside it, gzip when the name
# ends in ".gz", renamed into place by commit_output() once all is written,
# and removed by discard_output() otherwise, so that no half-written file
# is ever found at `path`. With `members` TRUE the file is opened plain
# whatever its name, for a writer that writes gzip members made elsewhere.
open_output <- function(path, compress, arg, call = sys.call(-1L), members = FALSE) {
  check_file_name(path, arg, call)
  check_not_dir(path, arg, call)
  dir <- dirname(path)
  if (!dir.exists(dir)) {
    stop_from_caller(sprintf("`%s` must be in a directory that exists; there is no directory '%s'.",
                  arg, dir), call = call)
  }
  check_compress(compress, call)
  out <- new.env(parent = emptyenv())
  out$path <- path
  out$tmp <- tempfile(paste0(".", basename(path), "."), tmpdir = dir, fileext = ".part")
  out$gz <- grepl("\\.gz$", path, ignore.case = TRUE)
  out$members <- members
  out$con <- tryCatch(
    if (out$gz && !members) gzfile(out$tmp, "wb", compression = compress)
    else file(out$tmp, "wb"),
    error = function(e) NULL, warning = function(w) NULL)
  if (is.null(out$con)) {
    stop_from_caller(
      sprintf("`%s` must be a file that can be written; '%s' cannot be made in '%s'.",
        arg, basename(out$tmp), dir), call = call)
  }
  out$written <- 0
  out
}

# Writes bytes to the output. A short write, such as on a full disk, is an
# error, not R's warning.
write_bytes <- function(out, bytes) {
  withCallingHandlers({
    # A connection open for text, such as stdout(), takes text.
    if (isTRUE(out$text)) cat(rawToChar(bytes), file = out$con, sep = "")
    else writeBin(bytes, out$con)
  }, warning = function(w) {
    stop_file(sprintf("writing '%s' failed: %s", out$path, conditionMessage(w)))
  })
  out$written <- out$written + length(bytes)
}

commit_output <- function(out) {
  con <- out$con
  out$con <- NULL
  withCallingHandlers(close(con), warning = function(w) {
    stop_file(sprintf("writing '%s' failed: %s", out$path, conditionMessage(w)))
  })
  # A plain file shorter than what was written lost bytes on the way.
  if ((!out$gz || isTRUE(out$members)) && !isTRUE(file.size(out$tmp) == out$written)) {
    stop_file(sprintf("writing '%s' failed: the disk took %s of %s bytes.", out$path,
                       format(file.size(out$tmp), scientific = FALSE),
                       format(out$written, scientific = FALSE)))
  }
  if (!file.rename(out$tmp, out$path)) {
    stop_file(sprintf("writing '%s' failed: the finished file could not be renamed into place.",
                       out$path))
  }
  out$done <- TRUE
}

discard_output <- function(out) {
  if (isTRUE(out$done)) return(invisible())
  if (!is.null(out$con)) try(close(out$con), silent = TRUE)
  out$con <- NULL
  unlink(out$tmp)
}

# Stops when `output` is `input` itself, by another name or through
# symbolic links, which normalizePath() resolves. A hard link to `input`
# is not caught: R cannot tell it from another file.
check_not_same <- function(input, output, call = sys.call(-1L)) {
  full <- function(p) file.path(normalizePath(dirname(p), mustWork = FALSE), basename(p))
  same <- normalizePath(input, mustWork = FALSE) ==
    normalizePath(full(output), mustWork = FALSE)
  if (same) {
    stop_from_caller(
      sprintf("`output` must not be `input`: '%s' would be turned onto itself.", output),
      call = call)
  }
}

# Writing to a path or to a connection: a path is written whole or not at
# all, a connection as it is given (opened here and closed after when it
# is not open).
with_output <- function(path, compress, write, call) {
  if (inherits(path, "connection")) {
    # Checked here too, though a connection is written as it is given, so
    # that a call refused with a file name is not taken with a connection.
    check_compress(compress, call)
    if (!isOpen(path)) {
      open(path, "wb")
      on.exit(close(path))
    }
    out <- new.env(parent = emptyenv())
    out$con <- path
    out$path <- summary(path)$description
    out$text <- identical(summary(path)$text, "text")
    out$written <- 0
    write(out)
    return(invisible())
  }
  out <- open_output(path, compress, "path", call)
  on.exit(discard_output(out))
  write(out)
  commit_output(out)
}

# Progress ------------------------------------------------------------------

check_flag <- function(x, arg, call = sys.call(-1L)) {
  if (!is.logical(x) || length(x) != 1L || is.na(x)) {
    stop_from_caller(
      sprintf("`%s` must be TRUE or FALSE, not %s.", arg, describe_value(x)), call = call)
  }
}

# A cli progress bar over the input's bytes, when asked for and cli is
# installed; cli shows it only once the work has taken two seconds. The
# content length of a gzip input is known only from its last member's
# length, when that is all of it, so otherwise the bar counts without an
# end. Releases of cli before 3.0.0 have no progress bars: the functions
# are looked up, so that such a cli means no bar rather than an error.
start_progress <- function(inp, show, env) {
  cli <- if (show && requireNamespace("cli", quietly = TRUE)) asNamespace("cli")
  if (is.null(cli) || !exists("cli_progress_bar", cli, inherits = FALSE)) return(NULL)
  total <- if (inp$gz) gzip_content_length(inp$path) else inp$size
  cli$cli_progress_bar(
    name = basename(inp$path), total = total, type = "custom",
    format = paste("{cli::pb_name}{cli::pb_extra$records} records",
                   "| {cli::pb_current_bytes} of",
                   if (is.na(total)) "?" else "{cli::pb_total_bytes}",
                   "| {cli::pb_rate_bytes} | {cli::pb_eta}"),
    extra = list(records = 0), .envir = env)
}

update_progress <- function(bar, inp, records, env) {
  if (is.null(bar)) return(invisible())
  records <- format(records, big.mark = ",", scientific = FALSE)
  asNamespace("cli")$cli_progress_update(id = bar, set = inp$read,
                                         extra = list(records = records), .envir = env)
}

# The length of a gzip file's content, for the progress bar, when the
# length stored at its end is likely all of it: when the file is one
# member under 4 GB. That is judged by size alone: the stored length is
# taken only where it is 2 to 20 times the file's size, the range assumed
# for compressed sequence text. NA otherwise, and the bar has no end.
gzip_content_length <- function(path) {
  size <- file.size(path)
  last <- gzip_last_length(path)
  if (!is.na(last) && last >= 2 * size && last <= 20 * size) last else NA
}

# Records ---------------------------------------------------------------------

# A number of records as an integer, which prints whole, where it fits;
# a double past that.
integer_if_fits <- function(n) if (n <= .Machine$integer.max) as.integer(n) else n

# A data frame of the columns `cols` from a list of chunks' columns.
records_frame <- function(parts, cols) {
  out <- lapply(stats::setNames(cols, cols), function(col) {
    as.character(unlist(lapply(parts, .subset2, col), use.names = FALSE))
  })
  structure(out, class = "data.frame", row.names = .set_row_names(length(out[[1L]])))
}

check_chunked <- function(callback, chunk_size, call = sys.call(-1L)) {
  if (!is.function(callback)) {
    stop_from_caller(
      "`callback` must be a function, not ", describe_value(callback), ".", call = call)
  }
  if (!is_whole(chunk_size, 1)) {
    stop_from_caller(
      "`chunk_size` must be a whole number, 1 or more, not ", describe_value(chunk_size),
      ".", call = call)
  }
}

# What the readers share: `scan` (scan_fasta() or scan_fastq()) reads the
# file in blocks and `columns` makes strings of each block's records, all
# gathered into one data frame, or given to `callback` `chunk_size` records
# at a time when it is given.
read_records <- function(scan, columns, path, progress, cols, callback = NULL, chunk_size) {
  if (is.null(callback)) {
    parts <- list()
    scan(path, function(x) parts[[length(parts) + 1L]] <<- columns(x, path), progress,
         block = read_block_bytes)
    return(records_frame(parts, cols))
  }
  chunked(function(each) {
    scan(path, function(x) each(columns(x, path)), progress, block = read_block_bytes)
  }, callback, chunk_size, cols)
}

# Runs `scan(each)`, which calls `each()` with the columns of the records
# it reads in blocks of its own size, and calls `callback(records, pos)`
# with data frames of exactly `chunk_size` records (the last one fewer)
# until it returns FALSE. Returns the number of records passed, invisibly.
chunked <- function(scan, callback, chunk_size, cols) {
  pending <- NULL
  passed <- 0
  give <- function(x) {
    keep_going <- callback(records_frame(list(x), cols), passed + 1)
    passed <<- passed + length(x[[1L]])
    if (isFALSE(keep_going)) {
      stop(structure(class = c("seqturn_stop", "condition"), list(message = "", call = NULL)))
    }
  }
  tryCatch({
    scan(function(x) {
      all <- if (!length(pending[[1L]])) x else Map(c, pending, x)
      n <- length(all[[1L]])
      full <- n %/% chunk_size
      # Each chunk is taken from the block's records by its own rows, so
      # that every record is copied once, whatever the chunk size.
      for (i in seq_len(full)) {
        give(take_rows(all, seq.int((i - 1) * chunk_size + 1, length.out = chunk_size)))
      }
      pending <<- take_rows(all, seq.int(full * chunk_size + 1, length.out = n - full * chunk_size))
    })
    if (length(pending[[1L]])) give(pending)
  }, seqturn_stop = function(e) NULL)
  invisible(integer_if_fits(passed))
}

# The rows `at` of each column of `x`.
take_rows <- function(x, at) lapply(x, `[`, at)

# The columns of `x`, a data frame or list with the character columns
# `required` (and `comment`, "" when it has none), all of one length, with
# no NA and no line end in any value.
check_records <- function(x, required, arg, call = sys.call(-1L)) {
  if (!is.list(x) || isS4(x)) {
    stop_from_caller(sprintf("`%s` must be a data frame with the columns %s, not %s.", arg,
                  paste0("`", required, "`", collapse = ", "), describe_value(x)), call = call)
  }
  cols <- unclass(x)
  missing <- setdiff(required, names(cols))
  if (length(missing)) {
    stop_from_caller(
      sprintf("`%s` must have the column%s %s.", arg, if (length(missing) > 1L) "s" else "",
        paste0("`", missing, "`", collapse = ", ")), call = call)
  }
  n <- length(cols[[required[[1L]]]])
  if (is.null(cols$comment)) cols$comment <- rep("", n)
  for (col in c(required, "comment")) {
    value <- cols[[col]]
    if (is.factor(value)) value <- as.character(value)
    if (!is.character(value)) {
      stop_from_caller(sprintf("`%s$%s` must be a character vector, not %s.", arg, col,
                               describe_value(value)), call = call)
    }
    if (length(value) != n) {
      stop_from_caller(sprintf("`%s$%s` must be as long as `%s$%s` (%d), not %d long.", arg, col,
                               arg, required[[1L]], n, length(value)), call = call)
    }
    bad <- which(is.na(value) | grepl("[\r\n]", value, useBytes = TRUE))
    if (length(bad)) {
      stop_from_caller(
        sprintf("`%s$%s` must hold no NA and no line end; element %d holds %s.", arg, col,
          bad[[1L]], if (is.na(value[[bad[[1L]]]])) "NA" else "one"), call = call)
    }
    cols[[col]] <- value
  }
  cols
}

# The name (up to the first space or tab) and the comment (all after it)
# of each header line, from `from` to `to` in `buf` and in `text`, its
# string.
header_columns <- function(buf, text, from, to) {
  gaps <- grepRaw(" ", buf, fixed = TRUE, all = TRUE)
  if (length(grepRaw("\t", buf, fixed = TRUE))) {
    gaps <- sort(c(gaps, grepRaw("\t", buf, fixed = TRUE, all = TRUE)))
  }
  gap <- gaps[findInterval(from - 1L, gaps) + 1L]
  gap[is.na(gap) | gap > to] <- NA
  has <- !is.na(gap)
  name_to <- to
  name_to[has] <- gap[has] - 1L
  comment_from <- to + 1L
  comment_from[has] <- gap[has] + 1L
  list(name = substring(text, from, name_to), comment = substring(text, comment_from, to))
}

# The header lines of records: the name, and the comment after a space.
header_lines <- function(mark, cols) {
  # With no records, paste0() would still give one string: the mark.
  if (!length(cols$name)) return(character(0))
  paste0(mark, cols$name, ifelse(nzchar(cols$comment), " ", ""), cols$comment)
}

# Row numbers 1 to `n` in groups, so that a writer makes its text a part at
# a time.
split_rows <- function(n, size = 10000L) {
  if (!n) return(list())
  starts <- seq.int(1L, n, by = size)
  lapply(starts, function(s) seq.int(s, min(n, s + size - 1L)))
}

# The rule for `type` is seq_turn()'s: turning no sequences checks
# `type` alone, and its error is given the caller's call.
check_type <- function(type, call = sys.call(-1L)) {
  tryCatch(seq_turn(character(0), type), seqturn_error = function(e) {
    e$call <- call
    stop(e)
  })
  invisible()
}

# The checks turn_fasta() and turn_fastq() make before anything is read.
check_turn <- function(input, output, type, progress, call) {
  check_input(input, "input", call)
  check_file_name(output, "output", call)
  check_not_same(input, output, call)
  check_type(type, call)
  check_flag(progress, "progress", call)
}
