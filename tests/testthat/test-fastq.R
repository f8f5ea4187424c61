# Code in R alone: not in the build set.
skip_if_build_set()

read_fq <- function(text, members = 0L) read_written(read_fastq, text, members)
reads <- function(name, comment, seq, qual) {
  data.frame(name = name, comment = comment, seq = seq, qual = qual)
}
no_reads <- reads(character(0), character(0), character(0), character(0))

test_that("read_fastq() reads what files hold at their edges, plain and gzip", {
  one <- reads(c("r1", "r2", ""), c("lane 1", "", ""), c("ACGT", "", "GG"), c("II#I", "", "!~"))
  text <- "@r1 lane 1\nACGT\n+\nII#I\n@r2\n\n+r2\n\n@\nGG\n+\n!~"
  cases <- list(
    list("LF, no last line end", text, one),
    list("LF", paste0(text, "\n"), one),
    list("CRLF", gsub("\n", "\r\n", paste0(text, "\n")), one),
    list("CR only", gsub("\n", "\r", paste0(text, "\n")), one),
    list("CR only, no last line end", gsub("\n", "\r", text), one),
    list("byte-order mark", paste0("\xef\xbb\xbf", text), one),
    list("blank lines between and after records",
         "\n@r1 lane 1\nACGT\n+\nII#I\n\n\n@r2\n\n+r2\n\n\r\n@\nGG\n+\n!~\n\n\n", one),
    list("wrapped", "@r1 lane 1\nAC\nGT\n+\nII\n#I\n@r2\n\n+r2\n\n@\nG\nG\n+\n!\n~\n", one),
    list("empty file", "", no_reads),
    list("blank lines only", "\n\r\n\n", no_reads)
  )
  for (case in cases) {
    for (members in 0:2) {
      expect_identical(read_fq(case[[2]], members), case[[3]],
                       info = paste(case[[1]], "in", members, "gzip members"))
    }
  }
})

test_that("a wrapped quality line may start with '@' or '+'", {
  text <- "@r1\nACG\nT\n+\n@I\n+I\n@r2 x\nA\n+\n+\n"
  expect_identical(read_fq(text), reads(c("r1", "r2"), c("", "x"), c("ACGT", "A"), c("@I+I", "+")))
  # In four-line records too.
  expect_identical(read_fq("@r1\nAC\n+\n@I\n@r2\nA\n+\n+\n"),
                   reads(c("r1", "r2"), c("", ""), c("AC", "A"), c("@I", "+")))
})

test_that("read_fastq() reads random files as a plain reader does, with blocks ending anywhere", {
  set.seed(24)
  for (round in 1:12) {
    text <- random_fastq(sample(1:25, 1), eol = sample(c("\n", "\r\n", "\r"), 1),
                         wrap = round %% 3 == 0, blank = round %% 4 == 0)
    expected <- reference_fastq(text)[c("name", "comment", "seq", "qual")]
    members <- sample(0:3, 1)
    # A block of 1 byte ends a block at every place in the file.
    for (block in c(1L, 7L, 64L, 2^20)) {
      expect_identical(with_block_bytes(block, read_fq(text, members)), expected,
                       info = paste("round", round, "block", block, "members", members))
    }
  }
})

test_that("read_fastq() keeps bytes that are not ASCII in header lines", {
  # Sequences and qualities hold ASCII only: test-strict.R.
  x <- read_fq("@r\xc3\xa9 d\xe9j\xe0\nACG\n+\nII~\n")
  expect_identical(lapply(unlist(x), charToRaw),
                   lapply(c(name = "r\xc3\xa9", comment = "d\xe9j\xe0", seq = "ACG",
                            qual = "II~"), charToRaw))
})

test_that("a malformed FASTQ record stops the reader with an error that names it", {
  good <- "@r1 x\nACGT\n+\nIIII\n"
  cases <- list(
    list(paste0(good, "@r2\nACGT\nIIII\n@r3\nAC\n+\nII\n"),
         "at record 2 (line 5, '@r2'): it has no '+' line before line 8, which starts with '@'."),
    list(paste0(good, "@r2 y\nACGT\n+\nIII\n@r3\nAC\n+\nII\n"),
         "at record 2 (line 5, '@r2 y'): its quality is 3 bytes long and its sequence 4."),
    list(paste0(good, "@r2 y\nACGT\n+\nIIIII\n"),
         "at record 2 (line 5, '@r2 y'): its quality is 5 bytes long and its sequence 4."),
    list(paste0(good, "@r2 y\nACGT\n+\nIII\n"),
         "at record 2 (line 5, '@r2 y'): its quality is 3 bytes long and its sequence 4."),
    list(paste0(good, "@r2\nACGT\n+\n"), "at record 2 (line 5, '@r2'): the file ends inside it."),
    list(paste0(good, "@r2\nACGT"), "at record 2 (line 5, '@r2'): the file ends inside it."),
    list(paste0(good, "\n\nr2\nACGT\n+\nIIII\n"),
         "at record 2 (line 7, 'r2'): its first line does not start with '@'."),
    list(">r1 x\nACGT\n", "at record 1 (line 1, '>r1 x'): its first line does not start with '@': FASTA?"),
    list("\n>r1 x\nACGT\n", "at record 1 (line 2, '>r1 x'): its first line does not start with '@': FASTA?"),
    list("id\tseq\tqual\nr1\tAC\tII\n",
         "at record 1 (line 1, 'id\\tseq\\tqual'): its first line does not start with '@'.")
  )
  path <- tempfile(fileext = ".fq")
  on.exit(unlink(path))
  # With CRLF line ends, a block of 1 byte splits every CRLF between two
  # blocks, which must not count as two line ends.
  for (case in cases) {
    for (eol in c("\n", "\r\n")) {
      writeBin(charToRaw(gsub("\n", eol, case[[1]], fixed = TRUE)), path)
      for (block in c(1L, 3L, 2^20)) {
        expect_identical(with_block_bytes(block, error_text(read_fastq(path))),
                         sprintf("'%s' is not FASTQ %s", path, case[[2]]),
                         info = paste(case[[2]], "block", block, "eol", encodeString(eol)))
      }
    }
  }
})

test_that("a FASTQ file given to read_fasta() is an error, never records", {
  # Quality lines that start with ">" look like FASTA headers.
  path <- tempfile(fileext = ".fq.gz")
  on.exit(unlink(path))
  write_text("@r1 lane 1\nACGT\n+\n>III\n@r2\nAC\n+\n>I\n", path, 1L)
  expect_identical(error_text(read_fasta(path)), sprintf(
    "'%s' is not FASTA at record 1 (line 1, '@r1 lane 1'): its first line does not start with '>': FASTQ?",
    path))
})

test_that("an error about a file's content names the package's function the user called", {
  fq <- text_file("@r1\nACGT\n+\nIIII\n")
  out <- tempfile(fileext = ".fa")
  on.exit(unlink(c(fq, out)))
  # The reader is called from a function of the user's own.
  first_names <- function(p) read_fasta(p)$name
  cases <- list(list(quote(first_names(fq)), quote(read_fasta(p))),
                list(quote(turn_fasta(fq, out)), quote(turn_fasta(fq, out))),
                # Inside a chunk's callback, the innermost of the package's functions.
                list(quote(read_fastq_chunked(fq, function(x, pos) read_fasta(fq))),
                     quote(read_fasta(fq))))
  for (case in cases) {
    err <- tryCatch(eval(case[[1]]), error = identity)
    expect_s3_class(err, "seqturn_error")
    expect_match(conditionMessage(err), "is not FASTA at record 1", fixed = TRUE)
    expect_identical(conditionCall(err), case[[2]])
  }
  expect_false(file.exists(out))
})

test_that("write_fastq() gives back the file read_fastq() read", {
  set.seed(5)
  text <- join_lines(c("@r1 1:N:0:ACGT", "ACGTN", "+", "II#I!", "@r2", "", "+", "",
                       "@HWI-EAS350_0441:1:34:7:9#0/1 a  b", "acgt", "+", "@+II"), "\n")
  dir <- tempfile("fq")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  inp <- file.path(dir, "in.fq")
  writeBin(charToRaw(text), inp)
  for (out in file.path(dir, c("out.fq", "out.fq.gz"))) {
    write_fastq(read_fastq(inp), out)
    expect_identical(file_content(out), text, info = out)
    expect_identical(file_bytes(out)[1:2] == as.raw(c(0x1f, 0x8b)), rep(endsWith(out, ".gz"), 2))
  }
  # Random reads, turned in R, written and read back.
  x <- reads(sprintf("r%d", 1:300), sample(c("", "1:N:0:ACGT"), 300, TRUE),
             vapply(sample(0:150, 300, TRUE), random_bases, ""), "")
  x$qual <- vapply(nchar(x$seq), random_quality, "")
  out <- file.path(dir, "random.fq.gz")
  write_fastq(x, out, compress = 9)
  expect_identical(read_fastq(out), x)
})

test_that("write_fastq() writes an empty data frame as an empty file, and to connections", {
  path <- tempfile(fileext = ".fq")
  on.exit(unlink(path))
  write_fastq(no_reads, path)
  expect_identical(file.size(path), 0)
  # No `comment` column: the names alone.
  expect_output(write_fastq(data.frame(name = "r1", seq = "AC", qual = "II"), stdout()),
                "^@r1\nAC\n\\+\nII$")
  con <- file(path)
  write_fastq(reads("a", "b c", "G", "I"), con)
  expect_identical(file_content(path), "@a b c\nG\n+\nI\n")
})

test_that("write_fastq() refuses what it cannot write as FASTQ", {
  path <- tempfile(fileext = ".fq")
  cases <- list(
    list(quote(write_fastq("ACGT", path)),
         "`reads` must be a data frame with the columns `name`, `seq`, `qual`, not \"ACGT\"."),
    list(quote(write_fastq(data.frame(name = "a", seq = "A"), path)),
         "`reads` must have the column `qual`."),
    list(quote(write_fastq(reads("a", "", "AC", "I"), path)),
         "`reads$qual` must be as long as `reads$seq` in each row; row 1 is not."),
    list(quote(write_fastq(reads(c("a", NA), "", "A", "I"), path)),
         "`reads$name` must hold no NA and no line end; element 2 holds NA."),
    list(quote(write_fastq(reads("a", "x\ny", "A", "I"), path)),
         "`reads$comment` must hold no NA and no line end; element 1 holds one."),
    list(quote(write_fastq(data.frame(name = "a", seq = "A", qual = 1), path)),
         "`reads$qual` must be a character vector, not the number 1."),
    list(quote(write_fastq(data.frame(name = NA, seq = "AC", qual = "II"), path)),
         "`reads$name` must be a character vector, not NA."),
    list(quote(write_fastq(list(name = "a", seq = c("A", "C"), qual = c("I", "I")), path)),
         "`reads$seq` must be as long as `reads$name` (1), not 2 long."),
    list(quote(write_fastq(reads("a", "", "A", "I"), path, compress = 0)),
         "`compress` must be a whole number from 1 to 9, not the number 0."),
    list(quote(write_fastq(reads("a", "", "A", "I"), 1)),
         "`path` must be a single string, not the number 1."),
    # A connection is not compressed, but a bad level is refused all the same.
    list(quote(write_fastq(reads("a", "", "A", "I"), con, compress = "x")),
         "`compress` must be a whole number from 1 to 9, not \"x\".")
  )
  con <- rawConnection(raw(0), "wb")
  on.exit(close(con))
  expect_refusals(cases)
  expect_false(file.exists(path))
  expect_identical(rawConnectionValue(con), raw(0))
})

test_that("read_fastq_chunked() passes every record once, in chunks of the size asked", {
  set.seed(9)
  text <- random_fastq(23)
  all <- reference_fastq(text)[c("name", "comment", "seq", "qual")]
  path <- text_file(text)
  on.exit(unlink(path))
  expect_chunks(read_fastq_chunked, path, all, c(1L, 5L, 23L, 100L), 64L)
  # FALSE stops the reading.
  seen <- 0
  n <- read_fastq_chunked(path, function(x, pos) { seen <<- seen + nrow(x); pos < 6 }, 5)
  expect_identical(c(n, seen), c(10, 10))
})

test_that("a callback of one argument gets the records alone, and its errors name it", {
  path <- text_file("@r1\nACGT\n+\nIIII\n@r2\nAC\n+\nII\n@r3\nA\n+\nI\n")
  fa <- text_file(">r1\nACGT\n>r2\nAC\n>r3\nA\n")
  on.exit(unlink(c(path, fa)))
  for (reader in list(read_fastq_chunked, read_fasta_chunked)) {
    file <- if (identical(reader, read_fastq_chunked)) path else fa
    lengths <- integer(0)
    n <- reader(file, function(x) lengths <<- c(lengths, nchar(x$seq)), chunk_size = 2)
    expect_identical(n, 3L)
    expect_identical(lengths, c(4L, 2L, 1L))
    # `...` takes the position too; nrow() takes the records alone.
    got <- list()
    reader(file, function(...) got[[length(got) + 1L]] <<- list(...)[[2L]], chunk_size = 2)
    expect_identical(got, list(1, 3))
    expect_identical(reader(file, nrow), 3L)
  }
  # An error or a warning in the callback names it as it was passed, with
  # the arguments it was given.
  count_gc <- function(x, pos) stop("no GC column")
  first_only <- function(x) warning("only the first")
  err <- tryCatch(read_fastq_chunked(path, count_gc), error = identity)
  expect_identical(conditionMessage(err), "no GC column")
  expect_identical(conditionCall(err), quote(count_gc(x, pos)))
  w <- tryCatch(read_fasta_chunked(fa, first_only), warning = identity)
  expect_identical(conditionCall(w), quote(first_only(x)))
  err <- tryCatch(read_fastq_chunked(path, function(x) stop("boom")), error = identity)
  expect_identical(conditionCall(err), quote(callback(x)))
  # A function by name: a function written in the call holds a source
  # reference on R before 4.1, which a quoted call does not.
  no_args <- function() TRUE
  err <- tryCatch(read_fastq_chunked(path, no_args), error = identity)
  expect_seqturn_error(err, paste("`callback` must be a function of one argument, the records,",
                                  "or of two, the records and the number of the first; it takes none."),
                       quote(read_fastq_chunked(path, no_args)))
})

test_that("the chunked readers copy each record out of its block once, whatever the chunk size", {
  # Rows taken from a block's records in all, counted by wrapping the
  # function that takes them: a reader that took each chunk by copying
  # what was left of the block after it would take about n^2 / 2.
  ns <- asNamespace("seqturn")
  take_rows <- get("take_rows", envir = ns)
  on.exit(utils::assignInNamespace("take_rows", take_rows, ns))
  taken <- 0
  utils::assignInNamespace("take_rows", function(x, at) {
    taken <<- taken + length(at)
    take_rows(x, at)
  }, ns)
  set.seed(12)
  n <- 3000L
  files <- list(read_fastq_chunked = text_file(random_fastq(n)),
                read_fasta_chunked = text_file(random_fasta(n)))
  on.exit(unlink(unlist(files)), add = TRUE)
  for (reader in names(files)) {
    for (size in c(1L, 7L)) {
      taken <- 0
      passed <- get(reader)(files[[reader]], function(x, pos) NULL, chunk_size = size)
      expect_identical(passed, n)
      expect_lte(taken, 2 * n)
    }
  }
})

test_that("gzip files read whole, in any number of members, and cut short are errors", {
  set.seed(2)
  text <- random_fastq(40)
  expected <- reference_fastq(text)[c("name", "comment", "seq", "qual")]
  path <- tempfile(fileext = ".gz")
  on.exit(unlink(path))
  for (block in c(50L, 1000L)) {
    writeBin(bgzip_bytes(text, block), path)
    expect_identical(read_fastq(path), expected, info = paste("bgzip blocks of", block))
  }
  # Members joined as cat joins gzip files, the last one large.
  parts <- c(substr(text, 1, 100), substr(text, 101, nchar(text)))
  writeBin(c(gzip_bytes(charToRaw(parts[1])), gzip_bytes(charToRaw(parts[2]))), path)
  expect_identical(read_fastq(path), expected)
  cut_short <- sprintf("'%s' is cut short: the file ends inside a gzip member.", path)
  whole <- list(one = gzip_bytes(charToRaw(text)), bgzip = bgzip_bytes(text, 200L),
                joined = c(gzip_bytes(charToRaw(parts[1])), gzip_bytes(charToRaw(parts[2]))))
  for (kind in names(whole)) {
    bytes <- whole[[kind]]
    # A bgzip file without its last, empty member is whole, as bgzip reads it.
    cuts <- c(1L, 9L, 10L, 19L, if (kind != "bgzip") 28L, 29L, length(bytes) %/% 2L,
              length(bytes) - 8L)
    for (cut in unique(cuts)) {
      writeBin(bytes[seq_len(length(bytes) - cut)], path)
      expect_identical(error_text(read_fastq(path)), cut_short, info = paste(kind, "cut by", cut))
    }
  }
})
