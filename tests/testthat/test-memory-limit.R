# A call at R's memory limit: what it holds must be given back whatever
# fails after its work is done, in the clean-up of the generated wrapper
# (which saves R's seed) or while the result is handed to Rcpp.

# fixtures/<file> built with R CMD SHLIB in `dir`; the test skips when it
# does not build.
fixture_shlib <- function(file, dir) {
  file.copy(test_path("fixtures", file), dir)
  old <- setwd(dir)
  on.exit(setwd(old))
  built <- system2(file.path(R.home("bin"), "R"), c("CMD", "SHLIB", file), stdout = TRUE, stderr = TRUE)
  shlib <- file.path(dir, paste0(tools::file_path_sans_ext(file), .Platform$dynlib.ext))
  skip_if_not(file.exists(shlib), paste(c(file, "did not build:", built), collapse = "\n"))
  shlib
}

test_that("a memory error in the wrapper's clean-up leaves nothing held", {
  skip_on_cran()
  # With `room` bytes left for the call and `free` more, saving R's
  # random-number seed on the way out fails: after the result vector itself
  # has failed (no room), or after the call has made it (room for it).
  fill_then_call <- function(free, call, room = 0) {
    x <- rep("ACGT", 5e6)
    g <- gc(full = TRUE)
    limit <- g[2, 4] + 1 + room / 2^20
    mem.maxVSize(limit)
    on.exit(mem.maxVSize(Inf))
    # The largest raw vector that fits, found by bisection.
    lo <- 0
    hi <- (limit - g[2, 2] + 1) * 2^20
    while (hi - lo > 8) {
      m <- floor((lo + hi) / 16) * 8
      if (is.null(tryCatch({ raw(m); NULL }, error = function(e) 1))) lo <- m else hi <- m
    }
    ballast <- raw(lo - room - free)
    # A constant, so that the handler needs no memory either.
    outcome <- tryCatch(call(x), error = function(e) "error")
    rm(ballast)
    outcome
  }
  # The same steps once without a call, so that what R itself keeps of them
  # is in the figure taken before.
  fill_then_call(1000, function(x) "none")
  seq_turn("GATTACA")
  result_bytes <- 5e6 * 8 + 48
  cases <- list(
    list(free = 1000, room = 0, outcome = "error"),
    list(free = 2000, room = 0, outcome = "error"),
    list(free = 4000, room = 0, outcome = "error"),
    list(free = 1000, room = result_bytes, outcome = "returned"),
    list(free = 2000, room = result_bytes, outcome = "returned"),
    list(free = 4000, room = result_bytes, outcome = "returned")
  )
  for (case in cases) {
    what <- sprintf("%d bytes left %s the result", case$free, if (case$room) "after" else "without")
    before <- mb_in_use()
    outcome <- fill_then_call(case$free, function(x) { seq_turn(x); "returned" }, case$room)
    held <- mb_in_use() - before
    expect_identical(outcome, case$outcome, info = what)
    expect_lt(held, 2, label = paste("MB held with", what, "before any further call"))
    expect_identical(seq_turn(c("AAC", NA)), c("GTT", NA))
  }
})

test_that("a fault while the result is handed over gives the native memory back", {
  skip_on_cran()
  skip_on_os(c("windows", "mac", "solaris"))
  skip_if_not(file.exists("/proc/self/status"), "needs /proc")
  skip_if(nzchar(Sys.getenv("LD_PRELOAD")), "not under a preloaded memory checker")
  skip_if(utils::packageVersion("Rcpp") < "1.0.7", "Rcpp before 1.0.7 preserves without a registered routine")
  # A child R whose Rcpp preservation of the call's result fails: with an R
  # error as the memory limit gives, or with an interrupt. It turns one
  # string of size_mb, which needs as large a buffer, or a vector of repeats,
  # which needs the table of repeats, five times, and reports its resident
  # size after each.
  size_mb <- 32
  dir <- tempfile("fault")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  shlib <- fixture_shlib("preserve_fault.c", dir)
  script <- file.path(dir, "child.R")
  writeLines(c(
    sprintf(".libPaths(%s)", deparse1(.libPaths())),
    "loadNamespace('Rcpp')",
    sprintf("dyn.load(%s)", deparse1(shlib)),
    "invisible(.Call('preserve_fault_install'))",
    "library(seqturn)",
    "rss_mb <- function() {",
    "  line <- grep('^VmRSS:', readLines('/proc/self/status'), value = TRUE)",
    "  as.numeric(gsub('[^0-9]', '', line)) / 1024",
    "}",
    sprintf("x <- if (commandArgs(TRUE)[2] == 'long') strrep('AACG', %d * 2^18) else", size_mb),
    "  rep(c('AACGT', 'GTT'), 1e6)",
    "invisible(.Call('preserve_fault_arm', x, commandArgs(TRUE)[1] == 'interrupt'))",
    "for (i in 1:5) {",
    "  out <- tryCatch({ seq_turn(x); 'returned' }, error = function(e) 'error',",
    "                  interrupt = function(e) 'interrupt')",
    "  invisible(gc())",
    "  cat('call', out, rss_mb(), '\\n')",
    "}"
  ), script)
  rscript <- file.path(R.home("bin"), "Rscript")
  for (fault in c("error", "interrupt")) for (shape in c("long", "repeated")) {
    out <- system2(rscript, c("--vanilla", shQuote(script), fault, shape), stdout = TRUE, stderr = TRUE)
    calls <- strsplit(grep("^call ", out, value = TRUE), " ")
    expect_length(calls, 5)
    skip_if(length(calls) != 5, paste(out, collapse = "\n"))
    expect_identical(vapply(calls, `[`, "", 2), rep(fault, 5), info = fault)
    rss <- as.numeric(vapply(calls, `[`, "", 3))
    # The first call leaves R's heap and the allocator at their working size;
    # an emulator's own memory can grow by a few MB more. Each fault would
    # keep 32 MB on the long string and 3 MB on the repeats.
    expect_lt(max(rss[3:5]) - rss[2], if (shape == "long") 8 else 4,
              label = paste("MB of resident size gained over three more", fault, "faults on", shape))
  }
})

test_that("saving R's seed at the memory limit leaves nothing held and no exception in flight", {
  skip_on_cran()
  skip_under_valgrind()
  # A child R, whose heap is small and steady, fills its vector heap to a
  # few KB under its limit and calls seq_turn() there, 3 times in each case.
  # Two kinds of case:
  # - 1,000 strings (an 8 KB result) with 1.5 to 7.5 KB left: the call
  #   itself fails for lack of memory.
  # - 10,000 strings (an 80 KB result) with from 1 KB less than the result
  #   to 3.5 KB more, in steps of 0.5 KB: finer than R's seed (2.5 KB), so
  #   whatever R itself takes, in some case the result fits and the seed's
  #   save does not.
  # Either way nothing may stay held: without the spare for the seed, a
  # failure would keep its result or leave a C++ exception in flight.
  # Results under 64 KB get no spare (bench/README.md gives why), so the
  # second kind is not tried on them.
  dir <- tempfile("limit")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  shlib <- fixture_shlib("exceptions_in_flight.cpp", dir)
  rounds <- 3
  result <- function(n) 8 * n + 48
  free <- list(`1000` = seq(1500, 7500, by = 1000),
               `10000` = c(1500, 4000, result(10000) + seq(-1000, 3500, by = 500)))
  cases <- c(unlist(lapply(names(free), function(n) paste0(n, ":", free[[n]]))),
             paste0("1000:", result(1000) + 20000))
  out <- system2(file.path(R.home("bin"), "Rscript"),
                 c("--vanilla", shQuote(test_path("fixtures", "at_memory_limit.R")),
                   shQuote(paste(.libPaths(), collapse = .Platform$path.sep)), shQuote(shlib),
                   rounds, cases),
                 stdout = TRUE, stderr = TRUE)
  lines <- strsplit(trimws(grep("^case ", out, value = TRUE)), " ")
  expect_length(lines, length(cases))
  skip_if(length(lines) != length(cases), paste(out, collapse = "\n"))
  figures <- t(vapply(lines, function(x) as.numeric(x[-1]), numeric(6)))
  colnames(figures) <- c("strings", "free", "reached", "returned", "held", "in_flight")
  # A heap this full is not the same on every R: a case whose ballast never
  # fitted shows nothing, and most must show something.
  reached <- figures[, "reached"] > 0
  expect_gte(sum(reached), length(cases) / 2)
  for (i in which(reached)) {
    what <- sprintf("%d calls on %d strings with %d bytes left", figures[[i, "reached"]],
                    figures[[i, "strings"]], figures[[i, "free"]])
    expect_identical(figures[[i, "in_flight"]], 0, label = paste("exceptions left in flight by", what))
    expect_lt(figures[[i, "held"]], 4096, label = paste("bytes held after", what))
  }
  expect_identical(figures[[nrow(figures), "returned"]], rounds)
})
