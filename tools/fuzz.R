# Fuzzes the routine against the plain-R reference of the test suite.
#   Rscript tools/fuzz.R --seconds 60   run for a minute from a fresh seed
#   Rscript tools/fuzz.R --seed 123     replay one case
# Each case is fully determined by its seed; a failing seed is printed with
# the command that replays it.
args <- commandArgs(trailingOnly = TRUE)
option <- function(name, default) {
  at <- match(name, args)
  if (is.na(at)) default else as.numeric(args[at + 1L])
}
seconds <- option("--seconds", as.numeric(Sys.getenv("FUZZ_SECONDS", "60")))
replay <- option("--seed", NA)

suppressPackageStartupMessages(library(seqturn))
source("tests/oracle/reference.R")

if (!is.na(replay)) {
  case <- fuzz_case(replay)
  ok <- fuzz_check(replay)
  cat(sprintf("seed %d: %s (%d strings, type %s)\n", replay, if (ok) "agrees" else "DIFFERS",
              length(case$x), deparse(case$type)))
  quit(status = !ok)
}

first <- as.integer(Sys.time()) %% 1000000L * 1000L
deadline <- Sys.time() + seconds
seed <- first
failures <- integer(0)
while (Sys.time() < deadline) {
  if (!fuzz_check(seed)) {
    failures <- c(failures, seed)
    cat("FAIL:", fuzz_repro(seed), "\n")
  }
  seed <- seed + 1L
}
cat(sprintf("fuzz: %d cases (seeds %d-%d) in %g s, %d failed\n",
            seed - first, first, seed - 1L, seconds, length(failures)))
quit(status = length(failures) > 0)
