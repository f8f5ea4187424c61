# What the FASTA and FASTQ functions share about blocks and records: the
# block sizes, the bytes that start lines, and the readers' data frames,
# whole or a chunk at a time to a callback.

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
byte_semicolon <- as.raw(0x3bL)
byte_space <- as.raw(0x20L)
byte_tab <- as.raw(0x09L)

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

# The four readers: `scan` (scan_fasta() or scan_fastq()) reads the file
# in blocks and `columns` makes strings of each block's records, all
# gathered into one data frame with the columns `cols`, or given to the
# callback `chunk_size` records at a time by the chunked readers. The
# arguments are those of the reader that calls this, whose frame is `env`
# and call `call`: all four are checked here, in one order, before
# anything is read.
read_records <- function(scan, columns, cols, env = parent.frame(), call = sys.call(-1L)) {
  chunks <- exists("callback", envir = env, inherits = FALSE)
  check_given(c("path", if (chunks) "callback"), call, env)
  path <- check_input(env$path, "path", call)
  if (chunks) check_chunked(env$callback, env$chunk_size, call)
  progress <- env$progress
  check_flag(progress, "progress", call)
  if (!chunks) {
    parts <- list()
    scan(path, function(x) parts[[length(parts) + 1L]] <<- columns(x, path), progress,
         block = read_block_size())
    return(records_frame(parts, cols))
  }
  # The expression the user passed as `callback`, for its errors.
  name <- do.call(substitute, list(as.name("callback"), env))
  chunked(function(each) {
    scan(path, function(x) each(columns(x, path)), progress, block = read_block_size())
  }, user_callback(env$callback, name), env$chunk_size, cols)
}

# Runs `scan(each)`, which calls `each()` with the columns of the records
# it reads in blocks of its own size, and calls `callback(records, pos)`,
# as user_callback() makes it, with data frames of exactly `chunk_size`
# records (the last one fewer) until it returns FALSE. Returns the number of records passed, invisibly.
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
