# Code in R alone: not in the build set.
skip_if_build_set()

# Each case: text that follows one good record, and the end of the error
# every reader and turner gives for it, at any block size and line end.
expect_refused <- function(format, good, cases) {
  dir <- tempfile("refused")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  path <- file.path(dir, paste0("in.", tolower(format)))
  output <- file.path(dir, "out")
  funs <- if (format == "FASTQ") {
    list(read = read_fastq, turn = function(p) turn_fastq(p, output),
         chunked = function(p) read_fastq_chunked(p, function(x) NULL, 1L))
  } else {
    list(read = read_fasta, turn = function(p) turn_fasta(p, output),
         chunked = function(p) read_fasta_chunked(p, function(x) NULL, 1L))
  }
  for (case in cases) {
    for (eol in c("\n", "\r\n")) {
      writeBin(charToRaw(gsub("\n", eol, paste0(good, case[[1]]), fixed = TRUE)), path)
      for (block in c(1L, 3L, 2^20)) {
        for (fun in names(funs)) {
          expect_identical(with_block_bytes(block, error_text(funs[[fun]](path))),
                           sprintf("'%s' is not %s %s", path, format, case[[2]]),
                           info = paste(fun, encodeString(case[[1]]), "block", block,
                                        "eol", encodeString(eol)))
        }
      }
      expect_false(file.exists(output))
    }
  }
  expect_setequal(list.files(dir, all.files = TRUE, no.. = TRUE), basename(path))
}

test_that("a FASTQ record that breaks a rule is refused, named by its record and line", {
  seq_only <- "where only letters, '-', '.' and '*' may stand."
  expect_refused("FASTQ", "@r1 x\nACGT\n+\nIIII\n", list(
    list("@r2\nACGT\n+\nII I\n", "at record 2 (line 8, 'II I'): its quality holds a space, outside '!' to '~'."),
    list("@r2\nACGT\n+\nII\tI\n", "at record 2 (line 8, 'II\\tI'): its quality holds a tab, outside '!' to '~'."),
    list("@r2\nACGT\n+\nII\x7fI\n", "at record 2 (line 8, 'II\\177I'): its quality holds the control byte 0x7F, outside '!' to '~'."),
    list("@r2\nACGT\n+\nII\x1bI\n", "at record 2 (line 8, 'II\\033I'): its quality holds the control byte 0x1B, outside '!' to '~'."),
    list("@r2\nACGT\n+\nII\x1fI\n", "at record 2 (line 8, 'II\\037I'): its quality holds the control byte 0x1F, outside '!' to '~'."),
    list("@r2\nAC GT\n+\nIIIII\n", paste("at record 2 (line 6, 'AC GT'): its sequence holds a space,", seq_only)),
    list("@r2\nAC\tGT\n+\nIIIII\n", paste("at record 2 (line 6, 'AC\\tGT'): its sequence holds a tab,", seq_only)),
    list("@r2\nACGT \n+\nIIIII\n", paste("at record 2 (line 6, 'ACGT '): its sequence holds a space,", seq_only)),
    list("@r2\nAC1T\n+\nIIII\n", paste("at record 2 (line 6, 'AC1T'): its sequence holds '1',", seq_only)),
    list("@r2\nAC>T\n+\nIIII\n", paste("at record 2 (line 6, 'AC>T'): its sequence holds '>',", seq_only)),
    list("@r2\nAC\x01T\n+\nIIII\n", paste("at record 2 (line 6, 'AC\\001T'): its sequence holds the control byte 0x01,", seq_only)),
    list("@r2\nAC\n\nGT\n+\nIIII\n", "at record 2 (line 7, ''): a blank line stands inside its sequence."),
    list("@r2\nACGT\n\n+\nIIII\n", "at record 2 (line 7, ''): a blank line stands inside its sequence."),
    list("@r2\nAC\nGT\n+\nII\n\nII\n", "at record 2 (line 10, ''): a blank line stands inside its quality."),
    list("@r2\nACGT\n+\n\nIIII\n", "at record 2 (line 8, ''): its quality line is empty and its sequence 4 bytes long."),
    list("@r2 y\nACGT\n+r1 x\nIIII\n", "at record 2 (line 7, '+r1 x'): its '+' line is neither '+' alone nor '+' and its title."),
    list("@r2\nACGT\n+r2 \nIIII\n", "at record 2 (line 7, '+r2 '): its '+' line is neither '+' alone nor '+' and its title."),
    list("@r2\n+\nIIII\n@r3\nAC\n+\nII\n", "at record 2 (line 5, '@r2'): it has no sequence line before its '+' line."),
    list("@r2\n\n+\n@r3\nAC\n+\nII\n", "at record 2 (line 5, '@r2'): its sequence is empty but its quality line, line 8, is not."),
    list("@r2\x01 y\nACGT\n+\nIIII\n", "at record 2 (line 5, '@r2\\001 y'): its header line holds the control byte 0x01."),
    list("@r2 y\x7f\nACGT\n+\nIIII\n", "at record 2 (line 5, '@r2 y\\177'): its header line holds the control byte 0x7F."),
    # The first record that breaks a rule is named, whatever the others do.
    list("@r2\nA C\n+\nIII\n@r3\nAC\n+\nI\n", paste("at record 2 (line 6, 'A C'): its sequence holds a space,", seq_only)),
    # A turned sequence that ends in "+" would start the third line.
    list("@r2\nAC+\n+\nIII\n", paste("at record 2 (line 6, 'AC+'): its sequence holds '+',", seq_only))
  ))
})

test_that("a FASTA record that breaks a rule is refused, named by its record and line", {
  seq_only <- "where only letters, '-', '.' and '*' may stand."
  expect_refused("FASTA", ">r1 x\nACGT\n", list(
    list(">r2\nAC>GT\n", paste("at record 2 (line 4, 'AC>GT'): its sequence holds '>',", seq_only)),
    list(">r2\nAC1GT\n", paste("at record 2 (line 4, 'AC1GT'): its sequence holds '1',", seq_only)),
    list(">r2\nAC GT\n", paste("at record 2 (line 4, 'AC GT'): its sequence holds a space,", seq_only)),
    list(">r2\nAC\tGT\n", paste("at record 2 (line 4, 'AC\\tGT'): its sequence holds a tab,", seq_only)),
    list(">r2\nAC\x01GT\n", paste("at record 2 (line 4, 'AC\\001GT'): its sequence holds the control byte 0x01,", seq_only)),
    list(">r2\nAC\x7f\n", paste("at record 2 (line 4, 'AC\\177'): its sequence holds the control byte 0x7F,", seq_only)),
    # A FASTQ file appended to a FASTA file.
    list(">r2\nACGT\n@q1\nACGT\n+\nIIII\n", paste("at record 2 (line 5, '@q1'): its sequence holds '@',", seq_only)),
    list(">r2\x1b x\nACGT\n", "at record 2 (line 3, '>r2\\033 x'): its header line holds the control byte 0x1B."),
    list(">r2\n;note\x01\nACGT\n", "at record 2 (line 4, ';note\\001'): its comment line holds the control byte 0x01."),
    list(">r2\nACGT\n>r3\nA-C\n>r4\nA C\n", paste("at record 4 (line 8, 'A C'): its sequence holds a space,", seq_only))
  ))
})

test_that("bytes that are not ASCII are read in titles and refused in sequences and qualities", {
  expect_identical(as_bytes(read_written(read_fastq, "@r\xc3\xa9 d\xe9j\xe0\nAC\n+\nII\n")),
                   as_bytes(data.frame(name = "r\xc3\xa9", comment = "d\xe9j\xe0", seq = "AC",
                                       qual = "II")))
  cases <- list(
    list(read_fastq, "@r\nAC\xc3\n+\nIII\n", "its sequence holds the byte 0xC3, where"),
    list(read_fastq, "@r\nACG\n+\nII\xff\n", "its quality holds the byte 0xFF, outside '!' to '~'."),
    list(read_fasta, ">r\nAC\xc3\xa9\n", "its sequence holds the byte 0xC3, where"))
  for (case in cases) {
    expect_match(read_written(function(p) error_text(case[[1]](p)), case[[2]]), case[[3]],
                 fixed = TRUE)
  }
})

test_that("a file whose turned output would read back as other records is not written", {
  dir <- tempfile("readback")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  input <- file.path(dir, "in")
  output <- file.path(dir, "out")
  cases <- list(
    list(turn_fasta, ">r1\nA>\nCC\n", "FASTA at record 1 (line 2, 'A>'): its sequence holds '>'"),
    list(turn_fastq, "@r1\nAC+\n+\nIII\n", "FASTQ at record 1 (line 2, 'AC+'): its sequence holds '+'"),
    list(turn_fastq, "@r1\nAC@\n+\nIII\n", "FASTQ at record 1 (line 2, 'AC@'): its sequence holds '@'")
  )
  for (case in cases) {
    writeBin(charToRaw(case[[2]]), input)
    expect_match(error_text(case[[1]](input, output)), paste0("is not ", case[[3]]), fixed = TRUE)
    expect_false(file.exists(output))
  }
})

test_that("what the rules allow is read and turned: tabs in titles, titles repeated, empty reads", {
  # The last read is empty, and so is the file's last line, which has no
  # line end.
  text <- "@r1\tlane 1\nACGT\n+r1\tlane 1\nII#I\n@r2\n\n+\n\n@r3 x\nAC\nG\n+r3 x\n@I\n+\n@r4\n\n+\n"
  expected <- data.frame(name = c("r1", "r2", "r3", "r4"), comment = c("lane 1", "", "x", ""),
                         seq = c("ACGT", "", "ACG", ""), qual = c("II#I", "", "@I+", ""))
  turned <- "@r1\tlane 1\nACGT\n+\nI#II\n@r2\n\n+\n\n@r3 x\nCGT\n+\n+I@\n@r4\n\n+\n\n"
  for (block in c(1L, 5L, 2^20)) {
    expect_identical(with_block_bytes(block, read_written(read_fastq, text)), expected, info = block)
    path <- text_file(text)
    out <- tempfile()
    with_block_bytes(block, turn_fastq(path, out))
    expect_identical(file_content(out), turned, info = block)
    unlink(c(path, out))
  }
})

test_that("FASTA comment lines are skipped and white space that ends a sequence line is dropped", {
  # As Biostrings reads them: a line that starts with ";" is a comment,
  # anywhere; seqtk and seqkit would take both as sequence.
  text <- paste0(";a file of two records\n>r1 first\n;after its header\nACGT \nAC\t\n \n",
                 ";between its lines\nG\n>r2\nTT  \n;last\n")
  expected <- data.frame(name = c("r1", "r2"), comment = c("first", ""), seq = c("ACGTACG", "TT"))
  for (block in c(1L, 4L, 2^20)) {
    for (members in 0:1) {
      expect_identical(with_block_bytes(block, read_written(read_fasta, text, members)), expected,
                       info = paste(block, members))
    }
    path <- text_file(text)
    out <- tempfile()
    # Each record keeps its width, that of its first line without the white space.
    with_block_bytes(block, turn_fasta(path, out))
    expect_identical(file_content(out), ">r1 first\nCGTA\nCGT\n>r2\nAA\n", info = block)
    unlink(c(path, out))
  }
})

test_that("a NUL byte is refused wherever it is, in a record longer than a block too", {
  dir <- tempfile("nul")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  input <- file.path(dir, "in")
  output <- file.path(dir, "out")
  # Past the first 64 KB, which are looked at for binary files: a record
  # of 100 KB, read whole, spilled to a file or turned.
  line <- strrep("ACGT", 15)
  lines <- rep(line, 1700)
  lines[1500] <- "ACGT#ACGT"
  fasta <- paste0(">chr1 x\n", paste(lines, collapse = "\n"), "\n>chr2\nAC\n")
  fastq <- paste0(strrep("@r 1\nACGT\n+\nIIII\n", 5000), "@bad\nAC#T\n+\nIIII\n")
  cases <- list(
    list(read_fasta, fasta, "FASTA at record 1 (line 1501, 'ACGT?ACGT'): its sequence holds a NUL byte"),
    list(function(p) turn_fasta(p, output), fasta,
         "FASTA at record 1 (line 1501, 'ACGT?ACGT'): its sequence holds a NUL byte"),
    list(read_fastq, fastq, "FASTQ at record 5001 (line 20002, 'AC?T'): its sequence holds a NUL byte"),
    list(function(p) turn_fastq(p, output), fastq,
         "FASTQ at record 5001 (line 20002, 'AC?T'): its sequence holds a NUL byte")
  )
  for (case in cases) {
    bytes <- charToRaw(case[[2]])
    bytes[bytes == charToRaw("#")] <- as.raw(0L)
    writeBin(bytes, input)
    for (block in list(NULL, 4096L)) {
      err <- if (is.null(block)) error_text(case[[1]](input)) else
        with_block_bytes(block, error_text(case[[1]](input)))
      expect_identical(err, sprintf("'%s' is not %s, where only letters, '-', '.' and '*' may stand.",
                                    input, case[[3]]), info = paste(case[[3]], block))
      expect_false(file.exists(output))
    }
  }
  expect_setequal(list.files(dir, all.files = TRUE, no.. = TRUE), "in")
})

test_that("mutated files are read as a strict reader reads them, at any block size", {
  for (format in c("FASTQ", "FASTA")) {
    refused <- 0
    for (seed in 1:150) {
      case <- fuzz_file_case(seed, format)
      problem <- strict_disagreement(case, c(1L, 7L, 2^20), turn = seed %% 5 == 0)
      expect(is.null(problem), paste(fuzz_file_repro(seed, format), problem))
      refused <- refused + inherits(case$strict, "strict_fault")
    }
    # The mutations make both kinds of file.
    expect_gt(refused, 30)
    expect_lt(refused, 145)
  }
})
