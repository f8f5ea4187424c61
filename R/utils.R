# How an error message names a value that was given: the value itself when
# it is a single string, number or logical, otherwise what kind of object it
# is, with its class when it has one. Objects are named by class before any
# length or value is looked at, so no method of theirs runs.
describe_value <- function(x) {
  if (is.null(x)) return("NULL")
  # Before inherits(), which for an S4 object looks up its class definition.
  if (isS4(x)) return(paste0("a <", class(x)[[1L]], "> object"))
  if (is.factor(x)) return("a factor")
  if (is.data.frame(x)) {
    return(if (identical(class(x), "data.frame")) "a data frame"
           else paste0("a <", class(x)[[1L]], "> data frame"))
  }
  if (is.object(x)) return(paste0("a <", class(x)[[1L]], "> object"))
  type <- typeof(x)
  if (is.atomic(x)) {
    n <- length(x)
    if (n == 0L) return(paste("an empty", type, "vector"))
    if (n > 1L) return(paste(article(type), type, "vector of length", n))
    if (is.na(x) && !is.nan(x)) return("NA")
    return(switch(type,
      character = quote_string(x),
      logical = if (x) "TRUE" else "FALSE",
      integer = ,
      double = if (is.nan(x)) "NaN" else paste("the number", format(x)),
      complex = paste("the complex number", format(x)),
      raw = paste0("the byte 0x", format(x))
    ))
  }
  switch(type,
    list = if (length(x)) "a list" else "an empty list",
    closure = ,
    builtin = ,
    special = "a function",
    environment = "an environment",
    symbol = "a symbol",
    language = "a call",
    expression = "an expression vector",
    pairlist = "a pairlist",
    externalptr = "a pointer",
    weakref = "a weak reference",
    paste0("an object of type '", type, "'")
  )
}

# A string in double quotes, escaped as print() shows it. A long one is
# quoted by its first `most` characters and its length, so that a message
# stays short whatever was given. One that is not valid in its encoding is
# counted and cut in bytes; encodeString() shows the bytes it cannot print
# as \x escapes, so the message is valid whatever the cut.
quote_string <- function(x, most = 40L) {
  n <- nchar(x, "chars", allowNA = TRUE)
  valid <- !is.na(n)
  if (!valid) n <- nchar(x, "bytes")
  if (n <= most) return(encodeString(x, quote = "\""))
  # Cut as raw bytes: substr() of a string marked as bytes gives its escapes
  # as text in some R versions.
  prefix <- if (valid) substr(x, 1L, most) else rawToChar(charToRaw(x)[seq_len(most)])
  paste0(encodeString(paste0(prefix, "..."), quote = "\""),
         " (", format(n, scientific = FALSE), " ", if (valid) "characters" else "bytes", ")")
}

# Signals an error of class "seqturn_error" that comes from the call of the
# function calling abort(), so that R prints "Error in seq_turn(x) : ..."
# and callers can catch it by class.
abort <- function(..., call = sys.call(-1L)) {
  stop(structure(class = c("seqturn_error", "error", "condition"),
                 list(message = paste0(...), call = call)))
}

# What to do instead, for an `x` whose remedy is plain; "" for the rest.
remedy <- function(x) {
  if (isS4(x)) return(s4_advice(x))
  if (is.data.frame(x)) {
    # The data frame as a plain list, so that no method of its class runs.
    cols <- unclass(x)
    if (!length(cols)) return("")
    return(paste0(" Pass the column that holds the sequences, such as `",
                  column_code(cols), "`."))
  }
  if (typeof(x) == "list" && !is.object(x) && length(x) &&
      all(vapply(x, is.character, NA))) {
    return(" Make it one character vector with `unlist(x)` first.")
  }
  ""
}

# Code that picks a column of the data frame `x` (given as a list): its
# first column of strings or factors whose first value looks like a
# sequence, else its first column of strings or factors, else its first
# column; as `x$name` where the name needs no quoting, `x[[i]]` otherwise.
column_code <- function(cols) {
  text <- vapply(cols, function(col) is.character(col) || is.factor(col), NA)
  seq_like <- text & vapply(cols, function(col) {
    # .subset2() and attr() run no method of a classed column.
    first <- if (length(col)) .subset2(col, 1L) else NA
    if (is.factor(col)) first <- attr(col, "levels")[first]
    isTRUE(grepl("^[ACGTURYSWKMBDHVN.*-]+$", first, ignore.case = TRUE, useBytes = TRUE))
  }, NA)
  i <- c(which(seq_like), which(text), 1L)[[1L]]
  name <- names(cols)[i]
  if (!is.na(name) && nchar(name, "bytes") <= 40L &&
      grepl("^[A-Za-z.][A-Za-z0-9._]*$", name, useBytes = TRUE) &&
      identical(make.names(name), name)) {
    paste0("x$", name)
  } else {
    paste0("x[[", i, "]]")
  }
}

# What to do with an S4 object given as `x`. Sequence classes come from
# Biostrings, which has its own reverse complement that keeps the class;
# the class attribute names the package without loading it.
s4_advice <- function(x) {
  if (identical(attr(class(x), "package"), "Biostrings")) {
    " Convert it with `as.character(x)` first, or use `Biostrings::reverseComplement()` to keep its class."
  } else {
    " If it holds sequences, convert it with `as.character(x)` first."
  }
}

article <- function(word) if (substr(word, 1L, 1L) %in% c("a", "e", "i", "o", "u")) "an" else "a"
