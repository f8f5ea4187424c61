# What the FASTA and FASTQ functions share: argument checks, the input read
# in blocks of text with its line ends made "\n", the gzip checks, and the
# progress bar. Output is in output.R.

# Bytes the turners read from the input at a time. A block's line ends,
# records and output are all made in memory at once, so this sets the
# memory a call needs.
turn_block_size <- function() block_size_setting(2^20)
# Bytes the readers read at a time. They make R strings of each block's
# records, and with larger blocks R's garbage collector runs fewer times
# over the whole file.
read_block_size <- function() block_size_setting(2^24)

# The environment variable SEQTURN_BLOCK_SIZE, when set, gives one block
# size for every file function (?seqturn).
block_size_setting <- function(default) {
  set <- Sys.getenv("SEQTURN_BLOCK_SIZE")
  if (!nzchar(set)) return(default)
  n <- suppressWarnings(as.numeric(set))
  if (!is_whole(n, 1, 2^30)) {
    stop_file(sprintf(paste("The environment variable SEQTURN_BLOCK_SIZE must be a whole",
                            "number of bytes from 1 to 2^30, not '%s'."), set))
  }
  n
}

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
  # The connection is made and closed with interrupts held off, and so the
  # time limit, which R checks with them: none can come between the two
  # and leave it open. The exit code closes it after an error.
  con <- NULL
  on.exit(if (!is.null(con)) close(con))
  suspendInterrupts({
    con <- rawConnection(raw(0), "wb")
    for (x in list(...)) if (length(x)) writeBin(x, con)
    value <- rawConnectionValue(con)
    close(con)
    con <- NULL
  })
  value
}

# A string from bytes, which refuses a NUL byte: rawToChar() refuses one
# inside the bytes, but drops those at their end without a word.
raw_text <- function(bytes, what) {
  refuse_nul(bytes, what)
  rawToChar(bytes)
}

holds_nul <- function(what) {
  stop_file(sprintf("'%s' is not a text file: %s holds a NUL byte.", what[[1L]], what[[2L]]))
}

# Stops when `bytes` hold a NUL byte, for bytes written without being made
# a string, which would refuse it.
refuse_nul <- function(bytes, what) {
  if (length(grepRaw(as.raw(0L), bytes, fixed = TRUE))) holds_nul(what)
}

# The bytes reverse complemented as one sequence: made one string for the
# engine, and its result made bytes again. A NUL byte, which no string can
# hold, is refused.
turn_raw <- function(bytes, type, what) {
  refuse_nul(bytes, what)
  turn_unchecked(bytes, type)
}

# The same, for bytes whose caller has looked for NUL bytes itself.
turn_unchecked <- function(bytes, type) {
  if (!length(bytes)) return(raw(0))
  charToRaw(turn_engine(rawToChar(bytes), type))
}

# A string from bytes, marked as bytes_marked() marks it.
bytes_text <- function(bytes, what) bytes_marked(raw_text(bytes, what))

# `text` marked as bytes when it is not ASCII, so that positions in it
# count bytes in any encoding; ASCII text needs no mark. The strings cut
# from it are marked again by utf8_marked().
bytes_marked <- function(text) {
  if (grepl("[^\\x01-\\x7f]", text, perl = TRUE, useBytes = TRUE)) Encoding(text) <- "bytes"
  text
}

# The strings the readers return: those marked as bytes that are valid
# UTF-8 are marked UTF-8, so that R prints, counts and changes their
# characters; those that are not are left marked as bytes, their bytes as
# the file holds them. ASCII strings have no mark.
utf8_marked <- function(x) {
  bytes <- which(Encoding(x) == "bytes")
  if (length(bytes)) {
    valid <- bytes[validUTF8(x[bytes])]
    # A string marked as bytes is taken by Encoding<- as it is.
    Encoding(x)[valid] <- "UTF-8"
  }
  x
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
# total is the size of a plain file; the content length of a gzip input is
# known only from its last member's length, when that is all of it, and
# that of a stream not at all, so otherwise the bar counts without an end. Releases of cli before 3.0.0 have no progress bars: the functions
# are looked up, so that such a cli means no bar rather than an error.
start_progress <- function(inp, show, env) {
  cli <- if (show && requireNamespace("cli", quietly = TRUE)) asNamespace("cli")
  if (is.null(cli) || !exists("cli_progress_bar", cli, inherits = FALSE)) return(NULL)
  total <- inp$total
  cli$cli_progress_bar(
    name = basename(inp$name), total = total, type = "custom",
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
  out <- lapply(out, utf8_marked)
  structure(out, class = "data.frame", row.names = .set_row_names(length(out[[1L]])))
}

check_chunked <- function(callback, chunk_size, call = sys.call(-1L)) {
  if (!is.function(callback)) {
    stop_from_caller(
      "`callback` must be a function, not ", describe_value(callback), ".", call = call)
  }
  if (!callback_arity(callback)) {
    stop_from_caller("`callback` must be a function of one argument, the records, or of two, ",
                     "the records and the number of the first; it takes none.", call = call)
  }
  if (!is_whole(chunk_size, 1)) {
    stop_from_caller(
      "`chunk_size` must be a whole number, 1 or more, not ", describe_value(chunk_size),
      ".", call = call)
  }
}

# How many arguments a callback is given: 1 (the records) for a function of
# one argument, 2 (the number of the first record too) for one that takes
# two or more, or `...`; 0 for one that takes none.
callback_arity <- function(callback) {
  # args() gives a primitive's arguments.
  formal <- names(formals(if (is.primitive(callback)) args(callback) else callback))
  if ("..." %in% formal) 2L else min(length(formal), 2L)
}

# A function of the records and the number of the first that calls
# `callback` with one or both, by the name the user gave it (`name`, the
# expression passed as `callback`, when it is a name), so that an error or
# a warning in it reads "Error in f(x, pos)", not as called in here.
user_callback <- function(callback, name) {
  if (!is.name(name) || as.character(name) %in% c("x", "pos")) name <- quote(callback)
  call <- as.call(c(list(name), list(quote(x), quote(pos))[seq_len(callback_arity(callback))]))
  env <- new.env(parent = baseenv())
  assign(as.character(name), callback, envir = env)
  function(x, pos) {
    env$x <- x
    env$pos <- pos
    eval(call, env)
  }
}

# What the readers share: `scan` (scan_fasta() or scan_fastq()) reads the
# file in blocks and `columns` makes strings of each block's records, all
# gathered into one data frame, or given to `callback` `chunk_size` records
# at a time when it is given; `name` is the expression the user passed as
# `callback`.
read_records <- function(scan, columns, path, progress, cols, callback = NULL, chunk_size,
                         name = quote(callback)) {
  if (is.null(callback)) {
    parts <- list()
    scan(path, function(x) parts[[length(parts) + 1L]] <<- columns(x, path), progress,
         block = read_block_size())
    return(records_frame(parts, cols))
  }
  chunked(function(each) {
    scan(path, function(x) each(columns(x, path)), progress, block = read_block_size())
  }, user_callback(callback, name), chunk_size, cols)
}

# Runs `scan(each)`, which calls `each()` with the columns of the records
# it reads in blocks of its own size, and calls `callback(records, pos)`,
# as user_callback() makes it,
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

# The checks turn_fasta() and turn_fastq() make before anything is read;
# `output` is checked as it is opened. Returns `input` as check_input()
# names it.
check_turn <- function(input, type, progress, call) {
  input <- check_input(input, "input", call)
  check_type(type, call)
  check_flag(progress, "progress", call)
  input
}
