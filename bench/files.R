# Times seqturn's file functions against seqtk, seqkit, ShortRead and
# Biostrings on files of real size, in interleaved rounds, each run a process
# of its own so that its peak resident memory is its own, and checks the
# turned files byte for byte against seqtk's and the records read against
# Biostrings'. Run from the package root after bench/make-files.R:
# `make bench-files` (bench/README.md says what each FILES_* setting does).
# Writes results.md and timings.csv into FILES_OUT, or into bench/ as
# files-results.md and files-timings.csv with --publish.

started <- Sys.time()
publish <- "--publish" %in% commandArgs(TRUE)
source("bench/settings.R")

rounds <- as.integer(setting("FILES_ROUNDS", 3, whole, a_whole))
size <- setting("FILES_SIZE", "full", function(v) v %in% c("full", "small"), "full or small")
data_dir <- setting("FILES_DIR", "/var/tmp/seqturn-files", dir.exists, "an existing folder")
tree <- setting("FILES_TREE", ".", function(v) file.exists(file.path(v, "DESCRIPTION")),
                "a source tree of seqturn")
tree <- normalizePath(tree)
seed <- as.integer(setting("FILES_SEED", sample.int(.Machine$integer.max, 1L), whole, a_whole))
# The turned files go here one at a time, each removed after its run.
scratch <- setting("FILES_SCRATCH", file.path(data_dir, "out"), function(v) dir.exists(dirname(v)),
                   "a folder whose parent exists")
out_dir <- if (publish) "bench" else setting("FILES_OUT", ".check/bench-files")
cpus <- setting("FILES_CPUS", "", function(v) grepl("^[0-9,-]+$", v), "a CPU list such as 2-5")
have <- function(p) requireNamespace(p, quietly = TRUE)
peers <- c(seqkit = nzchar(Sys.which("seqkit")), pigz = nzchar(Sys.which("pigz")),
           ShortRead = have("ShortRead"), Biostrings = have("Biostrings"))
words <- function(v) strsplit(v, "[ ,]+")[[1]]
without <- words(setting("FILES_WITHOUT", "", function(v) all(words(v) %in% names(peers)),
                         paste("peers among", paste(names(peers), collapse = ", "))))
peer_note <- ifelse(peers, "", "not installed")
peer_note[without] <- "left out"
peers[without] <- FALSE

need <- function(command, package) {
  if (!nzchar(Sys.which(command))) {
    stop(sprintf("%s is not installed (Debian: apt-get install %s)", command, package),
         call. = FALSE)
  }
}
need("seqtk", "seqtk")
need("bash", "bash")
if (!file.exists("/usr/bin/time")) {
  stop("/usr/bin/time is not installed (Debian: apt-get install time)", call. = FALSE)
}

# fastq, fasta: turned to plain files; fastq_gz, fasta_gz: turned to gzip;
# reads, genome: read.
files <- if (size == "full") {
  c(fastq = "reads-7.2M.fq.gz", fasta = "genome-2.3G.fa.gz",
    reads = "reads-1M.fq.gz", genome = "genome-250M.fa.gz",
    fastq_gz = "reads-2M.fq.gz", fasta_gz = "genome-500M.fa.gz")
} else {
  c(fastq = "reads-1M.fq.gz", fasta = "genome-250M.fa.gz",
    reads = "reads-100k.fq.gz", genome = "genome-50M.fa.gz",
    fastq_gz = "reads-1M.fq.gz", fasta_gz = "genome-250M.fa.gz")
}
files <- vapply(files, function(f) file.path(data_dir, f), "")
inputs <- unique(files)
if (any(!file.exists(files))) {
  stop(sprintf("%s missing: run Rscript bench/make-files.R %s first",
               paste(files[!file.exists(files)], collapse = ", "), size), call. = FALSE)
}
dir.create(scratch, showWarnings = FALSE)
work <- tempfile("bench-files-", tmpdir = scratch)
dir.create(work)
# Removed when R exits, after an error too: on.exit() does nothing at top level.
remove_work <- function(e) unlink(work, recursive = TRUE)
invisible(reg.finalizer(environment(), remove_work, onexit = TRUE))
dir.create(out_dir, recursive = TRUE, showWarnings = FALSE)

say <- function(...) message(format(Sys.time(), "%H:%M:%S "), sprintf(...))
shell <- function(command, ...) {
  suppressWarnings(system2("bash", c("-c", shQuote(command)), ...))
}

# The readers are timed on plain files too: the same content unzipped.
for (f in c("reads", "genome")) {
  plain <- file.path(work, sub("\\.gz$", "", basename(files[[f]])))
  shell(sprintf("gzip -dc '%s' > '%s'", files[[f]], plain))
  files[[paste0(f, "_plain")]] <- plain
}

# seqturn is installed into a library of the run's own from a copy of the
# tree, so that no object file is left in the tree.
lib <- file.path(work, "lib")
copy <- file.path(work, "seqturn")
dir.create(lib)
dir.create(copy)
parts <- c("DESCRIPTION", "NAMESPACE", "LICENSE", "R", "src", "inst", "man")
parts <- parts[file.exists(file.path(tree, parts))]
invisible(file.copy(file.path(tree, parts), copy, recursive = TRUE))
unlink(Sys.glob(file.path(copy, "src", c("*.o", "*.so", "*.dll"))))
say("installing %s", tree)
install_log <- file.path(work, "install.log")
status <- system2(file.path(R.home("bin"), "R"),
                  c("CMD", "INSTALL", "--no-test-load", "-l", shQuote(lib), shQuote(copy)),
                  stdout = install_log, stderr = install_log)
if (status != 0L) {
  stop("installing ", tree, " failed:\n", paste(readLines(install_log), collapse = "\n"),
       call. = FALSE)
}
exports <- system2(file.path(R.home("bin"), "Rscript"),
                   c("-e", shQuote(sprintf(
                     "cat(getNamespaceExports(loadNamespace('seqturn', lib.loc = '%s')))", lib))),
                   stdout = TRUE)
exports <- strsplit(paste(exports, collapse = " "), " ")[[1]]
wanted <- c("turn_fastq", "turn_fasta", "read_fastq", "read_fasta")
if (!all(wanted %in% exports)) {
  stop("the tree does not export ", paste(setdiff(wanted, exports), collapse = ", "),
       call. = FALSE)
}

# Each R method is a script for Rscript: it loads what it needs, then times
# the call alone and writes the seconds to the file named last.
r_script <- function(name, setup, call) {
  path <- file.path(work, paste0(name, ".R"))
  writeLines(c("args <- commandArgs(TRUE)", "input <- args[[1]]; output <- args[[2]]", setup,
               "invisible(gc())", sprintf("seconds <- system.time(%s)[['elapsed']]", call),
               "cat(seconds, '\\n', file = args[[3]])"), path)
  sprintf("Rscript --vanilla '%s' '{in}' '{out}' '{time}'", path)
}
load_seqturn <- sprintf("suppressPackageStartupMessages(library(seqturn, lib.loc = '%s'))", lib)
load_biostrings <- "suppressPackageStartupMessages(library(Biostrings))"
# ShortRead's streamer with its default chunk of a million reads; its
# reverse() of a quality set keeps each string whole and reverses it.
shortread_loop <- "{
  stream <- ShortRead::FastqStreamer(input)
  while (length(fq <- ShortRead::yield(stream))) {
    scores <- Biostrings::quality(Biostrings::quality(fq))
    qual <- ShortRead::FastqQuality(Biostrings::reverse(scores))
    turned <- ShortRead::ShortReadQ(Biostrings::reverseComplement(ShortRead::sread(fq)), qual,
                                    ShortRead::id(fq))
    ShortRead::writeFastq(turned, output, mode = 'a', compress = FALSE)
  }
  close(stream)
}"

# The jobs: workload, method, input and command line, in which {in}, {out}
# and {time} are filled in for each run. The output is named with `ext`:
# ".gz" for the workloads that write gzip.
job <- function(workload, method, input, command, ext = "") {
  list(workload = workload, method = method, input = input, command = command, ext = ext)
}
read_fastq_job <- r_script("read_fastq", load_seqturn, "x <- seqturn::read_fastq(input)")
read_fasta_job <- r_script("read_fasta", load_seqturn, "x <- seqturn::read_fasta(input)")
# The least a reader returning character columns pays: the four columns of
# strings cut by substring() from the file's whole text, read and split into
# lines before the clock starts.
strings_setup <- "
  bytes <- readBin(input, 'raw', file.size(input))
  ends <- grepRaw('\\n', bytes, fixed = TRUE, all = TRUE)
  starts <- c(1L, head(ends, -1L) + 1L)
  h <- seq(1L, length(ends), by = 4L)
  spaces <- grepRaw(' ', bytes, fixed = TRUE, all = TRUE)
  owner <- findInterval(spaces, starts[h])
  header <- spaces < ends[h][owner]
  spaces <- spaces[header]; owner <- owner[header]
  cut <- ends[h]
  cut[owner[!duplicated(owner)]] <- spaces[!duplicated(owner)]
  text <- rawToChar(bytes)
  rm(bytes, spaces, owner, header)"
strings_call <- "x <- list(name = substring(text, starts[h] + 1L, cut - 1L),
  comment = substring(text, cut + 1L, ends[h] - 1L),
  seq = substring(text, starts[h + 1L], ends[h + 1L] - 1L),
  qual = substring(text, starts[h + 3L], ends[h + 3L] - 1L))"
# seqturn turns with one worker, as it did before it had workers, and with
# four, as seqkit and pigz below work on four threads.
turn_job <- function(fun, workers) {
  r_script(sprintf("%s_%d", fun, workers), load_seqturn,
           sprintf("seqturn::%s(input, output, workers = %d)", fun, workers))
}
jobs <- list(
  job("turn FASTQ", "seqtk", files[["fastq"]], "seqtk seq -r '{in}' > '{out}'"),
  job("turn FASTQ", "seqturn", files[["fastq"]], turn_job("turn_fastq", 1)),
  job("turn FASTQ", "seqturn, 4 workers", files[["fastq"]], turn_job("turn_fastq", 4)),
  job("turn FASTA", "seqtk", files[["fasta"]], "seqtk seq -r -l 60 '{in}' > '{out}'"),
  job("turn FASTA", "seqturn", files[["fasta"]], turn_job("turn_fasta", 1)),
  job("turn FASTA", "seqturn, 4 workers", files[["fasta"]], turn_job("turn_fasta", 4)),
  job("read FASTQ gz", "seqturn", files[["reads"]], read_fastq_job),
  job("read FASTQ", "seqturn", files[["reads_plain"]], read_fastq_job),
  job("read FASTQ", "R strings", files[["reads_plain"]],
      r_script("r_strings", strings_setup, strings_call)),
  job("read FASTA gz", "seqturn", files[["genome"]], read_fasta_job),
  job("read FASTA", "seqturn", files[["genome_plain"]], read_fasta_job))
if (peers[["seqkit"]]) {
  # -t dna: seqkit otherwise guesses the alphabet from the first record.
  jobs <- c(jobs, list(
    job("turn FASTQ", "seqkit", files[["fastq"]],
        "seqkit seq -r -p -t dna '{in}' > '{out}' 2> /dev/null"),
    job("turn FASTA", "seqkit", files[["fasta"]],
        "seqkit seq -r -p -t dna -w 60 '{in}' > '{out}' 2> /dev/null")))
}
# Turning gzip into gzip. seqturn writes at its default level, 4, as
# `gzip -4`; with workers, as gzip members made side by side. pigz makes
# members side by side too, on 4 threads: at its default level, 6, and at
# 4. seqkit writes gzip for an output named .gz, on its default 4 threads.
for (kind in c("FASTQ", "FASTA")) {
  input <- files[[if (kind == "FASTQ") "fastq_gz" else "fasta_gz"]]
  workload <- sprintf("turn %s gz to gz", kind)
  fun <- if (kind == "FASTQ") "turn_fastq" else "turn_fasta"
  seqtk <- sprintf("seqtk seq -r%s '{in}'", if (kind == "FASTA") " -l 60" else "")
  jobs <- c(jobs, list(
    job(workload, "seqturn", input, turn_job(fun, 4), ".gz"),
    job(workload, "seqturn, 1 worker", input, turn_job(fun, 1), ".gz"),
    job(workload, "seqtk | gzip -4", input, paste(seqtk, "| gzip -4 > '{out}'"), ".gz")))
  if (peers[["pigz"]]) {
    jobs <- c(jobs, list(
      job(workload, "seqtk | pigz -p 4", input, paste(seqtk, "| pigz -p 4 > '{out}'"), ".gz"),
      job(workload, "seqtk | pigz -4 -p 4", input, paste(seqtk, "| pigz -4 -p 4 > '{out}'"),
          ".gz")))
  }
  if (peers[["seqkit"]]) {
    jobs <- c(jobs, list(job(workload, "seqkit", input, sprintf(
      "seqkit seq -r -p -t dna%s '{in}' -o '{out}' 2> /dev/null",
      if (kind == "FASTA") " -w 60" else ""), ".gz")))
  }
}
if (peers[["ShortRead"]]) {
  jobs <- c(jobs, list(job("turn FASTQ", "ShortRead", files[["fastq"]],
    r_script("shortread", "suppressPackageStartupMessages(library(ShortRead))", shortread_loop))))
}
if (peers[["Biostrings"]]) {
  fastq_job <- r_script("biostrings_fastq", load_biostrings,
                        "x <- readQualityScaledDNAStringSet(input)")
  fasta_job <- r_script("biostrings_fasta", load_biostrings, "x <- readDNAStringSet(input)")
  jobs <- c(jobs, list(
    job("read FASTQ gz", "Biostrings", files[["reads"]], fastq_job),
    job("read FASTQ", "Biostrings", files[["reads_plain"]], fastq_job),
    job("read FASTA gz", "Biostrings", files[["genome"]], fasta_job),
    job("read FASTA", "Biostrings", files[["genome_plain"]], fasta_job)))
}
# Each workload's ratios are to this method's time in the same round.
baseline <- c("turn FASTQ" = "seqtk", "turn FASTA" = "seqtk",
              "turn FASTQ gz to gz" = "seqtk | gzip -4", "turn FASTA gz to gz" = "seqtk | gzip -4",
              "read FASTQ gz" = "Biostrings",
              "read FASTQ" = "Biostrings", "read FASTA gz" = "Biostrings",
              "read FASTA" = "Biostrings")

fill <- function(command, input, output, time_file) {
  command <- gsub("{in}", input, command, fixed = TRUE)
  command <- gsub("{out}", output, command, fixed = TRUE)
  gsub("{time}", time_file, command, fixed = TRUE)
}

# One run: the process's wall, user and system seconds and peak resident
# memory from GNU time, and an R method's call's own seconds.
run_job <- function(job) {
  output <- file.path(work, paste0("output", job$ext))
  time_file <- file.path(work, "call-seconds")
  usage_file <- file.path(work, "usage")
  log_file <- file.path(work, "job.log")
  unlink(c(output, time_file, usage_file))
  command <- fill(job$command, job$input, output, time_file)
  if (nzchar(cpus)) command <- sprintf("taskset -c %s bash -c %s", cpus, shQuote(command))
  status <- system2("/usr/bin/time", c("-f", shQuote("%e %U %S %M"), "-o", shQuote(usage_file),
                                       "bash", "-c", shQuote(command)),
                    stdout = log_file, stderr = log_file)
  usage <- as.numeric(strsplit(tail(readLines(usage_file), 1L), " ")[[1]])
  call <- if (file.exists(time_file)) as.numeric(readLines(time_file)) else usage[[1]]
  list(status = status, log = tail(readLines(log_file), 5L), process = usage[[1]],
       cpu = usage[[2]] + usage[[3]], rss_mb = usage[[4]] / 1024, seconds = call, output = output)
}

# Where a turned file, unzipped, first differs from seqtk's, made again by
# seqtk into a pipe: the byte and the line, with both lines cut to 80 bytes.
seqtk_command <- function(workload, input) {
  kind <- if (grepl("FASTA", workload)) "FASTA" else "FASTQ"
  reference <- Filter(function(j) j$workload == paste("turn", kind) && j$method == "seqtk",
                      jobs)[[1]]
  gsub("{in}", input, sub(" > '\\{out\\}'.*$", "", reference$command), fixed = TRUE)
}
check_output <- function(job, output) {
  seqtk <- seqtk_command(job$workload, job$input)
  if (nzchar(job$ext)) {
    if (shell(sprintf("gzip -t '%s'", output)) != 0L) return("not valid gzip (`gzip -t`)")
    unzipped <- paste0(output, ".unzipped")
    on.exit(unlink(unzipped))
    shell(sprintf("gzip -dc '%s' > '%s'", output, unzipped))
    output <- unzipped
  }
  result <- shell(sprintf("cmp '%s' <(%s) 2>&1", output, seqtk), stdout = TRUE)
  if (!length(result)) return("identical")
  line <- suppressWarnings(as.integer(sub(".*line ([0-9]+).*", "\\1", result[1])))
  if (is.na(line)) return(paste(sub(paste0("^.*", output, " "), "", result), collapse = " "))
  show <- function(command) {
    text <- shell(sprintf("%s | sed -n '%dp;%dq' | cut -c1-80", command, line, line), stdout = TRUE)
    encodeString(paste(text, collapse = ""), quote = "`")
  }
  sprintf("differs from byte %s, line %d: %s, seqtk %s", sub(".*byte ([0-9]+).*", "\\1", result[1]),
          line, show(sprintf("cat '%s'", output)), show(seqtk))
}

# The records read against Biostrings': the whole header line (name, then
# the rest after a space), the sequence and, for FASTQ, the quality.
# Biostrings gives lower case as upper case, so sequences are compared in
# upper case and, where that is the only difference, said so.
check_readers <- function() {
  script <- file.path(work, "check-readers.R")
  # Biostrings warns that quality() drops the metadata columns.
  writeLines(c(load_seqturn, load_biostrings, "args <- commandArgs(TRUE)", "options(warn = -1)", "
    header <- function(x) ifelse(nzchar(x$comment), paste(x$name, x$comment), x$name)
    compare <- function(what, ours, theirs) {
      if (length(ours) != length(theirs)) {
        return(sprintf('%s: %d records, Biostrings %d', what, length(ours), length(theirs)))
      }
      bad <- which(ours != theirs)
      if (!length(bad)) return(sprintf('%s identical', what))
      sprintf('%s: %d records differ, first record %d: %s, Biostrings %s', what,
              length(bad), bad[1],
              encodeString(substr(ours[bad[1]], 1, 60), quote = '`'),
              encodeString(substr(theirs[bad[1]], 1, 60), quote = '`'))
    }
    fq <- seqturn::read_fastq(args[1]); bq <- readQualityScaledDNAStringSet(args[1])
    fa <- seqturn::read_fasta(args[2]); ba <- readDNAStringSet(args[2])
    bs <- unname(as.character(ba))
    upper <- identical(toupper(fa$seq), bs) && !identical(fa$seq, bs)
    out <- c(sprintf('FASTQ: %s records', format(nrow(fq), big.mark = ',')),
             compare('headers', header(fq), names(bq)),
             compare('sequences', fq$seq, unname(as.character(bq))),
             compare('qualities', fq$qual, unname(as.character(quality(bq)))),
             sprintf('FASTA: %s records', format(nrow(fa), big.mark = ',')),
             compare('headers', header(fa), names(ba)),
             if (upper) 'sequences the same but in case (Biostrings upper-cases)'
             else compare('sequences', fa$seq, bs))
    cat(out, sep = '\\n')"), script)
  shell(sprintf("Rscript --vanilla '%s' '%s' '%s' 2>&1", script, files[["reads"]],
                files[["genome"]]), stdout = TRUE)
}

say("%d jobs, %d rounds, seed %d, files %s", length(jobs), rounds, seed,
    paste(basename(inputs), collapse = ", "))
reader_check <- if (peers[["Biostrings"]]) check_readers() else "Biostrings not installed"
say("readers against Biostrings: %s", paste(reader_check, collapse = "; "))
set.seed(seed)
load_before <- readLines("/proc/loadavg")
timings <- list()
verdicts <- list()
for (round in seq_len(rounds)) {
  for (i in sample(seq_along(jobs))) {
    j <- jobs[[i]]
    r <- run_job(j)
    key <- paste(j$workload, j$method)
    verdict <- if (r$status != 0L) paste("failed:", paste(r$log, collapse = " | "))
      else if (startsWith(j$workload, "turn") && round == 1L && j$method != "seqtk") {
        check_output(j, r$output)
      } else NA
    if (!is.na(verdict)) verdicts[[key]] <- verdict
    unlink(r$output)
    timings[[length(timings) + 1L]] <- data.frame(
      round = round, workload = j$workload, method = j$method, seconds = r$seconds,
      process = r$process, cpu = r$cpu, rss_mb = r$rss_mb, ok = r$status == 0L)
    say("round %d  %-14s %-10s %7.1f s (process %6.1f s, CPU %6.1f s) %6.0f MB%s", round,
        j$workload, j$method, r$seconds, r$process, r$cpu, r$rss_mb,
        if (is.na(verdict)) "" else paste0("  ", verdict))
  }
}
load_after <- readLines("/proc/loadavg")
timings <- do.call(rbind, timings)
# Each run's time over the baseline's in its round (ratio), and seqturn's
# time over the run's (seqturn_over): below 1 where seqturn was faster.
timings$ratio <- NA_real_
timings$seqturn_over <- NA_real_
same_round <- function(k, method) {
  r <- timings[timings$round == timings$round[k] & timings$workload == timings$workload[k] &
                 timings$method == method & timings$ok, ]
  if (nrow(r) == 1L && timings$ok[k]) r$seconds else NA_real_
}
for (k in seq_len(nrow(timings))) {
  timings$ratio[k] <- timings$seconds[k] / same_round(k, baseline[[timings$workload[k]]])
  timings$seqturn_over[k] <- same_round(k, "seqturn") / timings$seconds[k]
}
write.csv(timings, file.path(out_dir, if (publish) "files-timings.csv" else "timings.csv"),
          row.names = FALSE)

# Where the time goes: one turn of each kind under Rprof, on the reading
# files, each in a process of its own.
profile <- function(call, input) {
  script <- file.path(work, "profile.R")
  prof <- file.path(work, "Rprof.out")
  writeLines(c(load_seqturn, sprintf("Rprof('%s', interval = 0.01)", prof),
               sprintf("%s('%s', '%s', workers = 1)", call, input, file.path(work, "output")),
               "Rprof(NULL)",
               sprintf("s <- summaryRprof('%s')", prof), "
    row <- function(name, time, pct) sprintf('| `%s` | %.2f | %.1f |\\n', name, time, pct)
    self <- head(s$by.self, 12); total <- head(s$by.total, 15)
    cat(sprintf('%.1f s sampled.\\n', s$sampling.time))
    cat('\\n| function | self s | self % |\\n|---|---:|---:|\\n')
    cat(row(rownames(self), self$self.time, self$self.pct), sep = '')
    cat('\\n| function | total s | total % |\\n|---|---:|---:|\\n')
    cat(row(rownames(total), total$total.time, total$total.pct), sep = '')"), script)
  on.exit(unlink(file.path(work, "output")))
  shell(sprintf("Rscript --vanilla '%s' 2>&1", script), stdout = TRUE)
}
say("profiling")
profiles <- list(
  list("turn_fastq", files[["reads"]], profile("seqturn::turn_fastq", files[["reads"]])),
  list("turn_fasta", files[["genome"]], profile("seqturn::turn_fasta", files[["genome"]])))

# --- The tables ------------------------------------------------------------
git <- function(...) {
  tryCatch(system2("git", c("-C", tree, ...), stdout = TRUE, stderr = FALSE),
           condition = function(e) NA)
}
commit <- git("rev-parse", "--short=10", "HEAD")[1]
changed <- git("status", "--porcelain", "--", "src", "R", "DESCRIPTION", "NAMESPACE")
dirty <- any(nzchar(stats::na.omit(changed)))
version_of <- function(p) {
  if (nzchar(peer_note[[p]])) peer_note[[p]] else format(utils::packageVersion(p))
}
# seqtk run bare prints its usage, with its version, and exits with 1.
seqtk_version <- grep("^Version", suppressWarnings(system2("seqtk", stdout = TRUE, stderr = TRUE)),
                      value = TRUE)
seqtk_version <- sub("^Version: *", "", seqtk_version)
pigz_version <- peer_note[["pigz"]]
if (peers[["pigz"]]) {
  pigz_version <- sub("^pigz ", "", system2("pigz", "--version", stdout = TRUE, stderr = TRUE)[1])
}
seqkit_version <- peer_note[["seqkit"]]
if (peers[["seqkit"]]) {
  seqkit_version <- sub("^seqkit ", "", system2("seqkit", "version", stdout = TRUE))
}
content_gb <- function(path) {
  as.numeric(shell(sprintf("gzip -dc '%s' | wc -c", path), stdout = TRUE)) / 1e9
}
med <- function(x) if (all(is.na(x))) NA else stats::median(x, na.rm = TRUE)
fmt <- function(x, digits = 1) ifelse(is.na(x), "–", formatC(x, format = "f", digits = digits))
# A method's name in a table cell, where "|" would end the cell.
cell <- function(x) gsub("|", "\\|", x, fixed = TRUE)
loads <- function(l) paste(strsplit(l, " ")[[1]][1:3], collapse = " ")

lines <- c(
  "# The files benchmark", "",
  sprintf("seqturn %s%s (`%s`), %s; %d rounds, every job once a round in a new order (seed %d).",
          if (is.na(commit)) "(not a git checkout)" else commit,
          if (dirty) " with uncommitted changes" else "", tree,
          format(started, "%Y-%m-%d %H:%M UTC", tz = "UTC"), rounds, seed),
  sprintf("Load average %s before the rounds and %s after; %d CPUs%s.", loads(load_before),
          loads(load_after), parallel::detectCores(),
          if (nzchar(cpus)) paste0(", every job on CPUs ", cpus) else ""),
  sprintf("seqtk %s, seqkit %s, pigz %s, ShortRead %s, Biostrings %s; %s.", seqtk_version,
          seqkit_version, pigz_version, version_of("ShortRead"), version_of("Biostrings"),
          R.version.string),
  "", "Files, from `bench/make-files.R`:", "",
  vapply(inputs, function(f) {
    sprintf("- `%s`: %.2f GB of content, %.2f GB gzipped", basename(f), content_gb(f),
            file.size(f) / 1e9)
  }, ""), "",
  "*seconds*: the median over the rounds of the call's own time for an R method (what a user waits",
  "in a session, without starting R or loading packages), of the process's for seqtk and seqkit.",
  "*ratio*: the median of each round's ratio to seqtk's time (turning), `seqtk | gzip -4`'s",
  "(turning gzip to gzip) or Biostrings' (reading) in that round; *seqturn ÷*: the median of each",
  "round's seqturn time (with 4 workers for gzip to gzip) over the method's, below 1 where",
  "seqturn was the faster. *process s*, *CPU s*: the process's wall and user + system seconds,",
  "medians, with those of its child processes (seqturn's workers) for CPU.",
  "*peak RSS*: the largest peak resident memory of the process in any round; with workers, of the",
  "largest of seqturn's processes. *output*: the turned file, unzipped, against `seqtk seq -r`",
  "(`-l 60` for FASTA) byte for byte, in the first round; a gzip file is checked by `gzip -t`.", "")
for (w in intersect(names(baseline), timings$workload)) {
  t <- timings[timings$workload == w, ]
  turns <- startsWith(w, "turn")
  input <- Filter(function(j) j$workload == w, jobs)[[1]]$input
  lines <- c(lines, sprintf("## %s: `%s`", w, basename(input)), "",
             paste0("| method | seconds | ratio | seqturn ÷ | process s | CPU s | peak RSS MB |",
                    if (turns) " output |"),
             paste0("|---|---:|---:|---:|---:|---:|---:|", if (turns) "---|"))
  for (m in unique(t$method[order(t$method != "seqturn", t$method)])) {
    tm <- t[t$method == m & t$ok, ]
    key <- paste(w, m)
    verdict <- if (!is.null(verdicts[[key]])) verdicts[[key]]
      else if (m == "seqtk") "(the reference)" else "–"
    row <- sprintf("| %s | %s | %s | %s | %s | %s | %s |", cell(m), fmt(med(tm$seconds)),
                   fmt(med(tm$ratio), 2), fmt(med(tm$seqturn_over), 2),
                   fmt(med(tm$process)), fmt(med(tm$cpu)),
                   if (nrow(tm)) sprintf("%.0f", max(tm$rss_mb)) else "–")
    lines <- c(lines, if (turns) paste(row, verdict, "|") else row)
  }
  lines <- c(lines, "")
}
lines <- c(lines, "## Records read, against Biostrings", "",
           sprintf("`read_fastq()` on `%s` and `read_fasta()` on `%s`: %s.",
                   basename(files[["reads"]]),
                   basename(files[["genome"]]), paste(reader_check, collapse = "; ")), "")
for (p in profiles) {
  lines <- c(lines, sprintf("## Where the time goes: `%s()` on `%s` under Rprof", p[[1]],
                            basename(p[[2]])), "",
             "A function's *total* counts the arguments it forces: `writeBin(f(x), con)` counts",
             "the time of `f(x)` as writeBin's. *self* is the time in the function's own code.", "",
             p[[3]], "")
}
lines <- c(lines, "## Every run", "",
           "| round | workload | method | seconds | process s | CPU s | peak RSS MB |",
           "|---:|---|---|---:|---:|---:|---:|",
           sprintf("| %d | %s | %s | %s | %s | %s | %.0f |", timings$round, timings$workload,
                   cell(timings$method), fmt(timings$seconds), fmt(timings$process),
                   fmt(timings$cpu), timings$rss_mb), "",
           sprintf("The run took %.0f minutes.", as.numeric(Sys.time() - started, units = "mins")))
result <- file.path(out_dir, if (publish) "files-results.md" else "results.md")
writeLines(lines, result)
say("wrote %s", result)
