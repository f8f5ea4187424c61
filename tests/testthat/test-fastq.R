# The FASTQ recipe, which reads files with read_file() from the FASTA recipe,
# as installed.
source(system.file("recipes", "read_fasta.R", package = "seqturn"), local = TRUE)
source(system.file("recipes", "read_fastq.R", package = "seqturn"), local = TRUE)

read_fq <- function(text, members = 0L) read_written(read_fastq, text, members)
reads <- function(name, seq, qual) data.frame(name = name, seq = seq, qual = qual)

# Random reads: names, and bases with qualities of random lengths, none too.
random_reads <- function(n) {
  len <- sample(c(0:5, 36, 150), n, TRUE)
  base <- function(k) paste(sample(c("A", "C", "G", "T", "N"), k, TRUE), collapse = "")
  qual <- function(k) rawToChar(as.raw(sample(33:126, k, TRUE)))
  reads(sprintf("r%d:%d", seq_len(n), sample(1e4, n)), vapply(len, base, ""), vapply(len, qual, ""))
}

test_that("the FASTQ recipe reads four-line records, plain and gzip", {
  one <- reads(c("r1", "r2", ""), c("ACGT", "", "GG"), c("II#I", "", "!~"))
  text <- "@r1 lane 1\nACGT\n+\nII#I\n@r2\n\n+r2\n\n@\nGG\n+\n!~"
  cases <- list(
    list("LF, no last line end", text, one),
    list("LF", paste0(text, "\n"), one),
    list("CRLF", gsub("\n", "\r\n", paste0(text, "\n")), one),
    list("blank lines after the last record", paste0(text, "\n\n\n"), one),
    list("empty file", "", reads(character(0), character(0), character(0)))
  )
  for (case in cases) {
    for (members in 0:2) {
      expect_identical(read_fq(case[[2]], members), case[[3]],
                       info = paste(case[[1]], "in", members, "gzip members"))
    }
  }
})

test_that("the FASTQ recipe reads what a plain writer of random reads wrote", {
  set.seed(24)
  for (round in 1:10) {
    x <- random_reads(sample(1:60, 1))
    eol <- sample(c("\n", "\r\n"), 1)
    plus <- ifelse(seq_len(nrow(x)) %% 2, "+", paste0("+", x$name))
    lines <- c(rbind(paste0("@", x$name, ifelse(seq_len(nrow(x)) %% 3, " 1:N:0:ACGT", "")), x$seq, plus, x$qual))
    expect_identical(read_fq(paste0(paste(lines, collapse = eol), eol), sample(0:3, 1)), x,
                     info = paste("round", round))
  }
})

test_that("reads turned, written and read back give exactly the turned columns", {
  set.seed(7)
  x <- random_reads(200)
  x$qual[1:2] <- c("\x80\xff!", "")
  x$seq[1:2] <- c("AC\xc3", "")
  turned <- turn_reads(x)
  # Plainly: each quality's bytes in reverse order, each sequence turned.
  expect_identical(lapply(turned$qual, charToRaw), lapply(x$qual, function(q) rev(charToRaw(q))))
  expect_identical(turned$seq, seq_turn(x$seq))
  expect_identical(turned$name, x$name)
  for (gz in c(FALSE, TRUE)) {
    path <- tempfile(fileext = ".fq")
    write_fastq(turned, if (gz) gzfile(path) else path)
    back <- read_fastq(path)
    unlink(path)
    expect_identical(lapply(back, function(col) lapply(col, charToRaw)),
                     lapply(turned, function(col) lapply(col, charToRaw)), info = paste("gzip:", gz))
  }
  expect_identical(reverse_bytes(c(a = "AB", NA, "xyz")), c("BA", NA, "zyx"))
  expect_identical(reverse_bytes(character(0)), character(0))
})

test_that("a malformed FASTQ record stops the reader with an error that names it", {
  good <- "@r1 x\nACGT\n+\nIIII\n"
  cases <- list(
    list(paste0(good, "@r2\nACGT\nIIII\n@r3\nAC\n+\nII\n"),
         "at record 2 (line 5, '@r2'): its third line does not start with '+' (a record is four lines)."),
    list(paste0(good, "@r2 y\nACGT\n+\nIII\n"),
         "at record 2 (line 5, '@r2 y'): its quality is 3 bytes long and its sequence 4."),
    list(paste0(good, "@r2\nACGT\n+\n"), "at record 2 (line 5, '@r2'): the file ends inside it."),
    list(paste0(good, "@r2\nACGT"), "at record 2 (line 5, '@r2'): the file ends inside it."),
    list(paste0(good, "\n", good), "at record 2 (line 5, ''): its first line does not start with '@'."),
    list(">r1 x\nACGT\n", "at record 1 (line 1, '>r1 x'): its first line does not start with '@': FASTA?"),
    list("id\tseq\tqual\nr1\tAC\tII\n", "at record 1 (line 1, 'id\\tseq\\tqual'): its first line does not start with '@'.")
  )
  path <- tempfile(fileext = ".fq")
  on.exit(unlink(path))
  for (case in cases) {
    writeBin(charToRaw(case[[1]]), path)
    expect_identical(error_text(read_fastq(path)), sprintf("'%s' is not FASTQ %s", path, case[[2]]))
  }
})
