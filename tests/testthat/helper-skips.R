# Which tests run where.

# Under gctorture a collection runs at every allocation, which makes a call
# thousands of times slower, so these tests run only when asked for
# (make check asks).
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

# Under emulation (make arm64 and make x86-cpus set SEQTURN_EMULATED), as
# under valgrind, the time limit is seen well after the call's own checks.
skip_if_emulated <- function() {
  skip_if(identical(Sys.getenv("SEQTURN_EMULATED"), "true"), "under emulation")
}

# Under valgrind (R -d valgrind) a call's time goes mostly to its
# allocations, outside the loop that checks for interrupts and time limits,
# and a figure of memory in use takes minutes to reach.
skip_under_valgrind <- function() {
  skip_if(grepl("valgrind", Sys.getenv("LD_PRELOAD"), fixed = TRUE), "under valgrind")
}
