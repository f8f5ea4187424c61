# Turning in worker processes: turn_fastq() and turn_fasta() hand each
# block's turning to a function `put(f, ...)`, whose call `f(...)` gives
# the bytes to write. With one worker they are made and written at once.
# With more, the calls are gathered into groups of about `group_bytes` of
# input, and each group is made, and for a gzip output compressed into a
# gzip member of its own, by one of a few forked worker processes, while
# this process reads on. The results are written here, in the order of
# the groups, so the output is that of one worker: for gzip, its content
# cut into members, which gzip readers read as one file.

# Bytes of input in a group, about two blocks. Each group is sent to a
# worker and its result sent back through a socket, which costs little
# beside the work even for one block; with small groups the workers start
# sooner, the last ones finish sooner after the reading ends, and each
# process holds less.
group_bytes <- 2^21

# Seconds a worker waits for its next group, and this process for a
# result: long, as parallel's own workers wait, since the reading may
# pause (a long record is spilled to disk) and a slow machine may take
# minutes over a group. An interrupt ends a wait at once.
wait_seconds <- 30 * 24 * 3600

# Forking is what the workers are made by; Windows has none.
can_fork <- function() .Platform$OS.type != "windows"

# The number of workers to use: `workers`, checked, or 1 where processes
# cannot be forked.
check_workers <- function(workers, call = sys.call(-1L)) {
  if (!is_whole(workers, 1)) {
    stop_from_caller("`workers` must be a whole number, 1 or more, not ",
                     describe_value(workers), ".", call = call)
  }
  if (can_fork()) as.integer(workers) else 1L
}

# Calls `scan(put)`, which reads the input and calls `put(f, ...)` for
# each piece of output in order, and writes each `f(...)` to `out`:
# here with one worker, in worker processes with more. Returns what `scan`
# returns. An error in a worker is raised here as it was raised there. An
# error of the reading, such as a malformed record, is found here ahead
# of the groups still in the workers, so before it is raised the groups
# before it are finished: an error in one of them comes first in the file,
# and is the error one worker would have met, so it is raised instead.
# The workers run without the caller's time limits, which this process
# keeps: it waits for a worker a second at a time, so a limit stops the
# call within a second of when it would stop one worker, with the same
# error.
with_workers <- function(out, workers, compress, scan) {
  if (workers < 2L) return(scan(function(f, ...) write_bytes(out, f(...))))
  pool <- new_pool(out, workers, compress)
  on.exit(stop_pool(pool))
  the$pool <- pool
  on.exit(the$pool <- NULL, add = TRUE)
  n <- withCallingHandlers(scan(function(f, ...) pool_put(pool, f, list(...))),
                           seqturn_error = function(e) raise_earlier(pool))
  finish_pool(pool)
  n
}

# The pool of the call under way, until its input claims an inflater.
the <- new.env(parent = emptyenv())

# The state of the workers of one call. `cons` are the sockets to the
# workers started so far and `jobs` their processes; group `i` (from 1)
# goes to worker (i - 1) %% `n` + 1, which has sent back the result of
# its last group before it is sent another, so the results come back in
# order. `items` are the calls gathered for the next group.
new_pool <- function(out, workers, compress) {
  pool <- new.env(parent = emptyenv())
  pool$out <- out
  pool$n <- workers
  pool$compress <- compress
  pool$gz <- isTRUE(out$gz) && isTRUE(out$members)
  pool$items <- list()
  pool$bytes <- 0
  pool$sent <- 0
  pool$done <- 0
  pool$cons <- list()
  pool$jobs <- list()
  pool$job_of <- integer(0)
  pool$busy <- FALSE
  pool
}

pool_put <- function(pool, f, args) {
  # A chunk's or batch's `text`, the string of its block, which one worker
  # gives the engine, is not sent: a worker turns the bytes, as it does
  # for a block that has none, which costs it what sending would cost here.
  for (i in seq_along(args)) if (is.list(args[[i]])) args[[i]]$text <- NULL
  pool$items[[length(pool$items) + 1L]] <- list(f, args)
  pool$bytes <- pool$bytes + payload_bytes(args)
  if (pool$bytes >= group_bytes) {
    pool$busy <- TRUE
    send_group(pool)
    pool$busy <- FALSE
  }
}

# The bytes of the vectors in `x`, a list of arguments, roughly: what
# sending them costs.
payload_bytes <- function(x) {
  if (is.list(x)) return(sum(vapply(x, payload_bytes, 0)))
  if (is.raw(x)) length(x) else if (is.atomic(x)) 8 * length(x) else 0
}

# Sends the gathered calls to the next worker, started when it is first
# needed, once it has given back its last result.
send_group <- function(pool) {
  items <- pool$items
  pool$items <- list()
  pool$bytes <- 0
  if (isTRUE(pool$stopped)) stop("the workers were stopped before a group was sent to them")
  k <- pool$sent %% pool$n + 1L
  if (k > length(pool$cons)) start_worker(pool, k)
  if (pool$sent - pool$done == pool$n) take_result(pool)
  send_to(pool, k, items)
  pool$sent <- pool$sent + 1
}

# Writes the result of the oldest group sent, or raises its error.
take_result <- function(pool) {
  got <- next_result(pool)
  if (inherits(got, "condition")) raise_from_worker(pool, got)
  for (w in got$warnings) warning(w)
  write_bytes(pool$out, got$value)
}

# The result of the oldest group sent.
next_result <- function(pool) {
  k <- pool$done %% pool$n + 1L
  got <- receive_message(pool$cons[[k]], wait = TRUE)
  if (is.null(got)) worker_lost(pool, k)
  pool$done <- pool$done + 1
  got[[1L]]
}

# Sends what is left and writes every result, then stops the workers.
# When no group was ever full, no worker was started: the last group is
# made here. A gzip output gets one member at least, the empty one when
# there are no records, as a gzip file must.
finish_pool <- function(pool) {
  pool$busy <- TRUE
  if (!pool$sent) {
    got <- run_group(pool$items, pool$gz, pool$compress, if (pool$gz) member_file(pool, 0L))
    for (w in got$warnings) warning(w)
    write_bytes(pool$out, got$value)
  } else {
    if (length(pool$items)) send_group(pool)
    while (pool$done < pool$sent) take_result(pool)
  }
  # All is written: a worker that has ended by now is no loss.
  for (con in pool$cons) suppressWarnings(try(send_message(con, NULL), silent = TRUE))
  stop_pool(pool, kill = FALSE)
}

# Called with an error of the reading, before it is raised: finishes the
# groups sent and gathered and raises the first error in them, if any.
# Nothing is written; the output is discarded with the error.
raise_earlier <- function(pool) {
  # A worker lost has stopped the pool before its error was raised.
  if (isTRUE(pool$stopped)) return(invisible())
  if (pool$busy || !pool$sent) {
    # Nothing was sent, so the groups are made here, in order, as one
    # worker makes them: the first error among them is raised.
    if (!pool$busy && length(pool$items)) {
      pool$busy <- TRUE
      for (item in pool$items) do.call(item[[1L]], item[[2L]])
    }
    return(invisible())
  }
  pool$busy <- TRUE
  got <- tryCatch({
    if (length(pool$items)) send_group(pool)
    first <- NULL
    while (is.null(first) && pool$done < pool$sent) {
      got <- next_result(pool)
      if (inherits(got, "condition")) first <- got
    }
    first
  }, error = function(e) NULL)
  if (!is.null(got)) raise_from_worker(pool, got)
}

# Raises, as this process's own, an error or interrupt a worker met.
raise_from_worker <- function(pool, cond) {
  stop_pool(pool)
  if (inherits(cond, "interrupt")) {
    tools::pskill(Sys.getpid(), tools::SIGINT)
    for (i in 1:200) Sys.sleep(0.01)
  }
  stop(cond)
}

# A worker that sent no result has stopped: killed, or out of memory.
worker_lost <- function(pool, k) {
  pid <- pool$jobs[[pool$job_of[[k]]]]$pid
  stop_pool(pool)
  stop_file(sprintf("worker process %d stopped before it sent its result back.", pid))
}

# Stops the workers and removes their files. `kill` FALSE: they have been
# told to stop, and end of themselves. Either way they are waited for, so
# that none is left running or unreaped.
stop_pool <- function(pool, kill = TRUE) {
  if (isTRUE(pool$stopped)) return(invisible())
  pool$stopped <- TRUE
  if (!is.null(pool$srv)) close(pool$srv)
  pool$srv <- NULL
  for (con in c(pool$cons, if (!is.null(pool$inflater)) list(pool$inflater$con))) {
    try(close(con), silent = TRUE)
  }
  pool$cons <- list()
  jobs <- pool$jobs
  if (length(jobs)) {
    pids <- vapply(jobs, `[[`, 0L, "pid")
    if (kill) {
      tools::pskill(pids, tools::SIGKILL)
      # A killed worker delivers no result, which mccollect() warns of.
      suppressWarnings(parallel::mccollect(jobs, wait = TRUE))
    } else {
      parallel::mccollect(jobs, wait = TRUE)
    }
    # mccollect() returns once a worker's pipe is closed, which can be a
    # moment before the process has gone and parallel has reaped it.
    deadline <- Sys.time() + 5
    while (any(tools::pskill(pids, 0L)) && Sys.time() < deadline) Sys.sleep(0.002)
  }
  pool$jobs <- list()
  pool$inflater <- NULL
  if (!is.null(pool$scratch)) unlink(pool$scratch, recursive = TRUE)
  invisible()
}

# Messages ------------------------------------------------------------------

# A message between this process and a worker is an R object, serialized,
# after its length in bytes.
send_message <- function(con, x) {
  bytes <- serialize(x, NULL, xdr = FALSE)
  writeBin(as.double(length(bytes)), con)
  writeBin(bytes, con)
}

# Sends worker `k` a message. Writing to the socket of a worker that has
# ended is an error or warning of R's; the worker is then lost.
send_to <- function(pool, k, x) {
  lost <- function(cond) {
    if (is.null(parallel::mccollect(pool$jobs[[pool$job_of[[k]]]], wait = FALSE, timeout = 1))) {
      stop(cond)
    }
    worker_lost(pool, k)
  }
  tryCatch(send_message(pool$cons[[k]], x), error = lost, warning = lost)
}

# The next message on `con`, in a list, or NULL when the other end has
# ended (readBin() then gives fewer bytes than asked for). With `wait`,
# the message is waited for a second at a time, so that this process's
# time limits are kept while a worker works.
receive_message <- function(con, wait = FALSE) {
  if (wait) while (!socketSelect(list(con), timeout = 1)) NULL
  len <- readBin(con, "double", 1L)
  if (!length(len)) return(NULL)
  bytes <- readBin(con, "raw", len)
  if (length(bytes) < len) return(NULL)
  list(unserialize(bytes))
}

# Where worker `k` (0: this process) writes its gzip members before it
# sends them: a folder of the call's own, removed with the workers.
member_file <- function(pool, k) {
  if (is.null(pool$scratch)) {
    pool$scratch <- tempfile("seqturn-workers-")
    dir.create(pool$scratch)
  }
  file.path(pool$scratch, paste0(k, ".gz"))
}

# Starting workers ------------------------------------------------------------

# Forks worker `k`, which turns groups.
start_worker <- function(pool, k) {
  pool$cons[[k]] <- fork_worker(pool, turn_groups,
                                list(pool$gz, pool$compress, member_file(pool, k)))
  pool$job_of[[k]] <- length(pool$jobs)
  if (k == pool$n) {
    close(pool$srv)
    pool$srv <- NULL
  }
}

# Forks a worker that calls `main(con, ...)` with `args`, where `con` is its
# socket to this process, and returns the socket. The worker connects back
# through the loopback and proves itself with a secret the fork shares, so
# that no other program on the machine that finds the port is taken for it.
fork_worker <- function(pool, main, args) {
  # Made here: a promise would be forced in the worker.
  force(args)
  if (is.null(pool$srv)) open_server(pool)
  # Each worker closes its copies of the sockets this process holds, so
  # that a worker sees the end of its own socket when this process ends.
  inherited <- c(list(pool$srv), pool$cons, if (!is.null(pool$inflater)) list(pool$inflater$con))
  job <- parallel::mcparallel(worker_main(pool$port, pool$secret, inherited, main, args),
                              mc.set.seed = FALSE, silent = TRUE)
  pool$jobs[[length(pool$jobs) + 1L]] <- job
  accept_worker(pool, job)
}

# Listens on a free port, found by trying ports from a place that differs
# from process to process; R's random numbers are not used, so the
# caller's stream is left as it was.
open_server <- function(pool) {
  start <- (Sys.getpid() * 7919 + as.numeric(Sys.time()) * 1000) %% 20000
  for (i in 0:99) {
    port <- as.integer(11000 + (start + i * 409) %% 20000)
    srv <- tryCatch(suppressWarnings(serverSocket(port)), error = function(e) NULL)
    if (!is.null(srv)) break
  }
  if (is.null(srv)) stop_file("no free port was found for the worker processes' sockets.")
  pool$srv <- srv
  pool$port <- port
  pool$secret <- new_secret()
}

# Sockets that send each write at once, where R can ask for it (R 4.1 and
# later): a message is a length, then its bytes, and waiting to join them
# would hold every message back.
no_delay <- function() {
  if ("options" %in% names(formals(socketConnection))) list(options = "no-delay") else list()
}

new_secret <- function() {
  if (file.exists("/dev/urandom")) {
    con <- file("/dev/urandom", "rb", raw = TRUE)
    on.exit(close(con))
    return(readBin(con, "raw", 32L))
  }
  charToRaw(format(c(Sys.getpid(), as.numeric(Sys.time()) * 1e6), digits = 17))
}

# The socket of the worker just forked, `job`. A connection that does not
# begin with the secret is closed and the next one waited for. The wait
# is a second at a time, so that a worker that ended before it connected
# is seen, and this process's time limits and interrupts are kept.
accept_worker <- function(pool, job) {
  for (i in 1:60) {
    if (!socketSelect(list(pool$srv), timeout = 1)) {
      ended <- parallel::mccollect(job, wait = FALSE, timeout = 0)
      if (!is.null(ended)) {
        stop_file(sprintf("worker process %d ended before it started: %s", job$pid,
                          trimws(paste(format(ended[[1L]]), collapse = " "))))
      }
      next
    }
    con <- do.call(socketAccept, c(list(pool$srv, blocking = TRUE, open = "a+b", timeout = 1),
                                   no_delay()))
    got <- readBin(con, "raw", length(pool$secret))
    if (identical(got, pool$secret)) {
      socketTimeout(con, wait_seconds)
      return(con)
    }
    close(con)
  }
  stop_file(sprintf("worker process %d did not connect to this process in a minute.", job$pid))
}

# The worker's side --------------------------------------------------------

worker_main <- function(port, secret, inherited, main, args) {
  setTimeLimit()
  for (con in inherited) close(con)
  con <- do.call(socketConnection, c(list("localhost", port, blocking = TRUE, open = "a+b",
                                          timeout = wait_seconds), no_delay()))
  on.exit(close(con))
  writeBin(secret, con)
  do.call(main, c(list(con), args))
}

# A worker's work: the groups sent, each sent back made, until NULL comes.
# An error or interrupt is sent back instead, and ends the worker.
turn_groups <- function(con, gz, compress, member) {
  repeat {
    got <- tryCatch({
      items <- receive_message(con)
      if (is.null(items) || is.null(items[[1L]])) NULL
      else run_group(items[[1L]], gz, compress, member)
    }, error = identity, interrupt = identity)
    if (is.null(got)) return(invisible())
    send_message(con, got)
    if (inherits(got, "condition")) return(invisible())
  }
}

# Makes the bytes of a group: joined, or compressed into one gzip member,
# which zlib makes with its checksum in a file. Warnings are sent back to
# be given where the call was made.
run_group <- function(items, gz, compress, member) {
  warnings <- list()
  keep <- function(w) {
    warnings[[length(warnings) + 1L]] <<- w
    invokeRestart("muffleWarning")
  }
  make <- function(item) withCallingHandlers(do.call(item[[1L]], item[[2L]]), warning = keep)
  if (!gz) {
    value <- do.call(join_raw, lapply(items, make))
    return(list(value = value, warnings = warnings))
  }
  failed <- function(w) {
    stop_file(sprintf("writing '%s' failed: %s", member, conditionMessage(w)))
  }
  con <- withCallingHandlers(gzfile(member, "wb", compression = compress), warning = failed)
  on.exit(close(con))
  for (item in items) {
    bytes <- make(item)
    withCallingHandlers(writeBin(bytes, con), warning = failed)
  }
  on.exit()
  withCallingHandlers(close(con), warning = failed)
  list(value = readBin(member, "raw", file.size(member)), warnings = warnings)
}

# Inflating in a worker ------------------------------------------------------

# An inflater for the gzip file at `path` when a call with workers reads
# it: a process of its own that reads the file and sends its content on,
# so that inflating goes on beside the finding of records here. Inflating
# is a fifth of the work of turning and compressing, and here it would
# keep the workers waiting. A file smaller than a group has none.
claim_inflater <- function(path) {
  pool <- the$pool
  the$pool <- NULL
  if (is.null(pool) || !isTRUE(file.size(path) >= group_bytes)) return(NULL)
  inf <- new.env(parent = emptyenv())
  inf$pool <- pool
  inf$left <- raw(0)
  inf$eof <- FALSE
  inf$con <- fork_worker(pool, inflate_file, list(path, turn_block_size()))
  inf$pid <- pool$jobs[[length(pool$jobs)]]$pid
  pool$inflater <- inf
  inf
}

# The inflater sends the content in pieces of `size` bytes, each after its
# length; length 0 ends the content, and -1 comes before a condition: the
# warning or error of a gzip file cut short, or an interrupt.
inflate_file <- function(con, path, size) {
  gz <- gzfile(path, "rb")
  on.exit(close(gz))
  repeat {
    got <- tryCatch(readBin(gz, "raw", size), warning = identity, error = identity,
                    interrupt = identity)
    if (inherits(got, "condition")) {
      writeBin(-1L, con)
      send_message(con, got)
      return(invisible())
    }
    writeBin(length(got), con)
    if (!length(got)) return(invisible())
    writeBin(got, con)
  }
}

# The next `n` bytes of the content, as readBin() gives them from the
# gzip file: fewer at its end. Where readBin() in the inflater warned or
# failed, `failed` is called with its condition, as it would be here.
inflated_read <- function(inf, n, failed) {
  parts <- list(inf$left)
  have <- length(inf$left)
  while (have < n && !inf$eof) {
    len <- readBin(inf$con, "integer", 1L)
    if (!length(len)) inflater_lost(inf)
    if (len < 0L) {
      cond <- receive_message(inf$con)
      if (is.null(cond)) inflater_lost(inf)
      if (inherits(cond[[1L]], "interrupt")) raise_from_worker(inf$pool, cond[[1L]])
      failed(cond[[1L]])
    }
    if (len == 0L) {
      inf$eof <- TRUE
      break
    }
    piece <- readBin(inf$con, "raw", len)
    if (length(piece) != len) inflater_lost(inf)
    parts[[length(parts) + 1L]] <- piece
    have <- have + len
  }
  # Where the pieces are as long as the blocks read, each is taken whole.
  if (!have) return(raw(0))
  all <- if (!length(parts[[1L]]) && length(parts) == 2L) parts[[2L]] else do.call(join_raw, parts)
  if (length(all) > n) {
    inf$left <- all[seq.int(n + 1L, length(all))]
    all <- all[seq_len(n)]
  } else {
    inf$left <- raw(0)
  }
  all
}

inflater_lost <- function(inf) {
  pid <- inf$pid
  stop_pool(inf$pool)
  stop_file(sprintf("worker process %d, which inflates the input, stopped before its end.", pid))
}
