# What the lines of a FASTA or FASTQ record may hold. A block of text is
# checked whole by one regular expression over its string, which is cheap;
# only when that finds something wrong is the block gone through line by
# line, to name the record, the line and the byte.

# The bytes each kind of line may hold, as classes of bytes. A title, the
# text of a header line after its mark (or of a FASTA comment line), holds
# no control byte but the tab, which parts the name from the comment; a
# sequence holds letters and the gap and stop signs; a quality the
# printable bytes from '!' to '~'. No line holds a NUL byte.
line_classes <- c(title = "[^\\x00-\\x08\\x0a-\\x1f\\x7f]", seq = "[A-Za-z*.-]", qual = "[!-~]")

# The same classes as tables of the 256 byte values, NUL first, for the
# line-by-line path, made from the classes themselves.
line_tables <- lapply(line_classes, function(class) {
  one <- vapply(as.raw(1:255), rawToChar, "")
  c(FALSE, grepl(paste0("^", class, "$"), one, perl = TRUE, useBytes = TRUE))
})

# Four-line FASTQ records whose lines hold only what they may: a title, a
# sequence, a "+" line bare or repeating the title, a quality. Their
# lengths are checked apart.
fastq_pattern <- sprintf("^(?:@(%s*+)\\n%s*+\\n\\+(?:\\1)?+\\n%s*+\\n)*+",
                         line_classes[["title"]], line_classes[["seq"]], line_classes[["qual"]])

# FASTA lines that hold only what they may: sequence lines and comment
# lines (";"), then records of a header line and such lines. Sequence
# lines that end in white space are found line by line.
fasta_pattern <- local({
  body <- sprintf("(?:(?:%s*+|;%s*+)\\n)*+", line_classes[["seq"]], line_classes[["title"]])
  sprintf("^%s(?:>%s*+\\n%s)*+", body, line_classes[["title"]], body)
})

# A byte that no sequence holds, other than a line end, in the last line:
# only bytes that are not line ends follow it.
last_line_bad_pattern <- sprintf("[^\\n%s](?=[^\\n]*+$)",
                                 sub("^\\[(.*)\\]$", "\\1", line_classes[["seq"]]))

# The number of bytes from the start of `text` that `pattern`, anchored at
# the start, takes: a block holds only what its lines may up to there.
valid_bytes <- function(pattern, text) {
  if (is.null(text)) return(0L)
  attr(regexpr(pattern, text, perl = TRUE, useBytes = TRUE), "match.length")
}

# The first byte that breaks its line's class, among the lines `lines` of
# `buf` (indices into `st` and `nl`, in file order), each looked at from
# `skip` bytes after its start (its mark) up to `ends` (its "\n", or less
# for a line whose last bytes are not kept). A list of the line, the byte
# and the `kind` of line, or NULL when all are right.
first_bad_byte <- function(buf, st, ends, lines, class, skip = 0L, kind = class) {
  if (!length(lines)) return(NULL)
  n <- pmax(ends[lines] - st[lines] - skip, 0L)
  bytes <- buf[sequence(n, st[lines] + skip)]
  bad <- which(!line_tables[[class]][as.integer(bytes) + 1L])
  if (!length(bad)) return(NULL)
  at <- bad[[1L]]
  list(line = lines[[findInterval(at - 1L, cumsum(n)) + 1L]], byte = bytes[[at]], kind = kind)
}

# Of the faults found (lists with a `line`, or NULL), the one on the first
# line.
first_fault <- function(...) {
  faults <- Filter(Negate(is.null), list(...))
  if (!length(faults)) return(NULL)
  faults[[which.min(vapply(faults, function(f) as.numeric(f$line), 1))]]
}

# What is wrong with a line that holds `byte`, which its kind may not hold.
byte_fault <- function(kind, byte) {
  what <- describe_byte(byte)
  switch(kind,
    title = sprintf("its header line holds %s", what),
    comment = sprintf("its comment line holds %s", what),
    seq = sprintf("its sequence holds %s, where only letters, '-', '.' and '*' may stand", what),
    qual = sprintf("its quality holds %s, outside '!' to '~'", what))
}

describe_byte <- function(byte) {
  i <- as.integer(byte)
  if (i == 0L) return("a NUL byte")
  if (i == 9L) return("a tab")
  if (i == 32L) return("a space")
  if (i < 32L || i == 127L) return(sprintf("the control byte 0x%02X", i))
  if (i > 127L) return(sprintf("the byte 0x%02X", i))
  sprintf("'%s'", rawToChar(byte))
}

# Stops with the error that names a record that is not of `format`, by its
# file, its number, its line (`line` of `buf`, line `number` of the file)
# and what is wrong with it.
stop_not_format <- function(format, path, record, number, buf, st, nl, line, fault) {
  stop_file(sprintf("'%s' is not %s at record %d (line %d, %s): %s%s", path, format, record,
                    number, quote_line(buf, st[line], nl[line] - 1L), fault,
                    if (endsWith(fault, "?")) "" else "."))
}
