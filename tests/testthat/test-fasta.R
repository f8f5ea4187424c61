# The FASTA reader of the README, the help page and the demo, as installed.
source(system.file("recipes", "read_fasta.R", package = "seqturn"), local = TRUE)

# Writes `text` to a file byte for byte, as it is or as gzip members
# (helper-files.R), and reads it back with the recipe.
read_text <- function(text, members = 0L) read_written(read_fasta, text, members)
test_that("the FASTA recipe reads what files hold at their edges", {
  two <- c(a = "ACGT", b = "TT")
  cases <- list(
    list("LF line ends", ">a first record\nAC\nGT\n>b\nTT\n", two),
    list("CRLF line ends", ">a first record\r\nAC\r\nGT\r\n>b\r\nTT\r\n", two),
    list("no last line end", ">a\nAC\nGT\n>b\nTT", two),
    list("CRLF, no last line end", ">a\r\nAC\r\nGT\r\n>b\r\nTT", two),
    list("blank lines", "\n>a\n\nAC\n\nGT\n\n>b\nTT\n\n", two),
    list("tab after the name", ">a\tfirst\nACGT\n>b  x y\nTT\n", two),
    list("no sequence lines", ">a\n>b\nAC\n>c", c(a = "", b = "AC", c = "")),
    list("no name, and space before one", ">\nAC\n> b c\nGT\n", stats::setNames(c("AC", "GT"), c("", "b"))),
    list("'>' inside a line", ">a x>y\nAC>GT\n", c(a = "AC>GT")),
    list("one line", ">a", c(a = "")),
    list("empty file", "", character(0))
  )
  for (case in cases) {
    for (members in 0:2) {
      expect_identical(read_text(case[[2]], members), case[[3]],
                       info = paste(case[[1]], "in", members, "gzip members"))
    }
  }
})

test_that("the FASTA recipe keeps bytes and gives seq_turn() what it turns", {
  # Non-ASCII and invalid UTF-8 bytes come through as they are.
  x <- read_text(">s\xc3\xa9q d\xc3\xa9j\xc3\xa0\nAC\xc3\xa9\xff\nGT\n")
  expect_identical(lapply(c(names(x), unname(x)), charToRaw),
                   list(charToRaw("s\xc3\xa9q"), charToRaw("AC\xc3\xa9\xffGT")))
  expect_identical(seq_turn(read_text(">a\r\nAAC\r\nG\r\n>b\r\nT")), c(a = "CGTT", b = "A"))
})

test_that("the FASTA recipe reads what a writer of random files wrote", {
  set.seed(20)
  for (round in 1:20) {
    n <- sample(0:30, 1)
    ids <- sprintf("r%d_%s", seq_len(n), sample(c("x", "long.id", "a|b"), n, TRUE))
    seqs <- vapply(sample(c(0:200, 2000), n, TRUE), function(k) {
      paste(sample(c("A", "C", "G", "T", "n", "-"), k, TRUE), collapse = "")
    }, "")
    # One record past 1e6 bytes, longer than substring()'s default end.
    if (n && round %% 5 == 0) seqs[n] <- strrep("ACGTTGCA", 2e5)
    eol <- sample(c("\n", "\r\n"), 1)
    lines <- unlist(lapply(seq_len(n), function(i) {
      width <- sample(c(10, 60, 80), 1)
      at <- seq(1, max(nchar(seqs[i]), 1), by = width)
      c(paste0(">", ids[i], if (i %% 2) " some description\twith tabs"),
        if (nzchar(seqs[i])) substring(seqs[i], at, at + width - 1))
    }))
    text <- paste0(paste(lines, collapse = eol), if (sample(c(TRUE, FALSE), 1)) eol)
    expected <- if (n) stats::setNames(seqs, ids) else character(0)
    members <- sample(0:3, 1)
    expect_identical(read_text(text, members), expected,
                     info = paste("round", round, "in", members, "gzip members"))
  }
})

test_that("the recipes say what a file is when it is not what they read", {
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
  cases <- list(
    list(fastq, sprintf("'%s' holds no FASTA record (a line starting with '>'): it starts with '@r1 lane 1': FASTQ?", fastq)),
    list(table, sprintf("'%s' holds no FASTA record (a line starting with '>'): it starts with '  id\\tseq'.", table)),
    list(blank, sprintf("'%s' holds no FASTA record (a line starting with '>'): it holds only white space.", blank)),
    list(binary, sprintf("'%s' is not a text file: it holds NUL bytes, as binary files do.", binary)),
    list(bzip2, sprintf("'%s' is not a text file: it is compressed with bzip2, and of the compressed formats only gzip is read.", bzip2)),
    list(binary_gz, sprintf("'%s' is not a text file: it holds NUL bytes, as binary files do.", binary_gz)),
    list(cut_gz, sprintf("'%s' is cut short: its gzip data ends before the end of the stream.", cut_gz)),
    list(header_gz, sprintf("'%s' is cut short: its gzip data ends before the end of the stream.", header_gz)),
    list(dir, sprintf("`path` must name a file, not a directory: '%s'.", dir)),
    list(file.path(dir, "none.fa"), sprintf("`path` must name a file; there is none at '%s'.", file.path(dir, "none.fa"))),
    list(NA_character_, "`path` must be one file name, a string."),
    list(c(fastq, fastq), "`path` must be one file name, a string.")
  )
  for (case in cases) {
    expect_identical(error_text(read_fasta(case[[1]])), case[[2]])
  }
})
