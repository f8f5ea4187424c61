# For the tests of the file recipes (test-fasta.R, test-fastq.R).

# The message of the error that `expr` stops with, or NULL.
error_text <- function(expr) tryCatch({ expr; NULL }, error = conditionMessage)

# Writes `text` to `path` byte for byte as it is (`members` 0) or as gzip,
# in that many members one after another, as bgzip writes them.
write_text <- function(text, path, members = 0L) {
  bytes <- charToRaw(text)
  if (!members) return(writeBin(bytes, path))
  # Cut at byte boundaries that may fall inside a line or a record; a text
  # shorter than `members` bytes gives empty members too.
  cuts <- split(bytes, factor(ceiling(seq_along(bytes) * members / length(bytes)), seq_len(members)))
  out <- file(path, "wb")
  on.exit(close(out))
  for (part in cuts) {
    one <- tempfile()
    con <- gzfile(one, "wb")
    writeBin(part, con)
    close(con)
    writeBin(readBin(one, "raw", file.size(one)), out)
    unlink(one)
  }
}

# What `reader` reads from a file that holds `text`, written by write_text().
read_written <- function(reader, text, members = 0L) {
  path <- tempfile()
  on.exit(unlink(path))
  write_text(text, path, members)
  reader(path)
}
