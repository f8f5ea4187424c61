# Code in R alone: not in the build set.
skip_if_build_set()

# What turn_fastq() or turn_fasta() writes from a file holding `text`, as a
# string.
turned_text <- function(turn, text, members = 0L, output = tempfile(fileext = ".out"), ...) {
  input <- tempfile()
  on.exit(unlink(c(input, output)))
  write_text(text, input, members)
  turn(input, output, ...)
  file_content(output)
}

test_that("turn_fastq() writes what a plain reader and writer give, with blocks ending anywhere", {
  set.seed(31)
  for (round in 1:12) {
    text <- random_fastq(sample(1:20, 1), eol = sample(c("\n", "\r\n", "\r"), 1),
                         wrap = round %% 3 == 0, blank = round %% 4 == 0)
    if (round %% 5 == 0) text <- paste0("\xef\xbb\xbf", text)
    type <- sample(c("DNA", "RNA"), 1)
    members <- sample(0:2, 1)
    expected <- reference_turned_fastq(text, type)
    for (block in c(1L, 7L, 2^20)) {
      expect_identical(with_block_bytes(block, turned_text(turn_fastq, text, members, type = type)),
                       expected, info = paste("round", round, "block", block))
    }
  }
})

test_that("turn_fasta() writes what a plain reader and writer give, with blocks ending anywhere", {
  set.seed(32)
  for (round in 1:10) {
    text <- random_fasta(sample(0:12, 1), eol = sample(c("\n", "\r\n", "\r"), 1),
                         blank = round %% 3 == 0, long = 700)
    type <- sample(c("DNA", "RNA"), 1)
    members <- sample(0:2, 1)
    for (width in list(NULL, 0L, 7L)) {
      expected <- reference_turned_fasta(text, type, width)
      # Blocks shorter than a record spill it to a file, read back from its end.
      for (block in c(1L, 13L, 500L, 2^20)) {
        got <- with_block_bytes(block, turned_text(turn_fasta, text, members, type = type,
                                                   width = width))
        expect_identical(got, expected, info = paste("round", round, "block", block,
                                                     "width", deparse(width)))
      }
    }
  }
})

test_that("turned files are seqtk's output byte for byte", {
  seqtk_path <- Sys.which("seqtk")
  skip_if_not(nzchar(seqtk_path), "seqtk is not on the PATH")
  set.seed(33)
  dir <- tempfile("seqtk")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  seqtk <- function(args, input) {
    out <- file.path(dir, "seqtk.out")
    system2(seqtk_path, c(args, shQuote(input)), stdout = out)
    file_content(out)
  }
  # Ordinary reads: a space between name and comment, a sequence in each.
  n <- 200
  len <- sample(1:150, n, TRUE)
  seqs <- vapply(len, random_bases, "")
  fq <- file.path(dir, "reads.fq.gz")
  write_text(join_lines(c(rbind(sprintf("@HWI-EAS350_0441:1:34:%d:%d#0/1 1:N:0:ACGT", 1:n, n:1),
                                seqs, "+", vapply(len, random_quality, ""))), "\r\n"), fq, 2L)
  out <- file.path(dir, "turned.fq")
  turn_fastq(fq, out)
  expect_identical(file_content(out), seqtk(c("seq", "-r"), fq))
  fa <- file.path(dir, "seqs.fa")
  lines <- unlist(lapply(1:40, function(i) {
    s <- random_bases(sample(c(1, 59, 60, 61, 1000, 5000), 1))
    at <- seq(1, nchar(s), by = 60)
    c(sprintf(">chr%d some description", i), substring(s, at, at + 59))
  }))
  writeLines(lines, fa)
  out <- file.path(dir, "turned.fa")
  with_block_bytes(3000L, turn_fasta(fa, out))
  expect_identical(file_content(out), seqtk(c("seq", "-r", "-l", "60"), fa))
  for (width in c(0L, 13L)) {
    turn_fasta(fa, out, width = width)
    expect_identical(file_content(out), seqtk(c("seq", "-r", "-l", width), fa), info = width)
  }
})

test_that("turned output is gzip when its name ends in .gz, at the level asked", {
  set.seed(34)
  text <- random_fastq(300)
  sizes <- vapply(c(1, 9), function(level) {
    out <- tempfile(fileext = ".fq.gz")
    on.exit(unlink(out))
    expect_identical(turned_text(turn_fastq, text, output = out, compress = level),
                     reference_turned_fastq(text))
    input <- tempfile()
    on.exit(unlink(input), add = TRUE)
    write_text(text, input)
    turn_fastq(input, out, compress = level)
    expect_identical(file_bytes(out)[1:2], as.raw(c(0x1f, 0x8b)))
    file.size(out)
  }, 1)
  expect_lt(sizes[2], sizes[1])
})

test_that("an error or an interrupt leaves no output, or the file that was there", {
  dir <- tempfile("safe")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  input <- file.path(dir, "in.fq")
  # Many good records, then a malformed one: output has been written when
  # the error comes.
  good <- strrep("@r 1\nACGT\n+\nIIII\n", 2000)
  writeBin(charToRaw(paste0(good, "@bad\nACGT\n+\nIII\n")), input)
  before <- file_bytes(input)
  output <- file.path(dir, "out.fq")
  for (existing in c(FALSE, TRUE)) {
    if (existing) writeLines("earlier", output)
    err <- with_block_bytes(1000L, error_text(turn_fastq(input, output)))
    expect_match(err, "is not FASTQ at record 2001 (line 8001, '@bad')", fixed = TRUE)
    if (existing) expect_identical(readLines(output), "earlier") else expect_false(file.exists(output))
    expect_setequal(list.files(dir, all.files = TRUE, no.. = TRUE),
                    c("in.fq", if (existing) "out.fq"))
  }
  expect_identical(file_bytes(input), before)
  # A time limit stops the call as an interrupt does.
  fasta <- file.path(dir, "in.fa")
  writeBin(charToRaw(strrep(">r\nACGTACGTAC\n", 2e5)), fasta)
  unlink(output)
  stopped <- tryCatch({
    setTimeLimit(elapsed = 0.2, transient = TRUE)
    with_block_bytes(500L, turn_fasta(fasta, output))
    FALSE
  }, error = function(e) TRUE, finally = setTimeLimit())
  expect_true(stopped)
  expect_setequal(list.files(dir, all.files = TRUE, no.. = TRUE), c("in.fq", "in.fa"))
})

test_that("a NUL byte past a file's start is an error, and nothing is written", {
  dir <- tempfile("nul")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  output <- file.path(dir, "out")
  good_fq <- strrep("@r 1\nACGT\n+\nIIII\n", 50)
  good_fa <- strrep(">r 1\nACGT\nAC\n", 50)
  # The NUL where the turned sequences are, and where only the headers are:
  # a FASTA header line is written as it is read, of a record in a block or
  # of one longer than a block. Each is named by its record and line.
  seq_only <- ", where only letters, '-', '.' and '*' may stand."
  files <- list(
    list(turn_fastq, "@r\nAC#T\n+\nIIII\n", "FASTQ at record 51 (line 202, 'AC?T'): its sequence holds a NUL byte", seq_only),
    list(turn_fastq, "@r#\nACGT\n+\nIIII\n", "FASTQ at record 51 (line 201, '@r?'): its header line holds a NUL byte", "."),
    list(turn_fastq, "@r\nACGT\n+#\nIIII\n", "FASTQ at record 51 (line 203, '+?'): its '+' line is neither '+' alone nor '+' and its title", "."),
    list(turn_fastq, "@r\nACGT\n+\nII#I\n", "FASTQ at record 51 (line 204, 'II?I'): its quality holds a NUL byte", ", outside '!' to '~'."),
    list(turn_fasta, ">r\nAC#T\n", "FASTA at record 51 (line 152, 'AC?T'): its sequence holds a NUL byte", seq_only),
    list(turn_fasta, paste0(">r\n", strrep("ACGT", 100), "#\n"),
         "FASTA at record 51 (line 152, 'ACGTACGTACGTACGTACGTACGTACGTACGTACGTACGT'): its sequence holds a NUL byte", seq_only),
    list(turn_fasta, ">r#\nACGT\n", "FASTA at record 51 (line 151, '>r?'): its header line holds a NUL byte", "."),
    list(turn_fasta, ">r 1#\n", "FASTA at record 51 (line 151, '>r 1?'): its header line holds a NUL byte", "."),
    list(turn_fasta, paste0(">r#\n", strrep("ACGT", 100), "\n"),
         "FASTA at record 51 (line 151, '>r?'): its header line holds a NUL byte", ".")
  )
  for (case in files) {
    input <- file.path(dir, "in")
    good <- if (identical(case[[1]], turn_fastq)) good_fq else good_fa
    bytes <- charToRaw(paste0(good, case[[2]], good))
    bytes[bytes == charToRaw("#")] <- as.raw(0L)
    writeBin(bytes, input)
    err <- with_block_bytes(64L, error_text(case[[1]](input, output)))
    expect_identical(err, sprintf("'%s' is not %s%s", input, case[[3]], case[[4]]), info = case[[2]])
    expect_false(file.exists(output))
  }
})

test_that("a NUL byte that ends a block past a file's start is refused by the readers", {
  path <- tempfile()
  on.exit(unlink(path))
  # Past the first 64 KB, where the file is looked at whole, and last in the
  # bytes made a string, where rawToChar() would drop it.
  cases <- list(
    list(read_fasta, paste0(">a\n", strrep("ACGT", 30000), "\n>b\nAC#\n"),
         "FASTA at record 2 (line 4, 'AC?'): its sequence holds a NUL byte, where only letters, '-', '.' and '*' may stand."),
    list(read_fastq, paste0(strrep("@r\nACGT\n+\nIIII\n", 5000), "@s\nAC\n+\nI#"),
         "FASTQ at record 5001 (line 20004, 'I?'): its quality holds a NUL byte, outside '!' to '~'.")
  )
  for (case in cases) {
    bytes <- charToRaw(case[[2]])
    bytes[bytes == charToRaw("#")] <- as.raw(0L)
    writeBin(bytes, path)
    expect_identical(error_text(case[[1]](path)), sprintf("'%s' is not %s", path, case[[3]]))
  }
})

test_that("turning a file onto itself, or into no directory, is refused before anything is written", {
  dir <- tempfile("same")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  input <- file.path(dir, "in.fa")
  writeBin(charToRaw(">a\nAC\n"), input)
  link <- file.path(dir, "link.fa")
  linked <- file.symlink(input, link)
  same <- c(input, file.path(dir, ".", "in.fa"), if (linked) link)
  for (output in same) {
    for (turn in list(turn_fasta, turn_fastq)) {
      expect_identical(error_text(turn(input, output)), sprintf(
        "`output` must not be `input`: '%s' would be turned onto itself.", output))
    }
  }
  missing <- file.path(dir, "none", "out.fa")
  expect_identical(error_text(turn_fasta(input, missing)), sprintf(
    "`output` must be in a directory that exists; there is no directory '%s'.", dirname(missing)))
  expect_identical(error_text(turn_fasta(input, dir)), sprintf(
    "`output` must name a file, not a directory: '%s'.", dir))
  expect_setequal(list.files(dir, all.files = TRUE, no.. = TRUE), c("in.fa", if (linked) "link.fa"))
  expect_identical(file_bytes(input), charToRaw(">a\nAC\n"))
})

test_that("turn_fasta() and turn_fastq() refuse arguments with errors that name them", {
  input <- system.file("extdata", "dna.fa", package = "seqturn")
  out <- tempfile(fileext = ".fa")
  cases <- list(
    list(quote(turn_fasta(input, out, type = "rna")), "`type` must be \"DNA\" or \"RNA\", not \"rna\"."),
    list(quote(turn_fastq(input, out, type = NA)), "`type` must be \"DNA\" or \"RNA\", not NA."),
    list(quote(turn_fasta(input, out, width = 2.5)),
         "`width` must be NULL or a whole number, 0 or more, not the number 2.5."),
    list(quote(turn_fasta(input, out, progress = "yes")),
         "`progress` must be TRUE or FALSE, not \"yes\"."),
    list(quote(turn_fasta(input, out, compress = 10)),
         "`compress` must be a whole number from 1 to 9, not the number 10."),
    list(quote(turn_fasta(input, c(out, out))),
         "`output` must be a single string, not a character vector of length 2."),
    list(quote(turn_fastq(1, out)), "`input` must be a single string, not the number 1."),
    list(quote(turn_fastq(input, "")), "`output` must be a file name, not \"\".")
  )
  expect_refusals(cases)
  expect_false(file.exists(out))
})

test_that("progress is shown only when asked for, a status line a block", {
  input <- system.file("extdata", "reads.fq.gz", package = "seqturn")
  out <- tempfile(fileext = ".fq")
  on.exit(unlink(out))
  expect_silent(turn_fastq(input, out))
  expect_identical(turn_fastq(input, out, progress = FALSE), 4L)
  expect_silent(read_fastq(input))
  skip_if_not_installed("cli", "3.0.0")
  # What cli prints, fixed as cli fixes it for its own tests: a line for
  # each update (cli.dynamic = FALSE), no colour, and its timer held by
  # cli_with_ticks(), so that every update is shown at once. The rate and
  # the time left vary from run to run, and are put as <rate> and <left>.
  with_ticks <- get0("cli_with_ticks", asNamespace("cli"), mode = "function")
  skip_if(is.null(with_ticks), "this cli cannot hold its timer")
  old <- options(cli.dynamic = FALSE, cli.ansi = FALSE, cli.num_colors = 1)
  on.exit(options(old), add = TRUE)
  shown <- function(code) {
    lines <- character()
    value <- with_ticks(withCallingHandlers(code, message = function(m) {
      lines <<- c(lines, conditionMessage(m))
      invokeRestart("muffleMessage")
    }))
    list(value = value, lines = sub("[|] [^|]*B/s [|] [^|]*\n$", "| <rate> | <left>", lines))
  }
  # gzip of one member too small for its stored length to be trusted: the
  # bar has no end
  gz_line <- "reads.fq.gz 4 records | 0.3 kB of ? | <rate> | <left>"
  expect_identical(shown(turn_fastq(input, out, progress = TRUE)), list(value = 4L, lines = gz_line))
  read <- shown(read_fastq(input, progress = TRUE))
  expect_identical(nrow(read$value), 4L)
  expect_identical(read$lines, gz_line)
  # A plain file of 3,171 bytes read 1,000 bytes at a time: a line a block,
  # the last at its end.
  dir <- tempfile("progress")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  fa <- file.path(dir, "seqs.fa")
  writeLines(c(rbind(sprintf(">s%d", 1:30), strrep("ACGTACGTAC", 10))), fa)
  blocks <- sprintf("seqs.fa %s | <rate> | <left>",
                    c("9 records | 1.0 kB of 3.2 kB", "18 records | 2.0 kB of 3.2 kB",
                      "28 records | 3.0 kB of 3.2 kB", "30 records | 3.2 kB of 3.2 kB"))
  turned <- with_block_bytes(1000L, shown(turn_fasta(fa, file.path(dir, "out.fa"), progress = TRUE)))
  expect_identical(turned, list(value = 30L, lines = blocks))
  read <- with_block_bytes(1000L, shown(read_fasta(fa, progress = TRUE)))
  expect_identical(read$lines, blocks)
})

test_that("every file function reads its block size from SEQTURN_BLOCK_SIZE", {
  fa <- system.file("extdata", "dna.fa", package = "seqturn")
  fq <- system.file("extdata", "reads.fq.gz", package = "seqturn")
  out <- tempfile()
  on.exit(unlink(out))
  calls <- list(
    quote(read_fasta(fa)), quote(read_fastq(fq)),
    quote(read_fasta_chunked(fa, function(x, pos) NULL)),
    quote(read_fastq_chunked(fq, function(x, pos) NULL)),
    quote(turn_fasta(fa, out)), quote(turn_fastq(fq, out))
  )
  for (value in c("0", "1.5", "many", "2e9")) {
    for (call in calls) {
      err <- with_block_bytes(value, tryCatch(eval(call), error = identity))
      expect_identical(conditionMessage(err), sprintf(paste(
        "The environment variable SEQTURN_BLOCK_SIZE must be a whole number of bytes",
        "from 1 to 2^30, not '%s'."), value), info = deparse(call))
      expect_identical(err$call[[1L]], call[[1L]], info = deparse(call))
    }
  }
  expect_false(file.exists(out))
  # Any size reads the same records, the smallest included.
  expect_identical(with_block_bytes(1, read_fasta(fa)), read_fasta(fa))
})
