# Which tests run where.

# SEQTURN_TESTS=build picks the build set, which .github/CONTRIBUTING.md
# ("Tests") defines: a test that starts with this is not in it.
skip_if_build_set <- function() {
  skip_if(identical(Sys.getenv("SEQTURN_TESTS"), "build"),
          "SEQTURN_TESTS=build runs only what a build can change")
}

# Under gctorture a collection runs at every allocation, which makes a call
# thousands of times slower, so these tests run only when asked for.
skip_unless_gctorture <- function() {
  skip_if_not(identical(Sys.getenv("SEQTURN_GCTORTURE"), "true"),
              "set SEQTURN_GCTORTURE=true to run under gctorture")
}

# Tests that send this R process SIGINT: not on CRAN, where the signal could
# reach the process running the check, and not on Windows, which has no
# SIGINT to send to a process.
skip_without_signals <- function() {
  skip_on_cran()
  skip_on_os("windows")
}

# Under valgrind (R -d valgrind) a figure of memory in use takes minutes to
# reach.
skip_under_valgrind <- function() {
  skip_if(grepl("valgrind", Sys.getenv("LD_PRELOAD"), fixed = TRUE), "under valgrind")
}
