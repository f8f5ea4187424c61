# A call must hold nothing once it is over, whether it finished or R
# stopped it halfway (at its memory limit, a time limit or an interrupt):
# not the input, the result or the native buffers, and it must leave the
# next call right. R code that runs during a call (an interrupt handler)
# must not change what the call returns.

# Runs `code` with about `room_mb` of vector memory left under R's limit,
# and returns the error it raises (or NULL). R ignores a limit below its
# current heap size, so the limit goes just above that and a ballast fills
# the heap up to `room_mb` below it.
with_vector_room <- function(room_mb, code) {
  g <- gc(full = TRUE)
  limit <- g["Vcells", 4] + 1
  on.exit(mem.maxVSize(Inf))
  mem.maxVSize(limit)
  ballast <- raw(max(0, limit - g["Vcells", 2] - room_mb) * 2^20)
  tryCatch({
    force(code)
    NULL
  }, error = identity)
}

# Distinct reads, `stem` followed by the read's number in 8 digits, and
# their reverse complement made another way: the number with its digits in
# reverse order, by arithmetic, then the stem turned by the reference.
# Cheap for millions of reads.
numbered_reads <- function(n, stem, type = "DNA") {
  i <- seq_len(n)
  reversed <- Reduce(`+`, lapply(0:7, function(k) i %/% 10^k %% 10 * 10^(7 - k)))
  list(x = sprintf("%s%08d", stem, i),
       turned = sprintf("%08d%s", reversed, reference_turn(stem, type)))
}

# Distinct 10-kb reads.
distinct_reads <- function(n) numbered_reads(n, strrep("ACGT", 2500))$x

# Whether seq_turn() or the routine's own wrapper is on the stack of the
# caller: in a condition handler, whether the condition came from inside a
# call.
engine_on_stack <- function() {
  engine <- list(seqturn::seq_turn, seqturn:::seq_turn_impl)
  any(vapply(seq_len(sys.nframe()), function(i) {
    f <- sys.function(i)
    any(vapply(engine, identical, NA, f))
  }, NA))
}

# Makes an interrupt pending, then evaluates `code` with `handler` as its
# calling handler. Returns the value of `code` and whether the handler ran
# inside a call. Under emulation (qemu-user) the signal can land late,
# after the code: the handler stays in place until it has run, so that a
# late interrupt never reaches the test runner.
under_interrupt <- function(code, handler) {
  ran <- FALSE
  inside <- FALSE
  value <- withCallingHandlers({
    tools::pskill(Sys.getpid(), tools::SIGINT)
    value <- code
    deadline <- Sys.time() + 5
    while (!ran && Sys.time() < deadline) Sys.sleep(0.01)
    value
  }, interrupt = function(c) {
    ran <<- TRUE
    inside <<- engine_on_stack()
    handler(c)
  })
  list(value = value, inside = inside)
}

late_interrupt <- "the interrupt landed after the call (a late signal, as under qemu-user)"

# `n` copies of one 1 MB string. structure() on a vector of 64 or more
# elements makes R's ALTREP wrapper, whose strings the engine never reuses
# (see its repeat cache), so every copy is turned anew: n MB of work held in
# 1 MB. The string is its own reverse complement, so the result is made of
# the input's string and the call makes no other.
copies_of_long_string <- function(n) {
  stopifnot(n >= 64)
  structure(rep(strrep("ACGT", 2^18), n), copies = n)
}

# Calls on ever more copies, each under `stop_during()`, which arranges for R
# to stop the call soon after it starts and returns how the attempt ended
# (`outcome`), whether the stop came while the engine was on the stack
# (`inside`) and how long after the stop was due the attempt ended (`late`).
# A call that ends before its stop is due tells nothing, so the next one is
# twice as long, until a stop lands inside a call. An engine that never looks
# for a stop runs on to its end, so an attempt that ended `grace` seconds
# after its stop was due, the stop not seen inside, is returned as it is and
# fails the test; only a machine on which no call got that far in a minute
# of tries skips.
stop_long_call <- function(stop_during, grace = 3) {
  give_up <- Sys.time() + 60
  n <- 64
  repeat {
    x <- copies_of_long_string(n)
    got <- stop_during(function() turn_impl(x, "DNA"))
    rm(x)
    if (got$inside || (!is.na(got$late) && got$late > grace)) return(got)
    if (Sys.time() > give_up) {
      skip(sprintf("no stop landed inside a call in a minute of calls up to %d MB", n))
    }
    n <- 2 * n
  }
}

# The call under an elapsed time limit of `limit` seconds. The limit is
# R's own error, raised at the routine's interrupt check as it would be in R
# code.
under_time_limit <- function(call, limit = 0.1) {
  inside <- FALSE
  due <- Sys.time() + limit
  outcome <- local({
    on.exit(setTimeLimit(elapsed = Inf))
    setTimeLimit(elapsed = limit, transient = TRUE)
    tryCatch(withCallingHandlers({
      call()
      "finished"
    }, error = function(e) inside <<- engine_on_stack()),
    error = conditionMessage)
  })
  list(outcome = outcome, inside = inside, late = as.double(Sys.time() - due, units = "secs"))
}

# The call under a time limit that is over before the call begins, so that
# the call stops at one of its first interrupt checks, however loaded the
# machine. R looks at the clock for a limit only at every fifth check, and
# at most every 50 ms (R 4.2), so the limit of a microsecond is followed by
# a sleep of 60 ms, which does not look, and the call must make five checks
# or more. The byte compiler is off meanwhile: compiling a function on its
# first calls, it would take the limit's error for a failure to compile
# and go on without the limit. Returns where the attempt ended: "inside" the
# call, "finished" when the call ran to its end, or "before" it when one of
# R's own checks (every thousand or so evaluations) fell between the sleep
# and the call.
stop_at_first_check <- function(call) {
  where <- "before"
  jit <- compiler::enableJIT(0)
  on.exit(compiler::enableJIT(jit))
  local({
    on.exit(setTimeLimit(elapsed = Inf))
    tryCatch(withCallingHandlers({
      setTimeLimit(elapsed = 1e-6, transient = TRUE)
      Sys.sleep(0.06)
      where <<- "started"
      call()
      where <<- "finished"
    }, error = function(e) if (where == "started" && engine_on_stack()) where <<- "inside"),
    error = function(e) NULL)
  })
  if (where == "started") "before" else where
}

# The call with a SIGINT sent by another process `after` seconds from its
# start. The signal is due when that process sends it, which it notes in a
# file first. A signal that comes after the call is waited for, so that it
# lands here and not in the test runner.
under_signal <- function(call, after = 0.1) {
  sent <- tempfile()
  on.exit(unlink(sent))
  inside <- FALSE
  system(sprintf("sleep %.2f && : > %s && kill -INT %d", after, shQuote(sent), Sys.getpid()),
         wait = FALSE)
  outcome <- tryCatch(withCallingHandlers({
    call()
    Sys.sleep(60)
    "no signal"
  }, interrupt = function(c) inside <<- engine_on_stack()),
  interrupt = function(c) "interrupted")
  ended <- Sys.time()
  if (!file.exists(sent)) skip("the process meant to send SIGINT did not")
  list(outcome = outcome, inside = inside,
       late = as.double(ended - file.mtime(sent), units = "secs"))
}

# What the test says of an attempt that was not stopped inside the call.
ran_on <- function(got) {
  sprintf("stopped inside the call (it ran on %.1f s after the stop was due, to \"%s\")",
          got$late, got$outcome)
}

test_that("a finished call holds nothing once its input and result are dropped", {
  skip_if_build_set()
  skip_on_cran() # a few seconds and 60 MB
  skip_under_valgrind()
  # As user code is written: the input is made in the caller's function,
  # turned, and both go when it returns. The figure is taken before any
  # further call, which could replace what the last one kept.
  turn_and_drop <- function(n, stem) {
    reads <- numbered_reads(n, stem)
    out <- seq_turn(reads$x)
    identical(out, reads$turned)
  }
  shapes <- list(long_reads = list(n = 2e3, stem = strrep("ACGT", 2500)),
                 short_reads = list(n = 2e5, stem = "AAC"))
  for (name in names(shapes)) {
    shape <- shapes[[name]]
    # R's table of strings grows for a large set and stays grown: a set
    # twice as large, made first, grows it before the figure is taken.
    invisible(numbered_reads(2 * shape$n, shape$stem))
    seq_turn("GATTACA")
    before <- mb_in_use()
    expect_true(turn_and_drop(shape$n, shape$stem), label = paste("the result of", name))
    expect_lt(mb_in_use() - before, 2, label = paste("MB held after", name, "before any further call"))
  }
})

test_that("a call stopped by R's memory limit leaves no memory held", {
  set.seed(31)
  cases <- list(
    # the limit is reached while result strings are made...
    distinct = function() distinct_reads(3000),
    # ...while results of repeated strings are being reused (the repeats
    # in front switch reuse on)...
    repeated = function() c(rep(distinct_reads(50), 40), sample(rep(distinct_reads(3000), 10))),
    # ...and at the result vector itself
    result_vector = function() rep("ACGT", 5e6)
  )
  turn_impl("GATTACA", "RNA") # anything a first call sets up is there before
  # The failing calls switch the mode, so the next calls show that the
  # table and the mode it was built for still agree.
  failing_mode <- c(distinct = "DNA", repeated = "RNA", result_vector = "DNA")
  for (name in names(cases)) {
    before <- mb_in_use()
    x <- cases[[name]]()
    err <- with_vector_room(10, turn_impl(x, failing_mode[[name]]))
    expect_s3_class(err, "error")
    expect_match(conditionMessage(err), "memory", info = name)
    expect_false(inherits(err, "C++Error"), info = name)
    rm(x)
    expect_lt(mb_in_use() - before, 2, label = paste("MB still held after", name))
    y <- rep(c("AAC", "GT", NA, ""), 500)
    for (type in c("RNA", "DNA", "RNA")) {
      expect_identical(turn_impl(y, type), reference_turn(y, type), info = name)
    }
  }
})

test_that("a stopped call holds nothing of its caller once it returns", {
  # As user code is written: the input lives in the caller's frame, and the
  # caller's handler is a closure of that frame, so anything that keeps the
  # error's way out (its handler) keeps the input too.
  attempt <- function(make, type) {
    x <- make()
    outcome <- "returned"
    with_vector_room(10, tryCatch(seq_turn(x, type),
                                  error = function(e) outcome <<- conditionMessage(e)))
    outcome
  }
  cases <- list(
    distinct = function() distinct_reads(3000),
    repeated = function() c(rep(distinct_reads(50), 40), rep(distinct_reads(3000), 10)),
    result_vector = function() rep("ACGT", 5e6)
  )
  seq_turn("GATTACA", "RNA")
  for (name in names(cases)) {
    before <- mb_in_use()
    outcome <- attempt(cases[[name]], if (name == "repeated") "RNA" else "DNA")
    held <- mb_in_use() - before
    expect_match(outcome, "memory", info = name)
    expect_lt(held, 2, label = paste("MB held after", name, "before any further call"))
    y <- c("AAC", "GT", NA, "")
    expect_identical(seq_turn(y, "RNA"), reference_turn(y, "RNA"), info = name)
  }
})

test_that("a stopped call whose seed save fails too holds nothing of its caller", {
  # The generated wrapper saves R's seed on its way out of a call R stopped;
  # when that save fails as well, its error jumps past the rest of the
  # wrapper, so the call must have let go of the stop's way out by then: it
  # holds the caller's handler, a closure of the frame that holds the input.
  # Here the save fails because the binding of .Random.seed is locked. Each
  # case makes its own strings, which a case before cannot be holding.
  attempt <- function(make) {
    x <- make()
    outcome <- "returned"
    with_vector_room(10, tryCatch(seq_turn(x),
                                  error = function(e) outcome <<- conditionMessage(e)))
    outcome
  }
  cases <- list(
    # stopped while result strings are made...
    strings = function() numbered_reads(3000, strrep("GATC", 2500))$x,
    # ...and at the result vector
    result_vector = function() rep("ACGT", 5e6)
  )
  seq_turn("GATTACA")
  set.seed(7)
  for (name in names(cases)) {
    before <- mb_in_use()
    lockBinding(".Random.seed", globalenv())
    outcome <- tryCatch(attempt(cases[[name]]),
                        finally = unlockBinding(".Random.seed", globalenv()))
    held <- mb_in_use() - before
    expect_identical(outcome, "cannot change value of locked binding for '.Random.seed'",
                     info = name)
    expect_lt(held, 2, label = paste("MB held after", name, "before any further call"))
    expect_identical(seq_turn(c("AAC", NA)), c("GTT", NA), info = name)
  }
})

test_that("a call goes on to the whole result when an interrupt handler resumes", {
  skip_if_build_set()
  skip_without_signals()
  # The interrupt is pending as the call starts, so it arrives during the
  # call: at the call's own check, or when a collection ends inside it.
  resumed <- function(reads, type) {
    handled <- 0L
    got <- under_interrupt(seq_turn(reads$x, type), function(c) {
      handled <<- handled + 1L
      invokeRestart("resume")
    })
    c(got, list(want = reads$turned, handled = handled))
  }
  reads <- list(DNA = numbered_reads(2e6, "AAC", "DNA"), RNA = numbered_reads(2e6, "AAC", "RNA"))
  for (trial in 1:5) {
    type <- c("DNA", "RNA")[trial %% 2 + 1]
    got <- resumed(reads[[type]], type)
    if (!got$inside) skip(late_interrupt)
    expect_identical(got$handled, 1L, info = trial)
    expect_identical(got$value, got$want, info = trial)
  }
})

test_that("a call made during a call leaves the outer call's result right", {
  skip_if_build_set()
  skip_without_signals()
  # An interrupt handler that calls seq_turn() in the other mode, and so
  # rebuilds the table, then resumes the outer call.
  nested <- function(n, outer, inner) {
    reads <- numbered_reads(n, "AAC", outer)
    inner_result <- NULL
    # A collection soon after the call starts, where R runs the handler.
    g <- gc()
    junk <- raw(max(0, g[2, 4] - g[2, 2] - 8) * 2^20)
    rm(junk)
    got <- under_interrupt(seq_turn(reads$x, outer), function(c) {
      inner_result <<- seq_turn(c("AAC", "GTA"), inner)
      invokeRestart("resume")
    })
    c(got, list(inner = inner_result, want = reads$turned))
  }
  for (outer in c("DNA", "RNA")) {
    inner <- setdiff(c("DNA", "RNA"), outer)
    got <- nested(2e6, outer, inner)
    if (!got$inside) skip(late_interrupt)
    expect_identical(got$inner, reference_turn(c("AAC", "GTA"), inner), info = outer)
    expect_identical(got$value, got$want, info = outer)
    # The next call in the outer mode, after the inner one rebuilt the
    # table for its own, is right too.
    expect_identical(seq_turn("AAC", outer), reference_turn("AAC", outer))
  }
})

test_that("a call that fails during a call leaves the outer call right", {
  skip_if_build_set()
  skip_without_signals()
  # The inner call is stopped by the memory limit and gives back what it
  # held, and the outer one goes on. Nothing the outer call still uses may
  # have been given up with it: after a collection, new cells would take its
  # place, and the outer call would write into them.
  failing_inside <- function(n) {
    reads <- numbered_reads(n, "AAC")
    inner <- NULL
    cells <- NULL
    got <- under_interrupt(seq_turn(reads$x), function(c) {
      big <- distinct_reads(3000)
      inner <<- with_vector_room(10, seq_turn(big, "RNA"))
      rm(big)
      gc()
      cells <<- as.pairlist(as.list(seq_len(4e6)))
      invokeRestart("resume")
    })
    c(got, list(want = reads$turned, inner = inner, cells = cells))
  }
  got <- failing_inside(2e6)
  if (!got$inside) skip(late_interrupt)
  expect_s3_class(got$inner, "error")
  expect_identical(got$value, got$want)
  expect_identical(unlist(as.list(got$cells)), seq_len(4e6))
  expect_identical(seq_turn(c("AAC", NA), "RNA"), c("GUU", NA))
})

test_that("the random-number scope is closed after R stops a call", {
  skip_if_build_set()
  skip_on_cran() # compiles a function with Rcpp
  # A scope left open could leave R's random-number state out of step
  # between Rcpp functions and R's own generator.
  draw <- Rcpp::cppFunction("Rcpp::NumericVector draw(int n) { return Rcpp::runif(n); }")
  set.seed(42)
  expected <- stats::runif(6)
  x <- distinct_reads(3000)
  err <- with_vector_room(10, turn_impl(x, "DNA"))
  rm(x)
  expect_s3_class(err, "error")
  set.seed(42)
  expect_identical(c(draw(2), stats::runif(2), draw(2)), expected)
})

test_that("a call that cannot get its native memory fails and memory comes back", {
  skip_on_cran()
  skip_on_os(c("windows", "mac", "solaris"))
  skip_if_not(file.exists("/proc/self/status"), "needs /proc")
  # AddressSanitizer and valgrind, preloaded, reserve address space that a
  # limit would refuse.
  skip_if(nzchar(Sys.getenv("LD_PRELOAD")), "not under a preloaded memory checker")
  size_mb <- 256
  # The child makes one string of size_mb and reports its address space.
  # Asked to probe, it tries to take four times that. Asked to turn the
  # string, it first takes a ballast of the size given, then
  # reports the outcome of the call and whether twice size_mb can be had
  # once the string is dropped (the ballast stays).
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  writeLines(c(
    sprintf(".libPaths(%s)", deparse1(.libPaths())),
    "vm_mb <- function() {",
    "  line <- grep('^VmSize:', readLines('/proc/self/status'), value = TRUE)",
    "  as.numeric(gsub('[^0-9]', '', line)) / 1024",
    "}",
    "library(seqturn)",
    sprintf("x <- strrep('AACG', %d * 2^18)", size_mb),
    "invisible(gc())",
    "cat('vm', vm_mb(), '\\n')",
    "args <- commandArgs(TRUE)",
    sprintf("if (args[1] == 'probe') cat('probe', tryCatch({ raw(%d * 2^22); 'fits' }, error = function(e) 'refused'), '\\n')", size_mb),
    "if (args[1] == 'turn') {",
    "  ballast <- raw(as.numeric(args[2]) * 2^20)",
    "  out <- tryCatch({ seq_turn(x); 'turned' }, error = function(e) 'error')",
    "  cat('call', out, '\\n')",
    "  rm(x); invisible(gc())",
    sprintf("  big <- tryCatch({ raw(%d * 2^21); 'fits' }, error = function(e) 'refused')", size_mb),
    "  cat('afterwards', big, '\\n')",
    "}"
  ), script)
  rscript <- file.path(R.home("bin"), "Rscript")
  child <- function(limit_mb, ...) {
    limit <- if (is.na(limit_mb)) "unlimited" else format(round(limit_mb * 1024), scientific = FALSE)
    command <- paste("ulimit -v", limit, "&& exec", shQuote(rscript), "--vanilla",
                     shQuote(script), ...)
    out <- suppressWarnings(system2("sh", c("-c", shQuote(command)), stdout = TRUE, stderr = TRUE))
    fields <- strsplit(grep("^(vm|probe|call|afterwards) ", out, value = TRUE), " ")
    stats::setNames(lapply(fields, `[`, 2), vapply(fields, `[`, "", 1))
  }
  base <- child(NA, "measure")
  skip_if(is.null(base$vm), "the child R did not start")
  # Making the string takes twice its size for a moment, so the limit leaves
  # one and a half times its size free once it is made; the ballast then
  # sets what the call has.
  limit <- as.numeric(base$vm) + 1.5 * size_mb
  # Not everywhere does a child start under such a limit, nor is the limit
  # kept everywhere (qemu-user ignores it): four times the string must not fit.
  probe <- child(limit, "probe")
  skip_if(is.null(probe$vm), "a child under ulimit -v cannot start")
  skip_if(!identical(probe$probe, "refused"), "ulimit -v is not enforced here")

  # No room for the working copy: its allocation fails, and the child goes on.
  no_copy <- child(limit, "turn", size_mb)
  expect_identical(no_copy$call, "error")
  expect_false(is.null(no_copy$afterwards))

  # Room for the working copy but not for the result string: once the
  # string is dropped, the copy and the input must both have been given back
  # for twice the string's size to fit.
  no_result <- child(limit, "turn", 0)
  expect_identical(no_result$call, "error")
  expect_identical(no_result$afterwards, "fits")
})

test_that("an error quotes a long string by its start and its length", {
  # The value is made in the frame of the function that calls seq_turn(),
  # as in a user's code; quoting it whole, R's error would overflow the C
  # stack.
  turn_with_type <- function(unit, times, named = FALSE) {
    type <- strrep(unit, times)
    if (named) type <- c(mode = type)
    tryCatch(seq_turn("A", type), error = identity)
  }
  not <- "`type` must be \"DNA\" or \"RNA\", not "
  cases <- list(
    list("R", 1e7, FALSE, paste0("\"", strrep("R", 40), "...\" (10000000 characters).")),
    list("R", 1e7, TRUE, paste0("\"", strrep("R", 40), "...\" (10000000 characters).")),
    list("R", 40, FALSE, paste0("\"", strrep("R", 40), "\".")),
    list("R", 41, FALSE, paste0("\"", strrep("R", 40), "...\" (41 characters).")),
    # cut at a character, not inside one
    list("\u00e9", 1e6, FALSE, paste0("\"", strrep("\u00e9", 40), "...\" (1000000 characters).")),
    # not valid UTF-8: cut in bytes, shown escaped
    list("\xff", 1e6, FALSE, paste0("\"", strrep("\\xff", 40), "...\" (1000000 bytes)."))
  )
  # How the last two are shown depends on the locale's encoding.
  if (!l10n_info()[["UTF-8"]]) cases <- cases[1:4]
  for (case in cases) {
    err <- turn_with_type(case[[1]], case[[2]], case[[3]])
    expect_s3_class(err, "seqturn_error")
    expect_identical(conditionMessage(err), paste0(not, case[[4]]))
    expect_true(validUTF8(conditionMessage(err)))
  }
})

test_that("a long call stops at a time limit and R carries on", {
  skip_if_build_set()
  skip_on_cran()
  got <- stop_long_call(under_time_limit)
  expect_true(got$inside, label = ran_on(got))
  expect_identical(got$outcome, "reached elapsed time limit")
  y <- c("ACGTN", NA, "")
  expect_identical(turn_impl(y, "RNA"), reference_turn(y, "RNA"))
})

test_that("a call on repeated strings stops at a time limit", {
  # Every string but the first few is served by the repeat table; those
  # reuses must count toward the call's interrupt check too, or a call on
  # repeats never looks for a stop. 4 million strings make 7 checks.
  x <- rep("ACGTACGTACGTACGTACGT", 4e6)
  ends <- character()
  for (attempt in 1:20) {
    end <- stop_at_first_check(function() seq_turn(x))
    if (end %in% c("inside", "finished")) ends <- c(ends, end)
    if (length(ends) == 3 || end == "finished") break
  }
  if (!length(ends)) skip("the time limit stopped every attempt before the call")
  expect_identical(ends, rep("inside", length(ends)))
  expect_length(ends, 3)
  expect_identical(seq_turn(x[1:3]), rep("ACGTACGTACGTACGTACGT", 3))
})

test_that("a long call stops at a user interrupt and R carries on", {
  skip_if_build_set()
  skip_without_signals()
  got <- stop_long_call(under_signal)
  expect_true(got$inside, label = ran_on(got))
  expect_identical(got$outcome, "interrupted")
  expect_identical(turn_impl(c("GATTACA", NA), "DNA"), c("TGTAATC", NA))
})

test_that("a call on a raw vector stops once converted, and goes on when resumed", {
  skip_if_build_set()
  skip_without_signals()
  # 12 million bytes, converted to as many two-byte strings of four values,
  # which the repeat table serves after their first: each still counts
  # toward the interrupt check. The handler makes a call in the other mode
  # before it resumes.
  x <- rep(charToRaw("AACGTN"), 2e6)
  for (attempt in 1:10) {
    inner <- NULL
    handled <- 0L
    got <- under_interrupt(turn_impl(x, "DNA"), function(c) {
      handled <<- handled + 1L
      inner <<- turn_impl(charToRaw("AAC"), "RNA")
      invokeRestart("resume")
    })
    if (got$inside) break
  }
  expect_true(got$inside, label = "an interrupt seen inside the call in 10 attempts")
  expect_identical(handled, 1L)
  expect_identical(inner, c("14", "14", "34"))
  expect_identical(got$value, rep(reference_turn(c("41", "41", "43", "47", "54", "4e")), 2e6))
})
