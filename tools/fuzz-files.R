# Fuzzes the FASTA and FASTQ readers and turners against the strict plain-R
# reader of the test suite, on mutated valid files read at several block
# sizes.
#   Rscript tools/fuzz-files.R --seconds 60            run for a minute
#   Rscript tools/fuzz-files.R --seed 123 --format FASTQ   replay one case
# Each case is fully determined by its seed and format; a failing one is
# printed with the command that replays it.
args <- commandArgs(trailingOnly = TRUE)
option <- function(name, default) {
  at <- match(name, args)
  if (is.na(at)) default else args[at + 1L]
}
seconds <- as.numeric(option("--seconds", Sys.getenv("FUZZ_SECONDS", "60")))
replay <- as.numeric(option("--seed", NA))
formats <- if (is.na(replay)) c("FASTQ", "FASTA") else option("--format", "FASTQ")
blocks <- c(1L, 3L, 7L, 64L, 2^20)

suppressPackageStartupMessages(library(seqturn))
source("tests/oracle/reference.R")
for (helper in c("helper-files.R", "helper-strict.R")) source(file.path("tests/testthat", helper))

check <- function(seed, format) {
  problem <- strict_disagreement(fuzz_file_case(seed, format), blocks, turn = TRUE)
  if (!is.null(problem)) cat("FAIL:", fuzz_file_repro(seed, format), problem, "\n")
  is.null(problem)
}

if (!is.na(replay)) quit(status = !check(replay, formats))

first <- as.integer(Sys.time()) %% 1000000L * 1000L
deadline <- Sys.time() + seconds
seed <- first
failed <- 0L
while (Sys.time() < deadline) {
  for (format in formats) failed <- failed + !check(seed, format)
  seed <- seed + 1L
}
cat(sprintf("fuzz-files: %d cases of each format (seeds %d-%d) in %g s, %d failed\n",
            seed - first, first, seed - 1L, seconds, failed))
quit(status = failed > 0)
