# Input: what the readers and turn_fasta()/turn_fastq() read, a file or a
# connection, opened once and read once from its start to its end, in
# blocks of text with "\n" line ends. gzip is told by the first two bytes,
# read from the input itself, so that a pipe loses nothing. A gzip input is
# decompressed by gzfile() from a file: the input's own, when it is a
# regular file, or else a copy of the stream made in tempdir(). Its members
# are then checked from the file's bytes: each one whole, nothing but zero
# padding after the last.

# Bytes of gzip data held in memory at once by the checks: a member no
# longer than this is decompressed there and checked to the byte.
gzip_window <- 2^20

# Stops unless `path` is one file name that exists, or a connection.
# Returns the name that errors give the input: a string whose attribute
# "input" is `path` itself and "arg" the argument's name, passed down to
# scan_blocks(), which opens it.
check_input <- function(path, arg, call = sys.call(-1L)) {
  if (inherits(path, "connection")) {
    name <- tryCatch(summary(path)$description, error = function(e) NULL)
    if (is.null(name)) {
      stop_from_caller(sprintf("`%s` must be a file name or a connection that is open or can be opened, not a closed or destroyed connection.", arg), call = call)
    }
    return(structure(name, input = path, arg = arg))
  }
  check_file_name(path, arg, call)
  check_not_dir(path, arg, call)
  if (!file.exists(path)) {
    stop_from_caller(
      sprintf("`%s` must name a file; there is none at '%s'.", arg, path), call = call)
  }
  structure(path, input = path, arg = arg)
}

# Whether the input is a file name, not a connection.
is_path_input <- function(path) is.character(attr(path, "input") %||% path)

`%||%` <- function(a, b) if (is.null(a)) b else a

# Opens the input named `path` (as check_input() gives it) into `inp`, an
# environment that close_input() empties: every connection opened here is
# kept in it as soon as it is made, so that an error or an interrupt at any
# point leaves none open. The first two bytes are read to tell gzip.
open_input <- function(inp, path) {
  source <- attr(path, "input") %||% path
  inp$arg <- attr(path, "arg") %||% "path"
  inp$name <- as.vector(path)
  inp$read <- 0
  inp$first <- TRUE
  inp$held_cr <- FALSE
  inp$eof <- FALSE
  inp$total <- NA
  if (is.character(source)) {
    inp$owned <- TRUE
    open_connection(inp, "raw", function() file(source, "rb", raw = TRUE), "file")
  } else {
    open_user_connection(inp, source)
  }
  inp$pending <- read_raw(inp, inp$raw, 2L)
  inp$gz <- identical(inp$pending, as.raw(c(0x1f, 0x8b)))
  # A regular file: stat() gives a FIFO, a pipe or a device size 0, and
  # isSeekable() is FALSE for every connection opened raw.
  regular <- is.character(source) && isTRUE(file.size(source) > 0)
  if (!inp$gz) {
    inp$con <- inp$raw
    if (regular) inp$total <- file.size(source)
    return(invisible(inp))
  }
  if (regular) {
    inp$file <- source
  } else {
    spool_input(inp)
  }
  inp$size <- file.size(inp$file)
  inp$pending <- raw(0)
  open_connection(inp, "con", function() gzfile(inp$file, "rb"), "file")
  inp$total <- gzip_content_length(inp$file)
  # With workers, the file may be inflated by a worker of its own.
  inp$inflater <- claim_inflater(inp$file)
  invisible(inp)
}

# Sets `inp[[name]]` to the connection `make()` opens, or stops with the
# user's error naming the input's argument when it cannot be opened
# (without R's warning as well). The connection is kept in `inp` at once,
# for close_input() to close.
open_connection <- function(inp, name, make, kind) {
  why <- NULL
  opened <- withCallingHandlers(
    tryCatch({
      # Interrupts (and time limits) are held off until the connection is
      # kept, or one between the two would leave it open.
      suspendInterrupts(inp[[name]] <- make())
      TRUE
    }, error = function(e) FALSE),
    warning = function(w) {
      why <<- conditionMessage(w)
      invokeRestart("muffleWarning")
    })
  if (!opened) {
    why <- if (is.null(why)) "it cannot be opened" else sub("^.*: ", "", why)
    stop_file(sprintf("`%s` must be a %s that can be read; '%s' cannot be opened: %s.",
                      inp$arg, kind, inp$name, why))
  }
  invisible()
}

# A connection the user gave is read from where it stands. One not open is
# opened for reading bytes and closed after; one open already is left
# open. stdin() reads text only, so the process's standard input is read
# through file("stdin") instead.
open_user_connection <- function(inp, con) {
  info <- summary(con)
  if (identical(info$class, "terminal")) {
    if (!identical(info$description, "stdin")) {
      stop_file(sprintf("`%s` must be a connection that can be read, not '%s'.", inp$arg,
                        info$description))
    }
    inp$owned <- TRUE
    open_connection(inp, "raw", function() file("stdin", "rb"), "connection")
    return(invisible())
  }
  if (!isOpen(con)) {
    inp$owned <- TRUE
    open_connection(inp, "raw", function() {
      open(con, "rb")
      con
    }, "connection")
    return(invisible())
  }
  if (!isTRUE(summary(con)$`can read` == "yes")) {
    stop_file(sprintf("`%s` must be a connection open for reading; '%s' is open for writing.",
                      inp$arg, inp$name))
  }
  if (identical(info$text, "text")) {
    stop_file(sprintf("`%s` must be a connection open for reading bytes (\"rb\"); '%s' is open for text (\"%s\").",
                      inp$arg, inp$name, info$mode))
  }
  inp$raw <- con
  inp$owned <- FALSE
}

# Up to `n` bytes from `con`; fewer only at its end. A failed read is the
# user's error, not R's.
read_raw <- function(inp, con, n) {
  tryCatch(readBin(con, "raw", n), error = function(e) {
    stop_file(sprintf("reading '%s' failed: %s", inp$name, conditionMessage(e)))
  })
}

# A gzip input that is not a regular file is copied to a file in tempdir(),
# removed when the call ends, and read from there, for gzfile() reads a
# file and its members are checked by seeking in it. The copy is written
# and checked as an output is, so that a full disk is named.
spool_input <- function(inp) {
  inp$spool <- new_output("scratch")
  open_temporary(inp$spool, "seqturn-input-", ".gz",
                 sprintf("a copy of the gzip input '%s', which is read from a file", inp$name))
  write_bytes(inp$spool, inp$pending)
  while (length(bytes <- read_raw(inp, inp$raw, 2^20))) write_bytes(inp$spool, bytes)
  close_scratch(inp$spool)
  if (isTRUE(inp$owned)) close(inp$raw)
  inp$raw <- NULL
  inp$owned <- FALSE
  inp$file <- inp$spool$tmp
}

# Closes every connection the input opened (not one the user gave open),
# and removes its copy.
close_input <- function(inp) suspendInterrupts({
  raw <- inp$raw
  for (name in c("check", "con")) {
    con <- inp[[name]]
    inp[[name]] <- NULL
    if (!is.null(con) && !identical(con, raw)) try(close(con), silent = TRUE)
  }
  inp$raw <- NULL
  if (!is.null(raw) && isTRUE(inp$owned)) try(close(raw), silent = TRUE)
  if (!is.null(inp$spool)) discard_output(inp$spool)
  inp$spool <- NULL
})

# The next block of the input's text, with CRLF and lone CR line ends made
# "\n" and a byte-order mark dropped; at the end of the input, `inp$eof`
# is set and a gzip input is checked to be whole.
next_block <- function(inp, n) {
  # The first block holds at least a byte-order mark's three bytes.
  if (inp$first) n <- max(n, 3L)
  b <- if (inp$gz) read_gzip(inp, n) else read_plain(inp, n)
  inp$read <- inp$read + length(b)
  if (length(b) < n) {
    inp$eof <- TRUE
    if (inp$gz) check_gzip(inp, inp$read)
  }
  if (inp$first) {
    inp$first <- FALSE
    head <- b[seq_len(min(length(b), 65536L))]
    if (any(head == as.raw(0L))) {
      stop_file(sprintf("'%s' is not a text file: %s.", inp$name, binary_kind(b[seq_len(8L)])))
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

# Plain text: the two bytes read to tell gzip, then the rest.
read_plain <- function(inp, n) {
  held <- inp$pending
  if (!length(held)) return(read_raw(inp, inp$con, n))
  inp$pending <- raw(0)
  join_raw(held, read_raw(inp, inp$con, n - length(held)))
}

# Reads the input `block` bytes at a time and calls `step(buf, eof,
# records)` for each block. `buf` holds the bytes the last step left, then
# the new block; at the end of the input (`eof` TRUE) it ends with a "\n",
# added when the input has none. `records` is the number of records read
# before it. `step` returns a list: `rest`, the bytes to read again with the
# next block, `records`, the number it read, and `whole_lines`, TRUE when
# it reads nothing of a line until the line has ended. Returns the number
# of records in the input.
#
# To such a step, the blocks that hold no line end are not given as they
# come but kept aside and joined to the rest once one does: a line longer
# than a block is then copied and scanned once, not once a block.
scan_blocks <- function(path, step, progress, env, block) {
  inp <- new.env(parent = emptyenv())
  on.exit(close_input(inp))
  open_input(inp, path)
  bar <- start_progress(inp, progress, env)
  rest <- raw(0)
  aside <- list()
  whole_lines <- FALSE
  records <- 0
  repeat {
    bytes <- next_block(inp, block)
    if (whole_lines && length(rest) && !inp$eof &&
        !length(grepRaw(byte_nl, bytes, fixed = TRUE))) {
      aside[[length(aside) + 1L]] <- bytes
      update_progress(bar, inp, records, env)
      next
    }
    buf <- if (length(aside)) do.call(join_raw, c(list(rest), aside, list(bytes)))
           else if (length(rest)) join_raw(rest, bytes) else bytes
    aside <- list()
    if (inp$eof && length(buf) && buf[length(buf)] != byte_nl) buf <- c(buf, byte_nl)
    done <- step(buf, inp$eof, records)
    rest <- done$rest
    whole_lines <- isTRUE(done$whole_lines)
    records <- records + done$records
    update_progress(bar, inp, records, env)
    if (inp$eof) return(integer_if_fits(records))
  }
}

# gzip ----------------------------------------------------------------------

# gzfile() warns where a member's checksum does not match, or its end is
# cut; the members are then checked one by one to say which and where.
read_gzip <- function(inp, n) {
  failed <- function(e) {
    check_gzip(inp, NA)
    stop_file(sprintf("'%s' is damaged: its gzip data cannot be read (%s).", inp$name,
                      conditionMessage(e)))
  }
  if (!is.null(inp$inflater)) return(inflated_read(inp$inflater, n, failed))
  tryCatch(readBin(inp$con, "raw", n), warning = failed, error = failed)
}

gzip_stop <- function(inp, what, k = NULL, at = NULL) {
  where <- function(x) format(x, scientific = FALSE)
  stop_file(switch(what,
    cut = sprintf("'%s' is cut short: the file ends inside a gzip member.", inp$name),
    trailing = sprintf(
      "'%s' has bytes after its gzip data that are neither gzip nor zero padding, from byte %s on.",
      inp$name, where(at)),
    checksum = sprintf(
      "'%s' is damaged: the checksum of gzip member %d (from byte %s) does not match its content.",
      inp$name, k, where(at)),
    length = sprintf(
      "'%s' is damaged: gzip member %d (from byte %s) does not hold the length its end gives.",
      inp$name, k, where(at)),
    damaged = sprintf("'%s' is damaged: gzip member %d (from byte %s) cannot be decompressed.",
                      inp$name, k, where(at)),
    sum = sprintf("'%s' is damaged: its gzip members do not hold the %s bytes that were read.",
                  inp$name, where(at))))
}

# Checks the members of a gzip input that gzfile() read, `total` bytes of
# content (NA when it stopped on a warning: then every member is
# decompressed and checked, to find the one at fault). Members are walked
# from the start of the file. A bgzip member gives its size in its header;
# one no longer than gzip_window is decompressed in memory and checked to
# the byte; a longer one is taken to end where the members after it, or the
# end of the file, say, and is decompressed again from the file only when
# they do not agree with `total`. After the last member, only zero bytes
# may follow, as `gzip -t` takes them.
check_gzip <- function(inp, total) {
  if (is.null(inp$check)) open_connection(inp, "check", function() file(inp$file, "rb", raw = TRUE), "file")
  con <- inp$check
  size <- inp$size
  thorough <- is.na(total)
  s <- 0
  k <- 0L
  sum <- 0
  while (s < size) {
    win <- read_at(con, s, min(gzip_window, size - s))
    head <- gzip_header(win)
    while (identical(head, "more") && length(win) < size - s) {
      win <- read_at(con, s, min(2 * length(win), size - s))
      head <- gzip_header(win)
    }
    if (identical(head, "more")) gzip_stop(inp, "cut")
    if (identical(head, "not")) {
      if (!k) gzip_stop(inp, "damaged", 1L, 0)
      if (!all_zero(con, s, size)) gzip_stop(inp, "trailing", at = s)
      break
    }
    k <- k + 1L
    if (!is.na(head$bsize)) {
      e <- s + head$bsize
      if (e > size) gzip_stop(inp, "cut")
      stored <- le32(read_at(con, e - 4, 4L))
      # gzfile() passes over an empty member that cannot be decompressed,
      # such as a damaged bgzip end, with nothing missing from the content.
      if (thorough || stored == 0) {
        m <- member_in_memory(read_at(con, s, head$bsize), at_end = TRUE)
        check_member(inp, m, k, s, exact = head$bsize)
      }
      sum <- sum + stored
      s <- e
      next
    }
    m <- member_in_memory(win, at_end = length(win) == size - s)
    if (!is.null(m)) {
      check_member(inp, m, k, s)
      sum <- sum + m$length
      s <- s + m$end
      next
    }
    if (length(win) == size - s) gzip_stop(inp, "cut")
    # A member longer than gzip_window.
    e <- if (!thorough) long_member_end(con, s, size, total - sum)
    if (!is.null(e)) {
      sum <- total - e$rest
      s <- e$end
      next
    }
    m <- member_from_file(inp, s)
    if (!m$crc) gzip_stop(inp, "checksum", k, s)
    e <- member_end(con, s, size, m$length)
    if (is.na(e)) gzip_stop(inp, "cut")
    sum <- sum + m$length
    s <- e
  }
  if (!thorough && sum != total) gzip_stop(inp, "sum", at = total)
  con <- inp$check
  inp$check <- NULL
  close(con)
}

check_member <- function(inp, m, k, s, exact = NULL) {
  if (is.null(m)) gzip_stop(inp, if (is.null(exact)) "cut" else "damaged", k, s)
  if (!is.null(exact) && m$end != exact) gzip_stop(inp, "damaged", k, s)
  if (!m$crc) gzip_stop(inp, "checksum", k, s)
  if (!m$size_ok) gzip_stop(inp, "length", k, s)
}

read_at <- function(con, at, n) {
  seek(con, at)
  readBin(con, "raw", n)
}

# An unsigned 32-bit number stored least significant byte first.
le32 <- function(bytes) sum(as.numeric(bytes) * 256^(0:3))

# Whether the bytes of the file from `from` to its end are all zero.
all_zero <- function(con, from, size) {
  while (from < size) {
    bytes <- read_at(con, from, min(gzip_window, size - from))
    if (any(bytes != as.raw(0L))) return(FALSE)
    from <- from + length(bytes)
  }
  TRUE
}

# The gzip header at the start of `bytes`: a list of its length and its
# bgzip block size (BC field, NA without); "not" when `bytes` do not start
# with one, "more" when they end inside it.
gzip_header <- function(bytes) {
  n <- length(bytes)
  if (n < 3L) return(if (n && bytes[1L] == as.raw(0x1fL) && (n < 2L || bytes[2L] == as.raw(0x8bL))) "more" else "not")
  if (!identical(bytes[1:3], as.raw(c(0x1f, 0x8b, 0x08)))) return("not")
  if (n < 10L) return("more")
  flags <- as.integer(bytes[4L])
  if (bitwAnd(flags, 0xe0L)) return("not")
  at <- 10L
  bsize <- NA
  if (bitwAnd(flags, 4L)) {
    if (n < at + 2L) return("more")
    xlen <- as.integer(bytes[at + 1L]) + 256L * as.integer(bytes[at + 2L])
    if (n < at + 2L + xlen) return("more")
    extra <- bytes[seq.int(at + 3L, length.out = xlen)]
    i <- 1L
    while (i + 3L <= xlen) {
      len <- as.integer(extra[i + 2L]) + 256L * as.integer(extra[i + 3L])
      if (extra[i] == as.raw(0x42L) && extra[i + 1L] == as.raw(0x43L) && len == 2L && i + 5L <= xlen) {
        bsize <- as.integer(extra[i + 4L]) + 256 * as.integer(extra[i + 5L]) + 1
      }
      i <- i + 4L + len
    }
    at <- at + 2L + xlen
  }
  for (flag in c(8L, 16L)) {
    if (bitwAnd(flags, flag)) {
      zero <- grepRaw(as.raw(0L), bytes, offset = at + 1L, fixed = TRUE)
      if (!length(zero)) return("more")
      at <- zero
    }
  }
  if (bitwAnd(flags, 2L)) at <- at + 2L
  if (n < at) return("more")
  list(length = at, bsize = bsize)
}

# The member at the start of `bytes`, decompressed in memory: a list of the
# bytes it takes (`end`), the length of its content, whether its checksum
# matches (`crc`) and its stored length (`size_ok`); NULL when it does not
# end within `bytes`. gzcon() says nothing of where the data it reads ends,
# but it prints "crc error" with the checksum it found and the one it
# computed when they differ, which happens only at the member's end. So
# each place where the stored length matches the content is tried with its
# checksum changed: the member ends there when gzcon() then prints the
# changed checksum, and its own checksum is right when gzcon() computed it.
member_in_memory <- function(bytes, at_end = FALSE) {
  first <- gunzip_counted(bytes)
  n <- first$length
  ends <- length_at(bytes, n) + 3L
  # A stored length that is wrong is found where another member starts, or
  # at the end of the file, before any zero padding.
  heads <- grepRaw(as.raw(c(0x1f, 0x8b, 0x08)), bytes, fixed = TRUE, all = TRUE) - 1L
  last <- if (at_end) max(0L, which(bytes != as.raw(0L))) + 0:3
  ends <- c(ends, setdiff(c(heads, last[last <= length(bytes)]), ends))
  for (end in ends[ends >= 18L]) {
    stored <- bytes[end - 7:4]
    try_bytes <- bytes[seq_len(end)]
    try_bytes[end - 7:4] <- xor(stored, as.raw(0xffL))
    got <- gunzip_counted(try_bytes)
    crc <- crc_printed(got$messages)
    if (!is.null(crc) && crc[[1L]] == le32(xor(stored, as.raw(0xffL)))) {
      return(list(end = end, length = got$length, crc = crc[[2L]] == le32(stored),
                  size_ok = got$length %% 2^32 == le32(bytes[end - 3:0])))
    }
  }
  NULL
}

# The places in `bytes` where the four bytes from there store `n` mod 2^32,
# as a gzip member's end stores its length; they may overlap.
length_at <- function(bytes, n) {
  pattern <- as.raw((n %% 2^32 %/% 256^(0:3)) %% 256)
  at <- grepRaw(pattern[1L], bytes, fixed = TRUE, all = TRUE)
  at <- at[at + 3L <= length(bytes)]
  at[bytes[at + 1L] == pattern[2L] & bytes[at + 2L] == pattern[3L] & bytes[at + 3L] == pattern[4L]]
}

# The checksum gzcon() found and the one it computed, from its message.
crc_printed <- function(messages) {
  hex <- regmatches(messages, regexpr("[0-9a-f]+ [0-9a-f]+\\s*$", messages))
  if (!length(hex)) return(NULL)
  parts <- strsplit(trimws(hex[[1L]]), " ", fixed = TRUE)[[1L]]
  vapply(parts, function(h) {
    digits <- match(strsplit(h, "")[[1L]], c(0:9, letters[1:6])) - 1
    sum(digits * 16^(rev(seq_along(digits)) - 1))
  }, 0, USE.NAMES = FALSE)
}

# The length of the content of the first gzip member of `bytes` (up to
# where it ends, or where the bytes end), and what gzcon() printed.
gunzip_counted <- function(bytes) {
  rc <- NULL
  gz <- NULL
  on.exit(if (!is.null(gz)) close(gz) else if (!is.null(rc)) close(rc))
  rc <- rawConnection(bytes)
  gz <- gzcon(rc)
  count_content(gz, 1032 * length(bytes) + 2^16)
}

# Reads `gz` to its end, or `most` bytes, counting its content, with what
# it prints caught.
count_content <- function(gz, most) {
  n <- 0
  messages <- caught_messages({
    repeat {
      part <- length(readBin(gz, "raw", min(2^24, most - n + 1)))
      n <- n + part
      if (part < 2^24 || n > most) break
    }
  })
  list(length = n, messages = messages)
}

# The lines `code` prints as messages (REprintf() too), which are not
# shown; the sink of messages before is put back.
caught_messages <- function(code) {
  lines <- character(0)
  tc <- NULL
  sunk <- FALSE
  before <- sink.number(type = "message")
  on.exit({
    if (sunk) {
      if (before == 2L) sink(type = "message") else sink(getConnection(before), type = "message")
    }
    if (!is.null(tc)) close(tc)
  })
  tc <- textConnection("lines", "w", local = TRUE)
  sink(tc, type = "message")
  sunk <- TRUE
  force(code)
  lines
}

# The member starting at byte `s` of the input's file, decompressed from the
# file: its content's length and whether its checksum matches.
member_from_file <- function(inp, s) {
  fc <- NULL
  gz <- NULL
  on.exit(if (!is.null(gz)) close(gz) else if (!is.null(fc)) close(fc))
  fc <- file(inp$file, "rb", raw = TRUE)
  seek(fc, s)
  gz <- gzcon(fc)
  got <- count_content(gz, Inf)
  list(length = got$length, crc = is.null(crc_printed(got$messages)))
}

# Where the member starting at byte `s`, with `length` bytes of content,
# ends: the first place after it that holds that length, mod 2^32, and is
# followed by another member, zero padding or the end of the file; else the
# first that holds it at all (trailing bytes follow); NA when there is none.
member_end <- function(con, s, size, length) {
  from <- s + 14
  first <- NA
  while (from < size) {
    win <- read_at(con, from, min(gzip_window + 3, size - from))
    for (i in length_at(win, length)) {
      e <- from + i + 3
      if (is.na(first)) first <- e
      if (e == size || !identical(gzip_header(read_at(con, e, 64L)), "not") ||
          all_zero(con, e, size)) {
        return(e)
      }
    }
    from <- from + gzip_window
  }
  first
}

# Where a member starting at byte `s`, longer than gzip_window, ends when
# the input's content is `rest` bytes from its start: before members in the
# file's last gzip_window bytes that hold the rest of the content after it,
# or at the end of the file. NULL when neither agrees. Returns the end and
# the content after it.
long_member_end <- function(con, s, size, rest) {
  from <- max(s + 18, size - gzip_window)
  tail <- read_at(con, from, size - from)
  for (i in grepRaw(as.raw(c(0x1f, 0x8b, 0x08)), tail, fixed = TRUE, all = TRUE)) {
    after <- members_to_end(tail[seq.int(i, length(tail))])
    if (is.na(after)) next
    e <- from + i - 1
    if (le32(read_at(con, e - 4, 4L)) == (rest - after) %% 2^32) return(list(end = size, rest = 0))
  }
  # The end of the file, past any zero padding.
  last <- rev(which(tail != as.raw(0L)))[1L]
  if (is.na(last)) return(NULL)
  for (e in from + last + 0:3) {
    if (e <= size && e - 4 >= from && le32(read_at(con, e - 4, 4L)) == rest %% 2^32) {
      return(list(end = size, rest = 0))
    }
  }
  NULL
}

# The content length of the whole members that `bytes` hold to their end,
# followed by nothing but zero bytes; NA when they do not.
members_to_end <- function(bytes) {
  n <- 0
  repeat {
    if (!length(bytes) || all(bytes == as.raw(0L))) return(n)
    head <- gzip_header(bytes)
    if (!is.list(head)) return(NA)
    m <- member_in_memory(bytes, at_end = TRUE)
    if (is.null(m) || !m$crc || !m$size_ok) return(NA)
    n <- n + m$length
    bytes <- bytes[-seq_len(m$end)]
  }
}

# The length of the content of a gzip file's last member, mod 2^32, from
# its last four bytes; NA when the file is too short to hold a member.
gzip_last_length <- function(path) {
  size <- file.size(path)
  # Fewer bytes than gzip's header and end.
  if (is.na(size) || size < 18) return(NA)
  con <- NULL
  on.exit(if (!is.null(con)) close(con))
  con <- file(path, "rb", raw = TRUE)
  le32(read_at(con, size - 4, 4L))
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
