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
      character = encodeString(x, quote = "\""),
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
