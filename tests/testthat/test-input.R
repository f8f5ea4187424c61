# Code in R alone: not in the build set.
skip_if_build_set()

# FASTQ text of `n` records named r1, r2, ...
numbered_fastq <- function(n) paste0("@r", seq_len(n), "\nACGT\n+\nIIII\n", collapse = "")

# The number of connections open in this R session, beside the three
# standard ones.
open_connections <- function() nrow(showConnections(all = FALSE))

# `bytes` as one gzip member of one stored (not compressed) deflate block,
# with its content's bytes 97 to 100 made to store `value`, as a member's
# last four bytes store its length; and `cut`, the member cut after them.
stored_member <- function(bytes, value) {
  if (!is.null(value)) bytes[97:100] <- as.raw(c(value, 0, 0, 0))
  n <- length(bytes)
  head <- as.raw(c(0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3))
  block <- c(as.raw(1L), as.raw(c(n %% 256, n %/% 256, 255 - n %% 256, 255 - n %/% 256)))
  one <- tempfile()
  on.exit(unlink(one))
  # The checksum and length gzip stores, from a member that gzfile() makes.
  con <- gzfile(one, "wb")
  writeBin(bytes, con)
  close(con)
  end <- readBin(one, "raw", file.size(one))
  member <- c(head, block, bytes, end[length(end) - 7:0])
  list(member = member, cut = member[seq_len(length(head) + length(block) + 100L)])
}

# The exit status of `gzip -t` on `bytes`, or 0 where there is no gzip.
gzip_t <- function(bytes) {
  if (!nzchar(Sys.which("gzip"))) return(0L)
  path <- tempfile(fileext = ".gz")
  on.exit(unlink(path))
  writeBin(bytes, path)
  system2("gzip", c("-t", shQuote(path)), stdout = FALSE, stderr = FALSE)
}

test_that("pipes, FIFOs and connections are read once, whole, plain or gzip", {
  skip_on_os("windows")
  dir <- tempfile("in")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  text <- numbered_fastq(3000)
  plain <- file.path(dir, "reads.fq")
  writeBin(charToRaw(text), plain)
  gz <- file.path(dir, "reads.fq.gz")
  writeBin(bgzip_bytes(text, 5000L), gz)
  joined <- file.path(dir, "joined.fq.gz")
  half <- nchar(numbered_fastq(1500))
  writeBin(c(gzip_bytes(charToRaw(substr(text, 1, half))),
             gzip_bytes(charToRaw(substr(text, half + 1, nchar(text))))), joined)
  names <- paste0("r", 1:3000)
  before <- open_connections()
  fifo <- file.path(dir, "fifo")
  for (source in c(plain, gz, joined)) {
    expect_identical(read_fastq(pipe(paste("cat", shQuote(source))))$name, names, info = source)
    expect_identical(read_fastq(file(source))$name, names, info = source)
    con <- file(source, "rb")
    expect_identical(read_fastq(con)$name, names, info = source)
    # A connection given open is left open.
    expect_true(isOpen(con))
    close(con)
    # A FIFO fed by another process, which the reader can read only once.
    expect_true(system2("mkfifo", fifo) == 0L)
    system(sprintf("cat %s > %s", shQuote(source), shQuote(fifo)), wait = FALSE)
    expect_identical(read_fastq(fifo)$name, names, info = source)
    unlink(fifo)
  }
  # gzcon() reads one gzip member.
  one <- file.path(dir, "one.fq.gz")
  writeBin(gzip_bytes(charToRaw(text)), one)
  gzc <- gzcon(file(one, "rb"))
  expect_identical(read_fastq(gzc)$name, names)
  close(gzc)
  out <- file.path(dir, "out.fq")
  expect_identical(turn_fastq(pipe(paste("cat", shQuote(joined))), out), 3000L)
  expect_identical(read_fastq(out)$name, names)
  expect_identical(open_connections(), before)
  # The gzip copy of a stream is removed after the call.
  expect_identical(list.files(tempdir(), "^seqturn-input-"), character(0))
})

test_that("/dev/stdin and stdin() of Rscript read a pipe whole", {
  skip_on_os("windows")
  skip_on_cran()
  dir <- tempfile("in")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  text <- numbered_fastq(1000)
  files <- c(plain = file.path(dir, "r.fq"), gzip = file.path(dir, "r.fq.gz"))
  writeBin(charToRaw(text), files[["plain"]])
  writeBin(gzip_bytes(charToRaw(text)), files[["gzip"]])
  rscript <- file.path(R.home("bin"), "Rscript")
  lib <- paste(.libPaths(), collapse = .Platform$path.sep)
  for (kind in names(files)) {
    for (source in c("'/dev/stdin'", "stdin()", "file('stdin')")) {
      code <- sprintf("x <- seqturn::read_fastq(%s); cat(nrow(x), x$name[1], x$name[nrow(x)])", source)
      got <- system(sprintf("cat %s | R_LIBS=%s %s -e %s", shQuote(files[[kind]]), shQuote(lib),
                            shQuote(rscript), shQuote(code)), intern = TRUE)
      expect_identical(got, "1000 r1 r1000", info = paste(kind, source))
    }
  }
})

test_that("gzip is read by its own rules: zero padding taken, trailing bytes and bad checksums named", {
  dir <- tempfile("gz")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  text <- numbered_fastq(50)
  member <- gzip_bytes(charToRaw(text))
  small <- gzip_bytes(charToRaw("@a\nA\n+\nI\n"))
  n <- length(member)
  bad_crc <- member
  bad_crc[n - 5L] <- xor(bad_crc[n - 5L], as.raw(1L))
  bad_size <- member
  bad_size[n - 2L] <- xor(bad_size[n - 2L], as.raw(1L))
  names <- paste0("r", 1:50)
  # Two members, the second cut inside: its last four bytes hold the whole
  # content's length, the first member's, as a length at a member's end.
  cut_header <- c(small, member[1:6])
  content <- charToRaw(paste0(text, "@b\nAAAA\n+\nIIII\n"))
  # Cut 100 bytes into its content, where the last four bytes store the
  # length of all the content read (10 + 100), or of its own (100).
  cut_total <- stored_member(content, 110)
  cut_own <- stored_member(content, 100)
  # A bgzip file whose empty end member holds a deflate block of a type
  # there is none of: gzfile() reads to it and stops without a word.
  bgzip <- bgzip_bytes(text, 200L)
  eof_at <- length(bgzip) - 28L
  bad_eof <- bgzip
  bad_eof[eof_at + 19L] <- as.raw(7L)
  bad_eof_message <- sprintf("is damaged: gzip member %d (from byte %d) cannot be decompressed.",
                             ceiling(nchar(text) / 200) + 1, eof_at)
  cases <- list(
    list("zero padding", c(member, raw(512)), names),
    list("zero padding after members", c(small, member, raw(3)), c("a", names)),
    list("trailing bytes", c(member, charToRaw("garbage\n")),
         "has bytes after its gzip data that are neither gzip nor zero padding, from byte %d on.", n),
    list("trailing bytes after zeros", c(member, raw(4), as.raw(1)),
         "has bytes after its gzip data that are neither gzip nor zero padding, from byte %d on.", n),
    list("bad checksum", bad_crc,
         "is damaged: the checksum of gzip member 1 (from byte 0) does not match its content."),
    list("bad checksum in the second member", c(small, bad_crc),
         sprintf("is damaged: the checksum of gzip member 2 (from byte %d) does not match its content.", length(small))),
    list("bad length", bad_size,
         "is damaged: gzip member 1 (from byte 0) does not hold the length its end gives."),
    list("cut inside the second header", cut_header, "is cut short: the file ends inside a gzip member."),
    list("cut where the content's length seems to end", c(small, cut_total$cut),
         "is cut short: the file ends inside a gzip member."),
    list("cut where the member's length seems to end", c(small, cut_own$cut),
         "is cut short: the file ends inside a gzip member."),
    list("a whole stored member", c(small, stored_member(content, NULL)$member), c("a", names, "b")),
    list("a damaged bgzip end", bad_eof, bad_eof_message),
    list("a damaged bgzip end before zero padding", c(bad_eof, raw(20)), bad_eof_message)
  )
  path <- file.path(dir, "case.fq.gz")
  for (case in cases) {
    writeBin(case[[2]], path)
    for (reader in list(read_fastq, function(p) read_fastq(pipe(paste("cat", shQuote(p)))))) {
      got <- tryCatch(reader(path)$name, error = conditionMessage)
      if (length(case) == 3L && !startsWith(case[[3]][[1]], "is ")) {
        expect_identical(got, case[[3]], info = case[[1]])
      } else {
        name <- if (identical(reader, read_fastq)) path else paste("cat", shQuote(path))
        expected <- paste0("'", name, "' ", if (length(case) == 4L) sprintf(case[[3]], case[[4]]) else case[[3]])
        expect_identical(got, expected, info = case[[1]])
      }
    }
  }
  ends <- function(x) sum(as.numeric(x[length(x) - 3:0]) * 256^(0:3))
  expect_identical(c(ends(cut_total$cut), ends(cut_own$cut)), c(110, 100))
  # gzip takes what is taken here, and refuses what is refused.
  expect_identical(gzip_t(c(small, member, raw(512))), 0L)
  expect_identical(gzip_t(c(small, cut_own$member)), 0L)
  expect_identical(gzip_t(c(small, stored_member(content, NULL)$member)), 0L)
  expect_true(gzip_t(c(small, cut_own$cut)) != 0L)
  expect_true(gzip_t(bad_crc) != 0L)
  expect_identical(gzip_t(bgzip), 0L)
  expect_true(gzip_t(bad_eof) != 0L)
})

test_that("an input that cannot be read is the caller's error, with no warning", {
  dir <- tempfile("in")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  path <- file.path(dir, "locked.fq")
  writeBin(charToRaw(numbered_fastq(2)), path)
  Sys.chmod(path, "000")
  skip_if(file.access(path, 4L) == 0L, "the file can be read all the same (as root)")
  before <- open_connections()
  cases <- list(
    list(quote(read_fastq(path)), sprintf("`path` must be a file that can be read; '%s' cannot be opened: Permission denied.", path)),
    list(quote(read_fasta_chunked(path, identity)), sprintf("`path` must be a file that can be read; '%s' cannot be opened: Permission denied.", path)),
    list(quote(turn_fastq(path, tempfile())), sprintf("`input` must be a file that can be read; '%s' cannot be opened: Permission denied.", path))
  )
  for (case in cases) {
    expect_warning(err <- tryCatch(eval(case[[1]]), error = identity), NA)
    expect_seqturn_error(err, case[[2]], case[[1]])
  }
  expect_identical(open_connections(), before)
})

test_that("connections that cannot be read are refused by name", {
  path <- tempfile()
  on.exit(unlink(path))
  writeBin(charToRaw(numbered_fastq(2)), path)
  text <- file(path, "r")
  missing <- file(file.path(tempdir(), "none.fq"))
  on.exit(close(text), add = TRUE)
  on.exit(close(missing), add = TRUE)
  # Made last: a later connection could take its number.
  closed <- file(path)
  close(closed)
  cases <- list(
    list(quote(read_fastq(text)), sprintf("`path` must be a connection open for reading bytes (\"rb\"); '%s' is open for text (\"r\").", path)),
    list(quote(read_fastq(closed)), "`path` must be a file name or a connection that is open or can be opened, not a closed or destroyed connection."),
    list(quote(read_fastq(missing)), sprintf("`path` must be a connection that can be read; '%s' cannot be opened: No such file or directory.", file.path(tempdir(), "none.fq")))
  )
  for (case in cases) {
    expect_warning(err <- tryCatch(eval(case[[1]]), error = identity), NA)
    expect_seqturn_error(err, case[[2]], case[[1]])
  }
})

test_that("calls stopped by a time limit leave no connection for gc() to close", {
  path <- tempfile(fileext = ".fq.gz")
  out <- tempfile(fileext = ".fq")
  on.exit(unlink(c(path, out)))
  writeBin(bgzip_bytes(numbered_fastq(20000), 2000L), path)
  before <- open_connections()
  set.seed(7)
  for (limit in runif(30, 0.005, 0.2)) {
    tryCatch({
      setTimeLimit(elapsed = limit, transient = TRUE)
      with_block_bytes(4096L, {
        read_fastq(path)
        turn_fastq(path, out)
      })
    }, error = function(e) NULL, finally = setTimeLimit())
  }
  expect_identical(open_connections(), before)
  warnings <- character(0)
  withCallingHandlers(invisible(gc()), warning = function(w) {
    warnings <<- c(warnings, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  expect_identical(warnings, character(0))
})

test_that("header and sequence text valid in UTF-8 comes back marked UTF-8, other bytes as bytes", {
  text <- "@r1 caf\xc3\xa9 \xe2\x98\x83\nACGT\n+\nIIII\n@r\xe9 latin1\nGG\n+\nII\n@r3\nA\n+\nI\n"
  for (members in 0:1) {
    x <- read_written(read_fastq, text, members)
    expect_identical(Encoding(x$comment), c("UTF-8", "unknown", "unknown"))
    expect_identical(Encoding(x$name), c("unknown", "bytes", "unknown"))
    expect_identical(x$comment[[1]], "caf\u00e9 \u2603")
    expect_identical(nchar(x$comment[[1]]), 6L)
    expect_identical(toupper(x$comment[[1]]), "CAF\u00c9 \u2603")
    expect_identical(sprintf("<%s>", x$comment[[1]]), "<caf\u00e9 \u2603>")
    # Invalid UTF-8 keeps its bytes, and is written back as it was read.
    expect_identical(charToRaw(x$name[[2]]), charToRaw("r\xe9"))
  }
  fa <- read_written(read_fasta, ">s1 \xce\xb1-globin\nAC\nGT\n>s2\nA\n")
  expect_identical(fa$comment[[1]], "\u03b1-globin")
  expect_identical(Encoding(fa$comment), c("UTF-8", "unknown"))
})
