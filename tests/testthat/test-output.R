# Where the writers put their bytes: an existing output of each kind, a
# connection, a full disk, a failing device, temporary files left by a
# killed process, and the connections a call opens. Code in R alone: not in
# the build set.
skip_if_build_set()

is_root <- function() identical(unname(Sys.info()[["effective_user"]]), "root")

skip_unless_root <- function() {
  skip_on_cran()
  skip_on_os("windows")
  skip_if_not(is_root(), "needs root")
}

# A directory `dir` for a test, removed when the test ends.
test_dir <- function(name, env = parent.frame()) {
  dir <- tempfile(name)
  dir.create(dir)
  defer_in(env, unlink(dir, recursive = TRUE))
  assign("dir", dir, envir = env)
  dir
}

# Runs `code` when the function whose frame is `env` returns, before what
# it was to run then.
defer_in <- function(env, code) {
  do.call(on.exit, list(substitute(code), add = TRUE, after = FALSE), envir = env)
}

# Mounts a tmpfs of `size` on `dir` until the test ends, or skips: it takes
# root.
mount_tmpfs <- function(dir, size, ro = FALSE, env = parent.frame()) {
  skip_unless_root()
  opts <- paste0("size=", size, if (ro) ",ro")
  rc <- suppressWarnings(system2("mount", c("-t", "tmpfs", "-o", opts, "tmpfs", shQuote(dir)),
                                 stdout = FALSE, stderr = FALSE))
  skip_if_not(identical(rc, 0L), "cannot mount a tmpfs")
  code <- bquote(system2("umount", shQuote(.(dir)), stdout = FALSE, stderr = FALSE))
  do.call(on.exit, list(code, add = TRUE, after = FALSE), envir = env)
}

# A directory in /tmp that any user can reach and write, removed when the
# test ends.
shared_dir <- function(env = parent.frame()) {
  dir <- tempfile("shared", tmpdir = "/tmp")
  dir.create(dir)
  Sys.chmod(dir, "777", use_umask = FALSE)
  do.call(on.exit, list(bquote(unlink(.(dir), recursive = TRUE)), add = TRUE), envir = env)
  dir
}

# Runs the R code `lines` in another R process, with the environment
# variables `env`, and returns what it prints. `as_nobody` runs it as user
# nobody, when this process runs as root: a fault of the package then
# cannot replace what only root may change, such as /dev/stdout.
run_r <- function(lines, env = character(0), as_nobody = FALSE) {
  script <- tempfile(fileext = ".R", tmpdir = if (as_nobody) "/tmp" else tempdir())
  on.exit(unlink(script))
  writeLines(c("library(seqturn)", lines), script)
  Sys.chmod(script, "644", use_umask = FALSE)
  env <- c(env, paste0("R_LIBS=", paste(.libPaths(), collapse = ":")))
  rscript <- file.path(R.home("bin"), "Rscript")
  if (as_nobody && is_root()) {
    skip_if(Sys.which("runuser") == "", "runuser is missing")
    # Through a pipe of nobody's own, which nobody may open by its name.
    command <- paste("env", paste(shQuote(env), collapse = " "), shQuote(rscript),
                     shQuote(script), "2>&1 | cat")
    got <- suppressWarnings(system2("runuser", c("-u", "nobody", "--", "sh", "-c",
                                                 shQuote(command)), stdout = TRUE))
    skip_if(any(grepl("there is no package called", got)), "nobody cannot reach the library")
    return(got)
  }
  system2(rscript, shQuote(script), stdout = TRUE, stderr = TRUE, env = env)
}

# Fills the file system holding `dir`.
fill_disk <- function(dir) {
  filler <- file.path(dir, "filler")
  con <- file(filler, "wb")
  on.exit(close(con))
  suppressWarnings(repeat {
    before <- file.size(filler)
    writeBin(raw(65536), con)
    flush(con)
    if (file.size(filler) == before) break
  })
}

# A device node made with mknod (root only), or the system's own when not
# root, which the writers cannot then replace.
device_node <- function(dir, name, major, minor) {
  if (!is_root()) {
    dev <- file.path("/dev", name)
    skip_if_not(file.exists(dev), paste(dev, "is missing"))
    return(dev)
  }
  node <- file.path(dir, name)
  rc <- system2("mknod", c(shQuote(node), "c", major, minor), stdout = FALSE, stderr = FALSE)
  skip_if_not(identical(rc, 0L), "mknod failed")
  node
}

file_type <- function(path) {
  flags <- c(link = "-L", fifo = "-p", char = "-c", block = "-b", file = "-f", dir = "-d")
  for (kind in names(flags)) {
    if (identical(system2("test", c(flags[[kind]], shQuote(path))), 0L)) return(kind)
  }
  "none"
}

mode_of <- function(path) format(file.info(path)$mode)

# Small inputs and what each writer makes of them, as a table of writers
# that take the output as their only argument.
set.seed(71)
n <- 30
fq_text <- paste0("@r", 1:n, " c\n", vapply(rep(20, n), random_bases, ""), "\n+\n",
                  vapply(rep(20, n), random_quality, ""), "\n", collapse = "")
fa_text <- paste0(">s", 1:n, " c\n", vapply(rep(70, n), random_bases, ""), "\n", collapse = "")
fq_in <- tempfile(fileext = ".fq")
fa_in <- tempfile(fileext = ".fa")
write_text(fq_text, fq_in)
write_text(fa_text, fa_in)
some_reads <- read_fastq(fq_in)
some_seqs <- read_fasta(fa_in)
writers <- list(
  turn_fastq = function(out, ...) turn_fastq(fq_in, out, ...),
  turn_fasta = function(out, ...) turn_fasta(fa_in, out, ...),
  write_fastq = function(out, ...) write_fastq(some_reads, out, ...),
  write_fasta = function(out, ...) write_fasta(some_seqs, out, ...)
)
written <- list(
  turn_fastq = reference_turned_fastq(fq_text),
  turn_fasta = reference_turned_fasta(fa_text),
  write_fastq = fq_text,
  write_fasta = fa_text
)

# The files in `dir`, hidden ones too.
dir_files <- function(dir) sort(list.files(dir, all.files = TRUE, no.. = TRUE))

test_that("an existing output keeps its permission bits; a new one gets the shell's", {
  test_dir("modes")
  umask <- Sys.umask(NA)
  new_mode <- format(as.octmode(bitwAnd(0x1b6L, bitwNot(as.integer(umask)))))
  modes <- c("600", "640", "755", "604", if (is_root()) "444")
  for (w in names(writers)) {
    out <- file.path(dir, paste0("out-", w, c("", ".gz")))
    for (path in out) {
      writers[[w]](path)
      expect_identical(mode_of(path), new_mode, info = path)
      for (mode in modes) {
        Sys.chmod(path, mode, use_umask = FALSE)
        writers[[w]](path)
        expect_identical(mode_of(path), mode, info = paste(path, mode))
        expect_identical(file_content(path), written[[w]], info = paste(path, mode))
      }
    }
  }
  expect_identical(dir_files(dir), sort(paste0("out-", rep(names(writers), each = 2),
                                               c("", ".gz"))))
})

test_that("a read-only output is refused and kept, as the shell refuses it; root writes it", {
  test_dir("readonly")
  path <- file.path(dir, "out.fq")
  writeLines("earlier", path)
  Sys.chmod(path, "444", use_umask = FALSE)
  if (is_root()) {
    # As `>` in root's shell: written, and still read-only.
    turn_fastq(fq_in, path)
    expect_identical(file_content(path), written$turn_fastq)
    expect_identical(mode_of(path), "444")
    # A file on a read-only file system is refused to root too.
    ro <- file.path(dir, "ro")
    dir.create(ro)
    mount_tmpfs(ro, "1m")
    path <- file.path(ro, "out.fq")
    writeLines("earlier", path)
    rc <- system2("mount", c("-o", "remount,ro", shQuote(ro)), stdout = FALSE, stderr = FALSE)
    skip_if_not(identical(rc, 0L), "cannot remount read-only")
  }
  for (w in names(writers)) {
    err <- tryCatch(writers[[w]](path), error = identity)
    arg <- if (startsWith(w, "turn")) "output" else "path"
    expect_identical(conditionMessage(err), sprintf(
      "`%s` must be a file that can be written; '%s' is read-only.", arg, path), info = w)
    expect_identical(deparse(conditionCall(err)[[1]]), w)
    expect_identical(readLines(path), "earlier")
  }
})

test_that("a read-only output is refused to a user other than root, who runs R", {
  skip_unless_root()
  dir <- shared_dir()
  path <- file.path(dir, "out.fq")
  writeLines("earlier", path)
  Sys.chmod(path, "444", use_umask = FALSE)
  input <- file.path(dir, "in.fq")
  file.copy(fq_in, input)
  Sys.chmod(input, "644", use_umask = FALSE)
  got <- run_r(sprintf("cat(tryCatch(turn_fastq('%s', '%s'), error = conditionMessage))",
                       input, path), as_nobody = TRUE)
  expect_identical(paste(got, collapse = "\n"), sprintf(
    "`output` must be a file that can be written; '%s' is read-only.", path))
  expect_identical(readLines(path), "earlier")
})

test_that("a symbolic link is written through: its target is replaced, the link stays", {
  skip_on_os("windows")
  test_dir("links")
  other <- file.path(dir, "other")
  dir.create(other)
  target <- file.path(other, "target.fq")
  for (w in names(writers)) {
    writeLines("earlier", target)
    Sys.chmod(target, "600", use_umask = FALSE)
    links <- c(link = "other/target.fq", chain = "link")
    for (name in names(links)) file.symlink(links[[name]], file.path(dir, name))
    for (name in names(links)) {
      writers[[w]](file.path(dir, name))
      expect_identical(Sys.readlink(file.path(dir, name)), links[[name]], info = w)
      expect_identical(file_content(target), written[[w]], info = paste(w, name))
      expect_identical(mode_of(target), "600", info = w)
    }
    # A link to nothing yet makes its target, as the shell's `>` does.
    unlink(target)
    writers[[w]](file.path(dir, "chain"))
    expect_identical(file_content(target), written[[w]], info = w)
    expect_identical(dir_files(dir), c("chain", "link", "other"))
    expect_identical(dir_files(other), "target.fq")
    unlink(file.path(dir, c("link", "chain")))
  }
  # A link into no directory, and a loop of links, are refused.
  file.symlink("none/out.fq", file.path(dir, "nowhere"))
  file.symlink("loop", file.path(dir, "loop"))
  cases <- list(
    list(quote(turn_fastq(fq_in, file.path(dir, "nowhere"))), sprintf(
      "`output` must be in a directory that exists; there is no directory '%s'.",
      file.path(dir, "none"))),
    list(quote(write_fasta(some_seqs, file.path(dir, "loop"))), sprintf(
      "`path` must not be a loop of symbolic links: '%s'.", file.path(dir, "loop")))
  )
  expect_refusals(cases)
  expect_identical(dir_files(dir), c("loop", "nowhere", "other"))
})

test_that("a hard link is split: the name written gets the new file, the others keep the old", {
  test_dir("hard")
  a <- file.path(dir, "a.fq")
  b <- file.path(dir, "b.fq")
  file.copy(fq_in, a)
  skip_if_not(file.link(a, b), "no hard links here")
  # An output hard-linked to the input: the input stays as it was.
  turn_fastq(a, b)
  expect_identical(file_content(b), written$turn_fastq)
  expect_identical(file_content(a), fq_text)
})

test_that("a FIFO and a character device are written to as streams, and stay what they are", {
  skip_on_os("windows")
  skip_on_cran()
  test_dir("streams")
  for (w in names(writers)) {
    fifo <- file.path(dir, "pipe")
    skip_if_not(identical(system2("mkfifo", shQuote(fifo)), 0L), "mkfifo failed")
    got <- file.path(dir, "got")
    done <- file.path(dir, "done")
    # A reader in another process, as a pipeline's next command.
    system2("sh", c("-c", shQuote(sprintf("timeout 20 cat %s > %s; : > %s", fifo, got, done))),
            wait = FALSE)
    writers[[w]](fifo)
    for (i in 1:200) if (!file.exists(done)) Sys.sleep(0.05)
    expect_identical(file_content(got), written[[w]], info = w)
    expect_identical(file_type(fifo), "fifo", info = w)
    unlink(c(fifo, got, done))
  }
  # A reader that stops early, as `head` does.
  many <- file.path(dir, "many.fq")
  writeBin(charToRaw(strrep(fq_text, 3000)), many)
  fifo <- file.path(dir, "pipe")
  system2("mkfifo", shQuote(fifo))
  system2("sh", c("-c", shQuote(sprintf("timeout 20 head -c 100 %s > /dev/null", fifo))),
          wait = FALSE)
  before <- nrow(showConnections(all = TRUE))
  expect_identical(error_text(turn_fastq(many, fifo)), sprintf(
    "writing '%s' failed: the pipe was closed by the process reading it.", fifo))
  expect_identical(nrow(showConnections(all = TRUE)), before)
  unlink(c(fifo, many))
  null <- device_node(dir, "null", 1, 3)
  for (w in names(writers)) {
    writers[[w]](null)
    expect_identical(file_type(null), "char", info = w)
    expect_identical(file.size(null), 0, info = w)
  }
  expect_identical(dir_files(dir), if (is_root()) "null" else character(0))
})

test_that("/dev/stdout is written as the shell writes to it, whatever the standard output is", {
  skip_on_os("windows")
  skip_on_cran()
  skip_if_not(file.exists("/dev/stdout"))
  before <- Sys.readlink("/dev/stdout")
  dir <- shared_dir()
  inputs <- file.path(dir, c("in.fq", "in.fa"))
  file.copy(c(fq_in, fa_in), inputs)
  Sys.chmod(inputs, "644", use_umask = FALSE)
  got <- run_r(c(sprintf("turn_fastq('%s', '/dev/stdout')", inputs[[1]]),
                 sprintf("write_fasta(read_fasta('%s'), '/dev/stdout')", inputs[[2]])),
               as_nobody = TRUE)
  expect_identical(paste0(paste(got, collapse = "\n"), "\n"),
                   paste0(written$turn_fastq, written$write_fasta))
  expect_identical(Sys.readlink("/dev/stdout"), before)
})

test_that("a directory, a block device or a socket is refused as an output", {
  test_dir("special")
  cases <- list(
    list(quote(turn_fasta(fa_in, dir)), sprintf(
      "`output` must name a file, not a directory: '%s'.", dir)),
    list(quote(write_fastq(some_reads, dir)), sprintf(
      "`path` must name a file, not a directory: '%s'.", dir))
  )
  if (is_root()) {
    block <- file.path(dir, "block")
    if (identical(system2("mknod", c(shQuote(block), "b", 7, 0), stderr = FALSE), 0L)) {
      cases <- c(cases, list(list(quote(turn_fastq(fq_in, block)), sprintf(
        "`output` must name a file, a FIFO or a character device; '%s' is none of these.", block))))
    }
  }
  expect_refusals(cases)
  if (is_root()) expect_identical(file_type(block), "block")
})

test_that("turn_fastq() and turn_fasta() write to a connection, as the writers do", {
  test_dir("connections")
  path <- file.path(dir, "out")
  for (w in names(writers)) {
    # Not open: opened, written and closed.
    writers[[w]](file(path))
    expect_identical(file_content(path), written[[w]], info = w)
    writers[[w]](gzfile(path))
    expect_identical(file_bytes(path)[1:2], as.raw(c(0x1f, 0x8b)), info = w)
    expect_identical(file_content(path), written[[w]], info = w)
    # Open: written and left open.
    con <- file(path, "wb")
    writers[[w]](con)
    writeBin(charToRaw("more\n"), con)
    close(con)
    expect_identical(file_content(path), paste0(written[[w]], "more\n"), info = w)
    # Text: the standard output of a pipeline.
    expect_identical(paste0(paste(capture.output(writers[[w]](stdout())), collapse = "\n"), "\n"),
                     written[[w]], info = w)
  }
  expect_identical(dir_files(dir), "out")
  con <- file(path, "rb")
  on.exit(close(con), add = TRUE)
  closed <- file(path)
  close(closed)
  expect_refusals(list(
    list(quote(turn_fasta(fa_in, con)), sprintf(
      "`output` must be a connection open for writing; '%s' is open for reading.", path)),
    list(quote(write_fastq(some_reads, con)), sprintf(
      "`path` must be a connection open for writing; '%s' is open for reading.", path)),
    list(quote(turn_fastq(fq_in, stdout(), compress = 0)),
         "`compress` must be a whole number from 1 to 9, not the number 0."),
    list(quote(write_fasta(some_seqs, closed)),
         "`path` must be a connection that exists, not one that was closed.")
  ))
})

test_that("a missing input or output is named in the call the user made", {
  cases <- list(
    list(quote(turn_fastq(fq_in)), "`output` must be given; it has no default."),
    list(quote(turn_fasta(output = "x.fa")), "`input` must be given; it has no default."),
    list(quote(write_fastq(some_reads)), "`path` must be given; it has no default."),
    list(quote(write_fasta(path = "x.fa")), "`x` must be given; it has no default."),
    list(quote(write_fastq(path = "x.fq")), "`reads` must be given; it has no default."),
    list(quote(read_fastq()), "`path` must be given; it has no default."),
    list(quote(read_fasta(progress = FALSE)), "`path` must be given; it has no default."),
    list(quote(read_fastq_chunked(fq_in)), "`callback` must be given; it has no default."),
    list(quote(read_fasta_chunked(callback = print)), "`path` must be given; it has no default.")
  )
  expect_refusals(cases)
})

test_that("a full disk stops every writer with an error that says so, leaving the output as it was", {
  test_dir("full")
  mount_tmpfs(dir, "1m")
  # Inputs larger than the disk, even gzipped: random bases and qualities.
  big <- tempfile("big")
  dir.create(big)
  on.exit(unlink(big, recursive = TRUE), add = TRUE)
  set.seed(72)
  m <- 600
  fq <- file.path(big, "in.fq")
  fa <- file.path(big, "in.fa")
  write_text(paste0("@r", 1:m, "\n", vapply(rep(1500, m), random_bases, ""), "\n+\n",
                    vapply(rep(1500, m), random_quality, ""), "\n", collapse = ""), fq)
  write_text(paste0(">r", 1:m, "\n", vapply(rep(5000, m), random_bases, ""), "\n",
                    collapse = ""), fa)
  reads <- read_fastq(fq)
  seqs <- read_fasta(fa)
  big_writers <- list(
    turn_fastq = function(out) turn_fastq(fq, out),
    turn_fasta = function(out) turn_fasta(fa, out),
    write_fastq = function(out) write_fastq(reads, out),
    write_fasta = function(out) write_fasta(seqs, out, width = 60)
  )
  for (w in names(big_writers)) {
    for (name in c("out", "out.gz")) {
      for (existing in c(FALSE, TRUE)) {
        path <- file.path(dir, name)
        if (existing) writeLines("earlier", path)
        err <- tryCatch(big_writers[[w]](path), error = identity)
        expect_identical(conditionMessage(err),
                         sprintf("writing '%s' failed: the disk is full.", path),
                         info = paste(w, name))
        expect_identical(deparse(conditionCall(err)[[1]]), w)
        expect_identical(dir_files(dir), if (existing) name else character(0),
                         info = paste(w, name))
        if (existing) expect_identical(readLines(path), "earlier")
        unlink(path)
      }
    }
  }
  # Output that fits in the buffers, which only closing the file writes.
  writeLines("earlier", file.path(dir, "small"))
  fill_disk(dir)
  for (w in names(writers)) {
    for (name in c("small", "small.gz")) {
      path <- file.path(dir, name)
      expect_identical(error_text(writers[[w]](path)),
                       sprintf("writing '%s' failed: the disk is full.", path),
                       info = paste(w, name))
    }
  }
  expect_identical(readLines(file.path(dir, "small")), "earlier")
  expect_identical(dir_files(dir), c("filler", "small"))
  # A connection to a file is written in place, and checked as a file is.
  for (w in names(writers)) {
    for (con in list(file(file.path(dir, "con")), gzfile(file.path(dir, "con.gz")))) {
      path <- summary(con)$description
      expect_identical(error_text(writers[[w]](con)),
                       sprintf("writing '%s' failed: the disk is full.", path),
                       info = paste(w, path))
    }
  }
})

test_that("a device that takes no bytes is an error for a path and for a connection", {
  skip_on_os("windows")
  test_dir("devfull")
  full <- device_node(dir, "full", 1, 7)
  old <- Sys.setlocale("LC_MESSAGES", "C")
  on.exit(Sys.setlocale("LC_MESSAGES", old), add = TRUE)
  for (w in names(writers)) {
    for (out in list(full, file(full, raw = TRUE))) {
      err <- tryCatch(writers[[w]](out), error = identity)
      expect_identical(conditionMessage(err),
                       sprintf("writing '%s' failed: No space left on device.", full), info = w)
      expect_identical(deparse(conditionCall(err)[[1]]), w)
    }
    # A connection the caller keeps open: the failed write is named, though
    # the system's reason is only known when it is closed.
    con <- file(full, "wb", raw = TRUE)
    err <- tryCatch(writers[[w]](con), error = identity)
    if (inherits(err, "error")) {
      expect_identical(conditionMessage(err), sprintf(
        "writing '%s' failed: the connection did not take all the bytes written to it.", full))
    }
    expect_warning(close(con), "No space left on device")
  }
  expect_identical(file_type(full), "char")
})

test_that("a long FASTA record or a gzip stream kept in a full TMPDIR is an error that says so", {
  test_dir("spill")
  mount_tmpfs(dir, "1m")
  fa <- tempfile(fileext = ".fa")
  gz <- tempfile(fileext = ".fq.gz")
  output <- tempfile()
  on.exit(unlink(c(fa, gz, output)), add = TRUE)
  # One record of 40 MB: longer than two blocks of either function, and
  # than the disk.
  writeLines(c(">chr1 long", rep(strrep("ACGTTGCA", 10), 5e5)), fa)
  # Random qualities, which gzip cannot make smaller than the disk; a pipe
  # is copied to a file to be read as gzip.
  set.seed(11)
  writeBin(gzip_bytes(charToRaw(random_fastq(20000))), gz)
  expect_gt(file.size(gz), 2^20)
  room <- "set TMPDIR to a directory with room for it\\."
  cases <- list(
    list(sprintf(c("turn_fasta('%s', '%s')", "read_fasta('%s')"), fa, output), "record", "",
         paste("It holds the sequence of a record too long to keep in memory, '>chr1 long':", room)),
    list(sprintf(c("turn_fastq(pipe('cat %s'), '%s')", "read_fastq(pipe('cat %s'))"), gz, output),
         "input", "\\.gz",
         paste("It holds a copy of the gzip input 'cat [^']+', which is read from a file:", room)))
  for (case in cases) {
    got <- run_r(c(
      "show <- function(expr) cat(tryCatch({ expr; 'returned' }, error = conditionMessage,",
      "  warning = function(w) paste('warning:', conditionMessage(w))), '\\n', sep = '')",
      sprintf("show(%s)", case[[1]]),
      "cat(length(list.files(tempdir())), '\\n')"), env = paste0("TMPDIR=", dir))
    kept <- sprintf("^writing '%s/Rtmp[^/]+/seqturn-%s-[0-9]+-[^/]+-[0-9a-f]+%s' failed: the disk is full\\. %s$",
                    dir, case[[2]], case[[3]], case[[4]])
    expect_length(got, 3)
    expect_match(got[1:2], kept)
    expect_identical(got[[3]], "0 ")
    expect_false(file.exists(output))
  }
})

test_that("temporary files of a process that has ended are removed by a later call", {
  skip_on_os("windows")
  skip_on_cran()
  test_dir("stale")
  host <- gsub("[^A-Za-z0-9._-]", "_", Sys.info()[["nodename"]])
  # The id of a process that has ended, and of one that runs.
  gone <- as.integer(system2("sh", c("-c", shQuote("echo $$")), stdout = TRUE))
  sleeper <- file.path(dir, "sleeper")
  system2("sh", c("-c", shQuote(sprintf("echo $$ > %s; exec sleep 30", sleeper))), wait = FALSE)
  for (i in 1:100) if (!file.exists(sleeper) || !length(readLines(sleeper))) Sys.sleep(0.05)
  alive <- as.integer(readLines(sleeper))
  on.exit(tools::pskill(alive), add = TRUE)
  part <- function(name, pid, on = host) sprintf(".%s.seqturn-%d-%s-1a2b.part", name, pid, on)
  stale <- c(part("out.fq", gone), part("other.fa", gone))
  kept <- c(part("out.fq", alive), part("out.fq", gone, "elsewhere"), ".out.fq.3f2e.part")
  for (f in c(stale, kept)) writeLines("half", file.path(dir, f))
  turn_fastq(fq_in, file.path(dir, "out.fq"))
  expect_identical(dir_files(dir), sort(c(kept, "out.fq", "sleeper")))
  # A spill file left in the temporary directory of an R session that ended.
  rtmp <- file.path(dirname(tempdir()), "RtmpSeqturnTest")
  dir.create(rtmp)
  on.exit(unlink(rtmp, recursive = TRUE), add = TRUE)
  spills <- sprintf("seqturn-record-%d-%s-9c8d", c(gone, alive), host)
  # And the copy of a gzip stream.
  copies <- sprintf("seqturn-input-%d-%s-5e6f.gz", c(gone, alive), host)
  for (f in c(spills, copies)) writeLines("half", file.path(rtmp, f))
  long <- tempfile(fileext = ".fa")
  on.exit(unlink(long), add = TRUE)
  writeLines(c(">long", rep(strrep("ACGT", 20), 20)), long)
  with_block_bytes(100L, turn_fasta(long, file.path(dir, "long.fa")))
  expect_identical(dir(rtmp), c(copies[2], spills[2]))
})

test_that("a process killed while it writes leaves a file that the next call removes", {
  skip_on_os("windows")
  skip_on_cran()
  skip_under_valgrind()
  test_dir("killed")
  input <- file.path(dir, "in.fq")
  writeBin(charToRaw(strrep(fq_text, 4000)), input)
  output <- file.path(dir, "out.fq.gz")
  script <- file.path(dir, "turn.R")
  id <- tempfile()
  writeLines(c("library(seqturn)", sprintf("writeLines(format(Sys.getpid()), '%s')", id),
               sprintf("for (i in 1:1000) turn_fastq('%s', '%s', compress = 9)", input, output)),
             script)
  system2(file.path(R.home("bin"), "Rscript"), shQuote(script), wait = FALSE,
          env = paste0("R_LIBS=", paste(.libPaths(), collapse = ":")))
  for (i in 1:600) if (!file.exists(id) || !length(readLines(id))) Sys.sleep(0.05)
  pid <- as.integer(readLines(id))
  unlink(id)
  # Killed at the end whatever the test finds, and only while it runs.
  on.exit(if (tools::pskill(pid, 0L)) tools::pskill(pid, tools::SIGKILL), add = TRUE)
  part <- character(0)
  for (i in 1:600) {
    part <- list.files(dir, "\\.part$", all.files = TRUE)
    if (length(part)) break
    Sys.sleep(0.05)
  }
  tools::pskill(pid, tools::SIGKILL)
  for (i in 1:100) if (tools::pskill(pid, 0L)) Sys.sleep(0.05)
  expect_length(part, 1)
  expect_match(part, sprintf("^\\.out\\.fq\\.gz\\.seqturn-%d-.+\\.part$", pid))
  expect_true(file.exists(file.path(dir, part)))
  turn_fastq(fq_in, output)
  expect_identical(dir_files(dir), c("in.fq", "out.fq.gz", "turn.R"))
})

test_that("no connection is left by refused, failed or stopped calls", {
  test_dir("leak")
  ro <- file.path(dir, "ro")
  dir.create(ro)
  if (is_root()) mount_tmpfs(ro, "1m", ro = TRUE) else Sys.chmod(ro, "555", use_umask = FALSE)
  long <- file.path(dir, "long.fa")
  writeLines(c(">long", rep(strrep("ACGT", 20), 2e4)), long)
  # In an R process of its own, which prints the warning R gives when it
  # collects a connection left open (or made and not closed): a handler
  # cannot see it, as R gives it from the collector.
  got <- run_r(c(
    sprintf("fq <- '%s'; fa <- '%s'; ro <- '%s'; long <- '%s'", fq_in, fa_in, ro, long),
    "connections <- function() nrow(showConnections(all = TRUE))",
    "before <- connections()",
    "reads <- read_fastq(fq)",
    "seqs <- read_fasta(fa)",
    "refused <- character(0)",
    "for (i in 1:50) refused <- c(refused,",
    "  tryCatch(turn_fastq(fq, file.path(ro, 'out')), error = conditionMessage),",
    "  tryCatch(turn_fasta(fa, file.path(ro, 'out')), error = conditionMessage),",
    "  tryCatch(write_fastq(reads, file.path(ro, 'out')), error = conditionMessage),",
    "  tryCatch(write_fasta(seqs, file.path(ro, 'out')), error = conditionMessage))",
    "writeLines(unique(sub('^`[a-z]+`', '`arg`', refused)))",
    "invisible(gc())",
    "cat(connections() - before, '\\n')",
    "# Calls stopped by a time limit anywhere: in a spill, in a gzip output.",
    "Sys.setenv(SEQTURN_BLOCK_SIZE = 4096)",
    "for (limit in rep(seq(0.002, 0.1, length.out = 50), 2)) {",
    "  try({",
    "    setTimeLimit(elapsed = limit, transient = TRUE)",
    "    turn_fasta(long, file.path(dirname(long), 'out.fa.gz'))",
    "    read_fasta(long)",
    "  }, silent = TRUE)",
    "  setTimeLimit()",
    "}",
    "invisible(gc())",
    "cat(connections() - before, '\\n')",
    "cat(length(list.files(tempdir())), '\\n')"), env = c("LC_ALL=C", "LANGUAGE=en"))
  expect_identical(got, c(
    sprintf("`arg` must be in a directory that can be written; no file can be made in '%s': %s.",
            ro, if (is_root()) "Read-only file system" else "Permission denied"),
    "0 ", "0 ", "0 "))
  expect_identical(dir_files(dir), c("long.fa", if (file.exists(file.path(dir, "out.fa.gz")))
    "out.fa.gz", "ro"))
})
