# The errors every function of the package stops with, and the words they
# use for a value that was given.

# Stops with an error of class "seqturn_error" whose call is that of the
# function that called this one (or `call`), so that R prints "Error in
# seq_turn(x) :" and a caller can catch it by class.
stop_from_caller <- function(..., call = sys.call(-1L)) {
  stop(structure(class = c("seqturn_error", "error", "condition"),
                 list(message = paste0(...), call = call)))
}

# Stops when an argument named in `args` was not given to the function
# whose frame is `env` (by default the one that called this) and whose call
# is `call`, as R would stop in the function that first uses it.
check_given <- function(args, call, env = parent.frame()) {
  for (arg in args) {
    if (eval(as.call(list(as.name("missing"), as.name(arg))), env)) {
      stop_from_caller(sprintf("`%s` must be given; it has no default.", arg), call = call)
    }
  }
}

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
    if (n > 1L) return(paste(if (type == "integer") "an" else "a", type, "vector of length", n))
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
# cut to its first `most` characters, followed by its length, to keep the
# message short. A string that is not valid in its encoding is counted and
# cut in bytes, which encodeString() writes as \x escapes.
quote_string <- function(x, most = 40L) {
  n <- nchar(x, "chars", allowNA = TRUE)
  valid <- !is.na(n)
  if (!valid) n <- nchar(x, "bytes")
  if (n <= most) return(encodeString(x, quote = "\""))
  # Cut as raw bytes: in some R versions substr() of a string marked as
  # bytes returns its \x escapes as text.
  prefix <- if (valid) substr(x, 1L, most) else rawToChar(charToRaw(x)[seq_len(most)])
  paste0(encodeString(paste0(prefix, "..."), quote = "\""),
         " (", format(n, scientific = FALSE), " ", if (valid) "characters" else "bytes", ")")
}

# The sentence added to the error for a refused `x` that says what to pass
# instead, where that is plain; "" otherwise.
remedy <- function(x) {
  if (isS4(x)) {
    # Biostrings' sequence classes have a reverse complement of their own
    # that keeps the class. The class attribute names the package, so
    # Biostrings need not be loaded to tell.
    if (identical(attr(class(x), "package"), "Biostrings")) {
      return(paste(" Convert it with `as.character(x)` first, or use",
                   "`Biostrings::reverseComplement()` to keep its class."))
    }
    return(" If it holds sequences, convert it with `as.character(x)` first.")
  }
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

# Code that picks a column of a data frame `x`, given as the list `cols`:
# its first column of strings or factors whose first value looks like a
# sequence, else its first column of strings or factors, else its first
# column; written `x$name` where the name is a short syntactic ASCII name
# (one that needs no backticks), else `x[[i]]`.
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
