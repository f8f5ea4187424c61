# Each job is a list of modes, called in that order on the same input. The
# first job's first call switches a worker away from the mode the parent
# left; the second starts in the parent's mode.
parallel_jobs <- list(c("DNA", "RNA"), c("RNA", "DNA"))

# Functions for the workers live in the base environment, so a socket worker
# receives each one alone, without the test's environment.
in_base <- function(f) `environment<-`(f, baseenv())
turn_in_worker <- in_base(function(modes, seqs) {
  lapply(modes, function(type) seqturn::seq_turn(seqs, type))
})
# Called by name, not as .libPaths itself: that closure would be sent with a
# copy of the state it sets.
use_lib_paths <- in_base(function(paths) invisible(.libPaths(paths)))

# Input with repeats enough for the repeat table to switch on.
parallel_input <- function() {
  set.seed(23)
  x <- random_sequences(60)
  c(x, rep(x[1:20], 40))
}

expect_worker_results <- function(results, x) {
  expect_length(results, length(parallel_jobs))
  for (i in seq_along(parallel_jobs)) {
    # mclapply() returns a failed job's error in place of its result.
    if (inherits(results[[i]], "try-error")) fail(paste("job", i, "failed:", results[[i]]))
    for (j in seq_along(parallel_jobs[[i]])) {
      expect_same_bytes(results[[i]][[j]], reference_turn(x, parallel_jobs[[i]][[j]]))
    }
  }
}

test_that("forked workers give the parent's bytes in both modes", {
  skip_on_os("windows")
  x <- parallel_input()
  # The engine's table is process state, so each child, forked for its own
  # job, starts with the RNA table of the parent's last call.
  expect_same_bytes(seq_turn(x, "RNA"), reference_turn(x, "RNA"))
  results <- parallel::mclapply(parallel_jobs, turn_in_worker, seqs = x, mc.cores = 2L,
                                mc.preschedule = FALSE)
  expect_worker_results(results, x)
})

test_that("socket workers give the parent's bytes in both modes", {
  x <- parallel_input()
  cl <- parallel::makePSOCKcluster(2L)
  on.exit(parallel::stopCluster(cl), add = TRUE)
  # A worker is a new R session: it finds seqturn where this one found it.
  parallel::clusterCall(cl, use_lib_paths, .libPaths())
  results <- parallel::clusterApply(cl, parallel_jobs, turn_in_worker, seqs = x)
  expect_worker_results(results, x)
})
