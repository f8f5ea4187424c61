# Code in R alone: not in the build set.
skip_if_build_set()

read_fa <- function(text, members = 0L) read_written(read_fasta, text, members)
records <- function(name, comment, seq) data.frame(name = name, comment = comment, seq = seq)

test_that("read_fasta() reads what files hold at their edges, plain and gzip", {
  two <- records(c("a", "b"), c("first record", ""), c("ACGT", "TT"))
  cases <- list(
    list("LF line ends", ">a first record\nAC\nGT\n>b\nTT\n", two),
    list("CRLF line ends", ">a first record\r\nAC\r\nGT\r\n>b\r\nTT\r\n", two),
    list("CR line ends", ">a first record\rAC\rGT\r>b\rTT\r", two),
    list("no last line end", ">a first record\nAC\nGT\n>b\nTT", two),
    list("CRLF, no last line end", ">a first record\r\nAC\r\nGT\r\n>b\r\nTT", two),
    list("byte-order mark", "\xef\xbb\xbf>a first record\nAC\nGT\n>b\nTT\n", two),
    list("blank lines", "\n>a first record\n\nAC\n\nGT\n\n>b\nTT\n\n", two),
    list("tab after the name", ">a\tfirst\nACGT\n>b  x y\nTT\n",
         records(c("a", "b"), c("first", " x y"), c("ACGT", "TT"))),
    list("no sequence lines", ">a\n>b\nAC\n>c", records(c("a", "b", "c"), "", c("", "AC", ""))),
    list("no name, and space before one", ">\nAC\n> b c\nGT\n",
         records(c("", ""), c("", "b c"), c("AC", "GT"))),
    list("'>' inside a header line", ">a x>y\nACGT\n", records("a", "x>y", "ACGT")),
    list("white space ending sequence lines, comment lines",
         ";two records\n>a first record\nAC \n;x\nGT\t\n \n>b\nTT\n", two),
    list("one line", ">a", records("a", "", "")),
    list("empty file", "", records(character(0), character(0), character(0)))
  )
  for (case in cases) {
    for (members in 0:2) {
      expect_identical(read_fa(case[[2]], members), case[[3]],
                       info = paste(case[[1]], "in", members, "gzip members"))
    }
  }
})

test_that("read_fasta() keeps bytes and gives seq_turn() what it turns", {
  # Non-ASCII and invalid UTF-8 bytes in header lines come through as they
  # are (a sequence holds letters only: test-strict.R).
  x <- read_fa(">s\xc3\xa9q d\xc3\xa9j\xc3\xa0\xff\nAC\nGT\n")
  expect_identical(lapply(unlist(x), charToRaw),
                   lapply(c(name = "s\xc3\xa9q", comment = "d\xc3\xa9j\xc3\xa0\xff",
                            seq = "ACGT"), charToRaw))
  expect_identical(seq_turn(read_fa(">a\r\nAAC\r\nG\r\n>b\r\nT")$seq), c("CGTT", "A"))
})

test_that("read_fasta() reads random files as a plain reader does, with blocks ending anywhere", {
  set.seed(20)
  for (round in 1:12) {
    text <- random_fasta(sample(0:20, 1), eol = sample(c("\n", "\r\n", "\r"), 1),
                         blank = round %% 3 == 0, long = 3000)
    expected <- reference_fasta(text)[c("name", "comment", "seq")]
    members <- sample(0:3, 1)
    # Blocks shorter than a record make it long: spilled to a file and read back.
    for (block in c(1L, 13L, 500L, 2^20)) {
      expect_identical(with_block_bytes(block, read_fa(text, members)), expected,
                       info = paste("round", round, "block", block, "members", members))
    }
  }
  # One record past 1e6 bytes, longer than substring()'s default end.
  long <- strrep("ACGTTGCA", 2e5)
  expect_identical(read_fa(paste0(">x\n", long, "\n>y\nA\n"))$seq, c(long, "A"))
})

test_that("the readers say what a file is when it is not what they read", {
  dir <- tempfile("files")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  file <- function(name, bytes) {
    path <- file.path(dir, name)
    writeBin(bytes, path)
    path
  }
  fastq <- file("reads.fq", charToRaw("@r1 lane 1\nACGT\n+\nIIII\n"))
  table <- file("table.tsv", charToRaw("\n  id\tseq\nr1\tACGT\n"))
  blank <- file("blank.fa", charToRaw("\n \t\n\n"))
  binary <- file("binary.dat", as.raw(c(0x7f, 0x45, 0x4c, 0x46, 0, 1, 2)))
  bzip2 <- file("reads.fa.bz2", c(charToRaw("BZh91AY&SY"), as.raw(c(0, 0xff))))
  gz <- tempfile()
  write_text(paste(rep(">r\nACGT\n", 5000), collapse = ""), gz, 1L)
  whole <- readBin(gz, "raw", file.size(gz))
  cut_gz <- file("cut.fa.gz", whole[seq_len(length(whole) - 9L)])
  header_gz <- file("header.fa.gz", whole[1:10])
  binary_gz <- file.path(dir, "reads.bam")
  con <- gzfile(binary_gz, "wb")
  writeBin(c(charToRaw("BAM"), as.raw(c(1, 0, 0, 0))), con)
  close(con)
  not_fasta <- "is not FASTA at record 1"
  cases <- list(
    list(fastq, sprintf("'%s' %s (line 1, '@r1 lane 1'): its first line does not start with '>': FASTQ?", fastq, not_fasta)),
    list(table, sprintf("'%s' %s (line 2, '  id\\tseq'): its first line does not start with '>'.", table, not_fasta)),
    list(blank, sprintf("'%s' %s (line 2, ' \\t'): its first line does not start with '>'.", blank, not_fasta)),
    list(binary, sprintf("'%s' is not a text file: it holds NUL bytes, as binary files do.", binary)),
    list(bzip2, sprintf("'%s' is not a text file: it is compressed with bzip2, and of the compressed formats only gzip is read.", bzip2)),
    list(binary_gz, sprintf("'%s' is not a text file: it holds NUL bytes, as binary files do.", binary_gz)),
    list(cut_gz, sprintf("'%s' is cut short: the file ends inside a gzip member.", cut_gz)),
    list(header_gz, sprintf("'%s' is cut short: the file ends inside a gzip member.", header_gz)),
    list(dir, sprintf("`path` must name a file, not a directory: '%s'.", dir)),
    list(file.path(dir, "none.fa"), sprintf("`path` must name a file; there is none at '%s'.", file.path(dir, "none.fa"))),
    list(NA_character_, "`path` must be a single string, not NA."),
    list(c(fastq, fastq), "`path` must be a single string, not a character vector of length 2.")
  )
  for (case in cases) {
    for (reader in list(read_fasta, read_fastq, function(path) turn_fasta(path, tempfile()))) {
      if (grepl("not FASTA", case[[2]]) && !identical(reader, read_fasta)) next
      expect_identical(error_text(reader(case[[1]])), sub("`path`", if (identical(reader, read_fasta) || identical(reader, read_fastq)) "`path`" else "`input`", case[[2]]), info = case[[2]])
    }
  }
})

test_that("write_fasta() gives back the file read_fasta() read", {
  dir <- tempfile("fa")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  inp <- file.path(dir, "in.fa")
  text <- ">chr1 Homo sapiens  chromosome 1\nACGTN\n>empty\n\n>s2\nacgtRYKM-\n"
  writeBin(charToRaw(text), inp)
  for (out in file.path(dir, c("out.fa", "out.fa.gz"))) {
    write_fasta(read_fasta(inp), out)
    expect_identical(file_content(out), text, info = out)
  }
  # Cut into lines; an empty sequence then has no line, as turn_fasta() writes it.
  write_fasta(read_fasta(inp), file.path(dir, "w.fa"), width = 4)
  expect_identical(file_content(file.path(dir, "w.fa")),
                   ">chr1 Homo sapiens  chromosome 1\nACGT\nN\n>empty\n>s2\nacgt\nRYKM\n-\n")
  # A named character vector: its names are the header lines.
  expect_output(write_fasta(c("p1 fwd" = "GATTACA", p2 = "AC"), stdout(), width = 3),
                "^>p1 fwd\nGAT\nTAC\nA\n>p2\nAC$")
  set.seed(3)
  x <- records(sprintf("s%d", 1:50), sample(c("", "desc"), 50, TRUE),
               vapply(sample(0:300, 50, TRUE), random_bases, ""))
  for (width in c(0L, 1L, 60L)) {
    write_fasta(x, file.path(dir, "r.fa"), width = width)
    expect_identical(read_fasta(file.path(dir, "r.fa")), x, info = width)
  }
})

test_that("write_fasta() refuses what it cannot write as FASTA", {
  path <- tempfile(fileext = ".fa")
  cases <- list(
    list(quote(write_fasta(c("ACGT", "GG"), path)),
         "`x` must have names, which are written as the header lines, when it is a character vector."),
    list(quote(write_fasta(list(name = "a"), path)), "`x` must have the column `seq`."),
    list(quote(write_fasta(c(a = NA), path)),
         "`x` must be a data frame with the columns `name`, `seq`, not NA."),
    list(quote(write_fasta(c(a = NA_character_), path)),
         "`x$seq` must hold no NA and no line end; element 1 holds NA."),
    list(quote(write_fasta(c(a = "AC"), path, width = -1)),
         "`width` must be a whole number, 0 or more, not the number -1."),
    list(quote(write_fasta(c(a = "AC"), con, compress = 10)),
         "`compress` must be a whole number from 1 to 9, not the number 10.")
  )
  con <- rawConnection(raw(0), "wb")
  on.exit(close(con))
  expect_refusals(cases)
  expect_false(file.exists(path))
  expect_identical(rawConnectionValue(con), raw(0))
})

test_that("read_fasta_chunked() passes every record once, long ones too", {
  set.seed(11)
  text <- random_fasta(17, long = 2000)
  all <- reference_fasta(text)[c("name", "comment", "seq")]
  path <- text_file(text)
  on.exit(unlink(path))
  expect_chunks(read_fasta_chunked, path, all, c(1L, 4L, 17L), 100L)
  err <- tryCatch(read_fasta_chunked(path, "f"), error = identity)
  expect_seqturn_error(err, "`callback` must be a function, not \"f\".",
                       quote(read_fasta_chunked(path, "f")))
  err <- tryCatch(read_fasta_chunked(path, print, 0), error = identity)
  expect_seqturn_error(err, "`chunk_size` must be a whole number, 1 or more, not the number 0.",
                       quote(read_fasta_chunked(path, print, 0)))
})

test_that("a line longer than a block reads and turns as it does in one block, faults too", {
  input <- tempfile(fileext = ".fa")
  output <- tempfile(fileext = ".fa")
  on.exit(unlink(c(input, output)))
  set.seed(5)
  line <- paste(sample(c("A", "C", "G", "T", "n", "-"), 5000, TRUE), collapse = "")
  at <- function(pos, what) paste0(substr(line, 1, pos - 1), what, substr(line, pos, 5000))
  # One-line records many blocks long, with what a line may end in and what
  # it may not hold placed about the block ends.
  cases <- list(
    clean = paste0(">a x\n", line, "\n>b\nAC\n"),
    wrapped_after = paste0(">a\n", line, "\n", substr(line, 1, 70), "\n>b\n", line, "\n"),
    trailing_white = paste0(">a\n", line, " \t \n", line, "\n"),
    inner_space = paste0(">a\n", at(4093, " "), "\n"),
    inner_tab_late = paste0(">a\n", at(4999, "\t"), "\n"),
    gt_inside = paste0(">a\n", at(2049, ">"), "\n"),
    digit_early = paste0(">a\n", at(3, "7"), "\n"),
    no_line_end = paste0(">a\n", line),
    comment_after = paste0(">a\n", line, "\n;note\n", line, "\n")
  )
  for (name in names(cases)) {
    writeBin(charToRaw(cases[[name]]), input)
    expected_read <- tryCatch(read_fasta(input), error = conditionMessage)
    expected_turn <- tryCatch({ turn_fasta(input, output); file_bytes(output) },
                              error = conditionMessage)
    unlink(output)
    for (block in c(7L, 64L, 1000L, 4096L)) {
      info <- sprintf("%s at %d", name, block)
      expect_identical(with_block_bytes(block, tryCatch(read_fasta(input), error = conditionMessage)),
                       expected_read, info = info)
      got <- with_block_bytes(block, tryCatch({ turn_fasta(input, output); file_bytes(output) },
                                              error = conditionMessage))
      expect_identical(got, expected_turn, info = info)
      unlink(output)
    }
  }
  # The faults are refused, and the clean records read whole.
  writeBin(charToRaw(cases$clean), input)
  expect_identical(with_block_bytes(64L, read_fasta(input))$seq, c(line, "AC"))
  writeBin(charToRaw(cases$gt_inside), input)
  expect_match(with_block_bytes(64L, error_text(read_fasta(input))),
               "is not FASTA at record 1 \\(line 2, '.*'\\): its sequence holds '>'")
})
