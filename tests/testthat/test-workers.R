# turn_fastq() and turn_fasta() with worker processes: what they write is
# what one worker writes, and a call that stops leaves nothing behind. The
# workers are forked, which Windows cannot do; no test uses more than two.
skip_on_os("windows")
skip_if_build_set()

# Runs `code` with groups of `n` bytes of input sent to the workers, so
# that small files are cut into many groups.
with_group_bytes <- function(n, code) {
  ns <- asNamespace("seqturn")
  old <- get("group_bytes", ns)
  utils::assignInNamespace("group_bytes", n, ns)
  on.exit(utils::assignInNamespace("group_bytes", old, ns))
  code
}

new_dir <- function() {
  dir <- tempfile("workers")
  dir.create(dir)
  dir
}

# Distinct FASTQ records, `n` of four lines each; `@` and `+` are not used
# in the qualities.
plain_reads <- function(n) {
  len <- sample(20:60, n, TRUE)
  paste0("@r", seq_len(n), " 1\n", vapply(len, random_bases, ""), "\n+\n",
         vapply(len, function(m) rawToChar(as.raw(sample(44:74, m, TRUE))), ""), "\n",
         collapse = "")
}

plain_fasta <- function(n) {
  paste0(">r", seq_len(n), " x\n", vapply(sample(1:30, n, TRUE), random_bases, ""), "\n",
         collapse = "")
}

# This R process's children that are still there, running or unreaped:
# from /proc where there is one (a minimal Linux root has no ps), else as
# ps lists them, but for ps itself and the shell that runs it.
child_processes <- function() {
  me <- as.character(Sys.getpid())
  if (dir.exists("/proc/self")) {
    pids <- list.files("/proc", pattern = "^[0-9]+$")
    # A stat line is "pid (name) state ppid ...", and the name may hold spaces.
    ppid <- vapply(pids, function(pid) {
      line <- tryCatch(readLines(file.path("/proc", pid, "stat"), warn = FALSE),
                       error = function(e) "", warning = function(w) "")
      fields <- strsplit(sub("^.*\\) ", "", line[1L]), " ", fixed = TRUE)[[1L]]
      if (length(fields) >= 2L) fields[[2L]] else ""
    }, "")
    return(unname(pids[ppid == me]))
  }
  if (!nzchar(Sys.which("ps"))) return(character(0))
  ps <- system2("ps", c("-A", "-o", "pid=", "-o", "ppid=", "-o", "comm="), stdout = TRUE)
  fields <- strsplit(trimws(ps), "[[:space:]]+")
  mine <- Filter(function(f) identical(f[[2L]], me) &&
                   !basename(f[[3L]]) %in% c("ps", "sh"), fields)
  vapply(mine, `[[`, "", 1L)
}

# Checks that a call left no worker (in parallel's list of children or in
# ps), no folder of the workers' files and nothing in `dir` but `files`.
expect_nothing_left <- function(dir, files, info = NULL) {
  # A killed child is reaped by parallel's handler of SIGCHLD, which on a
  # loaded machine can run a moment after the call returns.
  deadline <- Sys.time() + 10
  while ((length(parallel:::children()) || length(child_processes())) && Sys.time() < deadline) {
    Sys.sleep(0.05)
  }
  expect_length(parallel:::children(), 0L)
  expect_identical(child_processes(), character(0), info = info)
  expect_identical(Sys.glob(file.path(tempdir(), "seqturn-workers-*")), character(0), info = info)
  expect_setequal(list.files(dir, all.files = TRUE, no.. = TRUE), files)
}

# The number of gzip members in a file written with workers: R writes each
# with the same ten header bytes, which its compressed data is most
# unlikely to hold.
gzip_members <- function(path) {
  header <- gzip_bytes(raw(0))[1:10]
  length(grepRaw(header, file_bytes(path), fixed = TRUE, all = TRUE))
}

gzip_valid <- function(path) {
  if (!nzchar(Sys.which("gzip"))) return(TRUE)
  identical(system2("gzip", c("-t", shQuote(path)), stdout = FALSE, stderr = FALSE), 0L)
}

# The errors that `turn(input, output)` stops with, with one worker and
# with two, in blocks of `block` bytes and groups of `group`.
errors_by_workers <- function(turn, input, output, block, group) {
  lapply(1:2, function(workers) {
    with_block_bytes(block, with_group_bytes(group, tryCatch(
      turn(input, output, workers = workers), error = identity)))
  })
}

# Runs `code` with `f` of the package's namespace traced by `tracer`, a
# call run at each call of `f`, in which `hit()` counts the calls and
# gives their number and `main` is this process's id. Workers forked
# during `code` run it too, each counting its own calls.
with_traced <- function(f, tracer, code) {
  hits <- new.env()
  hits$n <- 0
  hit <- function() hits$n <- hits$n + 1
  tracer <- do.call(substitute, list(tracer, list(hit = hit, main = Sys.getpid())))
  suppressMessages(trace(f, tracer, where = asNamespace("seqturn"), print = FALSE))
  on.exit(suppressMessages(untrace(f, where = asNamespace("seqturn"))))
  code
}

test_that("with two workers the output is one worker's, and gzip output is gzip of many members", {
  set.seed(41)
  dir <- new_dir()
  on.exit(unlink(dir, recursive = TRUE))
  cases <- list(
    list(turn = turn_fastq, text = function() random_fastq(300, wrap = TRUE),
         expected = function(text, type) reference_turned_fastq(text, type)),
    list(turn = turn_fasta, text = function() random_fasta(60, long = 3000),
         expected = function(text, type) reference_turned_fasta(text, type)))
  for (case in cases) {
    text <- case$text()
    type <- sample(c("DNA", "RNA"), 1)
    expected <- case$expected(text, type)
    # A plain input, and a gzip one, which a worker of its own inflates.
    for (members in c(0L, 3L)) {
      input <- file.path(dir, "in")
      write_text(text, input, members)
      for (ext in c(".gz", "")) {
        one <- file.path(dir, paste0("one", ext))
        two <- file.path(dir, paste0("two", ext))
        # Blocks smaller than a record, whose long FASTA records are
        # spilled and sent in pieces; groups of one block, and of many.
        for (block in c(61L, 2000L)) {
          for (group in c(1, 5000)) {
            info <- paste(members, ext, block, group)
            n1 <- with_block_bytes(block, case$turn(input, one, type = type, workers = 1))
            n2 <- with_block_bytes(block, with_group_bytes(group,
              case$turn(input, two, type = type, workers = 2)))
            expect_identical(n2, n1, info = info)
            expect_identical(file_content(two), expected, info = info)
            expect_identical(file_content(two), file_content(one), info = info)
            if (nzchar(ext)) {
              expect_true(gzip_valid(two), info = info)
              expect_gt(gzip_members(two), 2L)
              # The reader of the package reads them back as one file.
              expect_identical(with_block_bytes(block, case$turn(two, one, type = type)), n1,
                               info = info)
            } else {
              expect_identical(file_bytes(two), file_bytes(one), info = info)
            }
          }
        }
      }
    }
  }
  expect_nothing_left(dir, c("in", "one", "two", "one.gz", "two.gz"))
})

test_that("a file with no records, or smaller than a group, is written without workers", {
  dir <- new_dir()
  on.exit(unlink(dir, recursive = TRUE))
  input <- file.path(dir, "in.fq")
  output <- file.path(dir, "out.fq.gz")
  for (text in c("", "@r\nACGT\n+\nIIII\n")) {
    writeBin(charToRaw(text), input)
    expect_identical(turn_fastq(input, output, workers = 2), as.integer(nzchar(text)))
    expect_true(gzip_valid(output))
    expect_identical(gzip_members(output), 1L)
    expect_identical(file_content(output), reference_turned_fastq(text))
  }
  writeBin(raw(0), input)
  expect_identical(with_group_bytes(1, turn_fasta(input, output, workers = 2)), 0L)
  expect_true(gzip_valid(output))
  expect_identical(file_content(output), "")
  expect_nothing_left(dir, c("in.fq", "out.fq.gz"))
})

test_that("`workers` is checked, defaults to the options, and is 1 where R cannot fork", {
  input <- text_file("@r\nACGT\n+\nIIII\n")
  on.exit(unlink(input))
  out <- tempfile(fileext = ".fq")
  cases <- list(
    list(quote(turn_fastq(input, out, workers = 0)),
         "`workers` must be a whole number, 1 or more, not the number 0."),
    list(quote(turn_fastq(input, out, workers = 1.5)),
         "`workers` must be a whole number, 1 or more, not the number 1.5."),
    list(quote(turn_fasta(input, out, workers = NA)),
         "`workers` must be a whole number, 1 or more, not NA."),
    list(quote(turn_fasta(input, out, workers = "2")),
         "`workers` must be a whole number, 1 or more, not \"2\"."),
    list(quote(turn_fastq(input, out, workers = c(2, 2))),
         "`workers` must be a whole number, 1 or more, not a double vector of length 2."))
  expect_refusals(cases)
  expect_false(file.exists(out))

  text <- random_fastq(200)
  input <- text_file(text)
  members_with <- function(...) {
    output <- tempfile(fileext = ".gz")
    on.exit(unlink(output))
    old <- options(...)
    on.exit(options(old), add = TRUE)
    with_block_bytes(300L, with_group_bytes(500, turn_fastq(input, output)))
    expect_identical(file_content(output), reference_turned_fastq(text))
    gzip_members(output)
  }
  # mclapply()'s option, then the package's own, which comes first.
  expect_identical(members_with(seqturn.workers = NULL, mc.cores = 1), 1L)
  expect_gt(members_with(seqturn.workers = NULL, mc.cores = 2), 1L)
  expect_gt(members_with(seqturn.workers = NULL, mc.cores = NULL), 1L)
  expect_identical(members_with(seqturn.workers = 1, mc.cores = 2), 1L)
  expect_gt(members_with(seqturn.workers = 2, mc.cores = 1), 1L)

  ns <- asNamespace("seqturn")
  can_fork <- get("can_fork", ns)
  utils::assignInNamespace("can_fork", function() FALSE, ns)
  on.exit(utils::assignInNamespace("can_fork", can_fork, ns), add = TRUE)
  expect_identical(members_with(seqturn.workers = 2), 1L)
})

test_that("workers leave the caller's random numbers as they were", {
  input <- text_file(random_fastq(100))
  on.exit(unlink(input))
  output <- tempfile(fileext = ".gz")
  on.exit(unlink(output), add = TRUE)
  set.seed(5)
  seed <- .Random.seed
  with_group_bytes(500, turn_fastq(input, output, workers = 2))
  expect_identical(.Random.seed, seed)
})

test_that("an error in the middle of a file is one worker's error and leaves nothing behind", {
  set.seed(42)
  dir <- new_dir()
  on.exit(unlink(dir, recursive = TRUE))
  good_fq <- plain_reads(1000)
  more_fq <- plain_reads(300)
  good_fa <- plain_fasta(1000)
  long_fa <- paste0(">long\n", paste0(random_bases(2000), "\n", collapse = ""))
  # `#` is made a NUL byte. The reading finds it, and a bad record, while
  # the groups before them are in the workers; where both come, the first
  # in the file is the error.
  cases <- list(
    list(turn_fastq, paste0(good_fq, "@bad\nACGT\n+\nIII\n", more_fq),
         "is not FASTQ at record 1001 (line 4001, '@bad'): its quality is 3 bytes long"),
    list(turn_fastq, paste0(good_fq, "@r\nAC#T\n+\nIIII\n", more_fq), "holds a NUL byte"),
    list(turn_fastq,
         paste0(good_fq, "@r\nAC#T\n+\nIIII\n", plain_reads(12), "@bad\nACGT\n+\nIII\n"),
         "holds a NUL byte"),
    list(turn_fasta, paste0(good_fa, ">r\nAC#T\n", good_fa), "holds a NUL byte"),
    list(turn_fasta, paste0(good_fa, long_fa, "AC#T\n", good_fa), "holds a NUL byte"),
    list(turn_fasta, paste0(good_fa, ">r#\n", long_fa, good_fa), "holds a NUL byte"))
  for (i in seq_along(cases)) {
    case <- cases[[i]]
    bytes <- charToRaw(case[[2]])
    bytes[bytes == charToRaw("#")] <- as.raw(0L)
    input <- file.path(dir, "in")
    for (gz in c(FALSE, TRUE)) {
      if (gz) writeBin(gzip_bytes(bytes), input) else writeBin(bytes, input)
      for (output in file.path(dir, c("out.gz", "out"))) {
        info <- paste(i, gz, basename(output))
        errors <- errors_by_workers(case[[1]], input, output, 500L, 1000)
        expect_s3_class(errors[[2]], "seqturn_error")
        expect_match(conditionMessage(errors[[1]]), case[[3]], fixed = TRUE, info = info)
        expect_identical(errors[[2]], errors[[1]], info = info)
        expect_nothing_left(dir, "in", info = info)
      }
    }
  }
})

test_that("an error in a worker comes before a bad record the reading finds after it", {
  set.seed(44)
  dir <- new_dir()
  on.exit(unlink(dir, recursive = TRUE))
  input <- file.path(dir, "in.fq")
  output <- file.path(dir, "out.fq.gz")
  # A block that cannot be turned (the tracer fails where it finds MARK),
  # then, a few blocks on, a record the reading refuses. One worker turns
  # the block before it reads on; with two, the reading gets to the bad
  # record while the block is in a worker, and waits for it.
  writeBin(charToRaw(paste0(plain_reads(1000), "@MARK\nACGT\n+\nIIII\n", plain_reads(12),
                            "@bad\nACGT\n+\nIII\n", plain_reads(300))), input)
  fail <- quote(if (length(grepRaw("MARK", batch$buf, fixed = TRUE))) {
    stop_file("a block could not be turned.")
  })
  errors <- with_traced("fastq_turned", fail,
                        errors_by_workers(turn_fastq, input, output, 500L, 1000))
  expect_identical(conditionMessage(errors[[1]]), "a block could not be turned.")
  expect_identical(errors[[2]], errors[[1]])
  expect_nothing_left(dir, "in.fq")
})

test_that("a gzip input cut short or broken, inflated in a worker, is one worker's error", {
  set.seed(43)
  dir <- new_dir()
  on.exit(unlink(dir, recursive = TRUE))
  input <- file.path(dir, "in.fq.gz")
  output <- file.path(dir, "out.fq.gz")
  bytes <- gzip_bytes(charToRaw(plain_reads(3000)))
  broken <- bytes
  # Data zlib refuses, which gzfile() reads with a warning.
  broken[5000:5100] <- as.raw(0xff)
  files <- list(cut = bytes[seq_len(length(bytes) - 100L)],
                cut_more = bytes[seq_len(length(bytes) - 50000L)], broken = broken)
  for (cut in names(files)) {
    writeBin(files[[cut]], input)
    errors <- errors_by_workers(turn_fastq, input, output, 2000L, 4000)
    expect_identical(conditionMessage(errors[[1]]), sprintf(
      "'%s' is cut short: the file ends inside a gzip member.", input), info = cut)
    expect_identical(errors[[2]], errors[[1]])
    expect_nothing_left(dir, "in.fq.gz", info = cut)
  }
})

# A file that takes a while with small blocks: 14 MB of 500,000 records,
# more than the sockets to the workers hold.
slow_input <- function(dir) {
  input <- file.path(dir, "in.fq.gz")
  writeBin(gzip_bytes(charToRaw(strrep("@r 1\nACGTTGCA\n+\nIIIIIIII\n", 5e5))), input)
  input
}

test_that("a time limit stops a call with workers as it stops one, leaving nothing behind", {
  dir <- new_dir()
  on.exit(unlink(dir, recursive = TRUE))
  input <- slow_input(dir)
  output <- file.path(dir, "out.fq.gz")
  err <- tryCatch({
    setTimeLimit(elapsed = 0.3, transient = TRUE)
    with_block_bytes(2000L, with_group_bytes(20000, turn_fastq(input, output, workers = 2)))
    NULL
  }, error = identity, finally = setTimeLimit())
  expect_match(conditionMessage(err), "reached elapsed time limit", fixed = TRUE)
  expect_nothing_left(dir, "in.fq.gz")
})

test_that("an interrupt, of the call or of a worker, stops it and leaves nothing behind", {
  skip_without_signals()
  dir <- new_dir()
  on.exit(unlink(dir, recursive = TRUE))
  input <- slow_input(dir)
  output <- file.path(dir, "out.fq.gz")
  interrupt <- quote({
    tools::pskill(Sys.getpid(), tools::SIGINT)
    Sys.sleep(5)
  })
  # This process, as it sends its third group; a worker, in its second.
  tracers <- list(
    send_group = bquote(if (hit() == 3) .(interrupt)),
    run_group = bquote(if (hit() == 2 && Sys.getpid() != main) .(interrupt)))
  for (f in names(tracers)) {
    got <- with_traced(f, tracers[[f]], tryCatch(
      with_block_bytes(2000L, with_group_bytes(20000, turn_fastq(input, output, workers = 2))),
      interrupt = function(c) "interrupted"))
    expect_identical(got, "interrupted", info = f)
    expect_nothing_left(dir, "in.fq.gz", info = f)
  }
})

test_that("a worker that dies stops the call with an error, leaving nothing behind", {
  dir <- new_dir()
  on.exit(unlink(dir, recursive = TRUE))
  input <- slow_input(dir)
  output <- file.path(dir, "out.fq.gz")
  kill <- quote(tools::pskill(Sys.getpid(), tools::SIGKILL))
  cases <- list(
    list("run_group", bquote(if (hit() == 2 && Sys.getpid() != main) .(kill)),
         "worker process [0-9]+ stopped before it sent its result back\\."),
    # The inflater, killed by this process as it reads, when groups have
    # gone to the workers and another is being gathered.
    list("inflated_read", quote(if (hit() == 30) tools::pskill(inf$pid, tools::SIGKILL)),
         "worker process [0-9]+, which inflates the input, stopped before its end\\."))
  for (case in cases) {
    err <- with_traced(case[[1]], case[[2]], tryCatch(
      with_block_bytes(2000L, with_group_bytes(20000, turn_fastq(input, output, workers = 2))),
      error = identity))
    expect_s3_class(err, "seqturn_error")
    expect_match(conditionMessage(err), paste0("^", case[[3]], "$"), info = case[[1]])
    expect_identical(conditionCall(err), quote(turn_fastq(input, output, workers = 2)))
    expect_nothing_left(dir, "in.fq.gz", info = case[[1]])
  }
})
