# The checks of the arguments the file functions share, each stopping with
# an error that names the argument and the user's call. The inputs' own
# checks are in input.R and the outputs' in output.R.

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

check_flag <- function(x, arg, call = sys.call(-1L)) {
  if (!is.logical(x) || length(x) != 1L || is.na(x)) {
    stop_from_caller(
      sprintf("`%s` must be TRUE or FALSE, not %s.", arg, describe_value(x)), call = call)
  }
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
