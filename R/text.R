# Bytes and strings: blocks of a file are raw vectors, made strings for
# the regular expressions, the readers' columns and the engine, whose
# results are made bytes again.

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

# The string of a block, for the checks and the readers' columns; NULL when
# the block holds a NUL byte, which no string holds. rawToChar() would drop
# NUL bytes at the end, so the length tells those too.
block_text <- function(buf) {
  text <- tryCatch(rawToChar(buf), error = function(e) NULL)
  if (is.null(text) || nchar(text, "bytes") != length(buf)) return(NULL)
  text
}

# The same, for bytes that must hold no NUL byte: one stops the call.
raw_text <- function(bytes, what) {
  text <- block_text(bytes)
  if (is.null(text)) holds_nul(what)
  text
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
  charToRaw(turn_engine(raw_text(bytes, what), type))
}

# The same, for bytes whose caller has looked for NUL bytes itself.
turn_nul_free <- function(bytes, type) {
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
