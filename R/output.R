# Output: where the writers put their bytes, and the temporary files that
# a long FASTA record is spilled to.
#
# Every write goes through one object, an environment made by
# new_output() and released by discard_output() on any exit, which is
# registered before anything is opened, so that no error, interrupt or time
# limit leaves a connection open or a temporary file behind. What it writes
# to is one of:
#
# - "file": a regular file, or none yet, at the path given (or at the end
#   of its symbolic links). The bytes go to a temporary file beside it,
#   renamed into place by commit_output() once all is written and checked.
# - "stream": a FIFO, a character device (/dev/null), or a process's own
#   descriptor (/dev/stdout), written in place as the shell's `>` writes it.
# - "connection": a connection given by the caller, written as it is given.
# - "scratch": a temporary file for a long record (see start_long()).
#
# A failed write is R's warning, and a failed close is a warning or, for
# some connections, nothing at all: write_bytes() and close_output() make
# each an error, and commit_output() checks what reached a file by its size
# (gzip by the length its last four bytes hold) before putting it in place.

# Runs `write(out)` with `out` open on `dest`, a file name or a connection,
# and returns its value once the output is complete. A file name is checked
# as `arg`, and must not name `input` when it is given. With `members`
# TRUE, a file named .gz is opened plain, and `out$members` set, for a
# writer that writes gzip members made elsewhere.
with_output <- function(dest, compress, write, arg, call, input = NULL, members = FALSE) {
  out <- new_output()
  on.exit(discard_output(out))
  out$members <- members && !inherits(dest, "connection")
  open_output(out, dest, compress, arg, call, input)
  value <- write(out)
  commit_output(out)
  value
}

new_output <- function(kind = NULL) {
  out <- new.env(parent = emptyenv())
  out$kind <- kind
  out$written <- 0
  out
}

open_output <- function(out, dest, compress, arg, call, input = NULL) {
  if (inherits(dest, "connection")) return(open_output_connection(out, dest, compress, arg, call))
  check_file_name(dest, arg, call)
  check_compress(compress, call)
  target <- link_target(path.expand(dest), dest, arg, call)
  kind <- output_kind(target)
  if (kind == "directory") {
    stop_from_caller(sprintf("`%s` must name a file, not a directory: '%s'.", arg, dest),
                     call = call)
  }
  if (kind == "other") {
    stop_from_caller(sprintf(
      "`%s` must name a file, a FIFO or a character device; '%s' is none of these.", arg, dest),
      call = call)
  }
  if (!is.null(input)) check_not_same(input, dest, target, call)
  out$path <- dest
  out$gz <- grepl("\\.gz$", dest, ignore.case = TRUE)
  if (kind == "stream") {
    out$kind <- "stream"
    out$on_disk <- target
    reason <- open_file(out, target, compress)
    if (!is.null(reason)) {
      stop_from_caller(sprintf("`%s` must be a file that can be written; '%s' cannot be opened: %s.",
                               arg, dest, reason), call = call)
    }
    return(invisible())
  }
  dir <- dirname(target)
  if (!dir.exists(dir)) {
    stop_from_caller(sprintf("`%s` must be in a directory that exists; there is no directory '%s'.",
                             arg, dir), call = call)
  }
  if (kind == "regular") {
    if (file.access(target, 2L) != 0L) {
      stop_from_caller(sprintf("`%s` must be a file that can be written; '%s' is read-only.",
                               arg, dest), call = call)
    }
    out$mode <- file.info(target)$mode
  }
  out$kind <- "file"
  out$target <- target
  remove_stale(dir)
  out$tmp <- temp_name(paste0(".", short_name(basename(target)), ".seqturn-"), dir, ".part")
  reason <- open_file(out, out$tmp, compress)
  if (!is.null(reason)) {
    stop_from_caller(sprintf(
      "`%s` must be in a directory that can be written; no file can be made in '%s': %s.",
      arg, dir, reason), call = call)
  }
}

# A connection is written as it is given: one that is open stays open, one
# that is not is opened here and closed (so destroyed) by commit_output()
# or discard_output().
open_output_connection <- function(out, con, compress, arg, call) {
  # Checked here too, though a connection is written as it is given, so
  # that a call refused with a file name is not taken with a connection.
  check_compress(compress, call)
  about <- tryCatch(summary(con), error = function(e) NULL)
  if (is.null(about)) {
    stop_from_caller(sprintf("`%s` must be a connection that exists, not one that was closed.",
                             arg), call = call)
  }
  out$kind <- "connection"
  out$path <- about$description
  # A file's connection names the file, whose disk may be full.
  if (inherits(con, c("file", "gzfile"))) {
    out$on_disk <- path.expand(out$path)
    out$gz <- inherits(con, "gzfile")
  }
  if (isOpen(con)) {
    if (!identical(about[["can write"]], "yes")) {
      stop_from_caller(sprintf("`%s` must be a connection open for writing; '%s' is open for reading.",
                               arg, out$path), call = call)
    }
    out$con <- con
  } else {
    out$con <- con
    out$close <- TRUE
    reason <- open_checked(con, "wb")
    if (!is.null(reason)) {
      stop_from_caller(sprintf("`%s` must be a connection that can be opened for writing; '%s' cannot: %s.",
                               arg, out$path, reason), call = call)
    }
  }
  # A connection open for text, such as stdout(), takes text.
  out$text <- identical(summary(con)$text, "text")
}

# Whether the output's connection compresses: a file named .gz, unless its
# gzip members are made elsewhere.
gzip_here <- function(out) isTRUE(out$gz) && !isTRUE(out$members)

# Opens `path` for `out`, as gzip when `out$gz`: NULL when it is open, or
# why it cannot be. The connection is kept in `out` before it is opened, so
# that discard_output() closes it whatever stops the call.
open_file <- function(out, path, compress) {
  # Even a connection not yet open is one of R's 128 until it is closed, so
  # it is made and kept with interrupts and time limits held off.
  suspendInterrupts(
    out$con <- if (gzip_here(out)) gzfile(path, compression = compress) else file(path, raw = TRUE))
  open_checked(out$con, "wb")
}

# Opens the connection `con` in `mode`: NULL when it opened, or why not,
# from R's warning ("cannot open file '...': Permission denied" gives
# "Permission denied").
open_checked <- function(con, mode) {
  reason <- NULL
  opened <- withCallingHandlers(
    tryCatch({
      open(con, mode)
      TRUE
    }, error = function(e) {
      if (is.null(reason)) reason <<- conditionMessage(e)
      FALSE
    }),
    warning = function(w) {
      reason <<- conditionMessage(w)
      invokeRestart("muffleWarning")
    })
  if (opened) NULL else sub("^.*': ", "", reason)
}

# The path that writing to `path` writes: its symbolic links followed to
# their end (which need not exist yet), as the shell's `>` follows them.
# A process's own descriptors (/dev/stdout is a link to /proc/self/fd/1) are
# not followed, as what they point to is written in place.
link_target <- function(path, given, arg, call) {
  for (i in seq_len(40L)) {
    if (is_descriptor(path)) return(path)
    to <- Sys.readlink(path)
    if (is.na(to) || !nzchar(to)) return(path)
    path <- if (is_absolute(to)) to else file.path(dirname(path), to)
  }
  stop_from_caller(sprintf("`%s` must not be a loop of symbolic links: '%s'.", arg, given),
                   call = call)
}

is_descriptor <- function(path) grepl("^/(proc/[^/]+/fd|dev/fd)/", path)

is_absolute <- function(path) grepl("^([/\\\\]|[A-Za-z]:)", path)

# What is at `path`: "new" (nothing), "regular" (a file), "stream" (a FIFO,
# a character device, a descriptor), "directory", or "other" (a block
# device or a socket). R's file.info() gives no file type but `isdir`,
# which is also TRUE for block devices and sockets; a directory is told
# from those by listing it. A FIFO or a device has size 0, and R's file()
# warns when it makes a connection to one (but /dev/null) with `raw` FALSE,
# without opening it.
output_kind <- function(path) {
  if (is_descriptor(path) || path == "/dev/null") return("stream")
  info <- file.info(path, extra_cols = FALSE)
  if (is.na(info$isdir)) return("new")
  if (info$isdir) {
    return(if (length(list.files(path, all.files = TRUE, no.. = FALSE))) "directory" else "other")
  }
  if (info$size > 0) return("regular")
  special <- FALSE
  suspendInterrupts(close(withCallingHandlers(file(path), warning = function(w) {
    special <<- TRUE
    invokeRestart("muffleWarning")
  })))
  if (special) "stream" else "regular"
}

# Stops when `output` (whose links end at `target`) is `input` itself, by
# another name or through symbolic links, which normalizePath() resolves.
# A hard link to `input` is not caught, as R cannot tell it from another
# file, but it is safe: the output replaces the name, not the file.
check_not_same <- function(input, output, target, call) {
  if (!is_path_input(input)) return(invisible())
  full <- function(p) file.path(normalizePath(dirname(p), mustWork = FALSE), basename(p))
  if (normalizePath(input, mustWork = FALSE) == normalizePath(full(target), mustWork = FALSE)) {
    stop_from_caller(
      sprintf("`output` must not be `input`: '%s' would be turned onto itself.", output),
      call = call)
  }
}

# Writes bytes to the output. A write that fails, such as on a full disk,
# is an error, not R's warning.
write_bytes <- function(out, bytes) {
  withCallingHandlers(
    if (isTRUE(out$text)) cat(rawToChar(bytes), file = out$con, sep = "")
    else writeBin(bytes, out$con),
    warning = function(w) write_failed(out),
    # A pipe or FIFO whose reader has gone raises SIGPIPE, which R makes
    # an error of the write.
    error = function(e) {
      if (grepl("SIGPIPE", conditionMessage(e), fixed = TRUE)) {
        write_failed(out, "the pipe was closed by the process reading it")
      }
    })
  out$written <- out$written + length(bytes)
}

# Closes the output and puts a file in place: its mode that of the file it
# replaces, once all that was written is found in it.
commit_output <- function(out) {
  if (identical(out$kind, "connection") && !isTRUE(out$close)) return(invisible())
  close_output(out)
  # A file's connection opened here was made empty, so what it holds is
  # what was written.
  if (identical(out$kind, "connection") && !is.null(out$on_disk) &&
      output_kind(out$on_disk) == "regular") {
    check_size(out, out$on_disk)
  }
  if (!identical(out$kind, "file")) return(invisible())
  check_size(out)
  if (!is.null(out$mode)) Sys.chmod(out$tmp, out$mode, use_umask = FALSE)
  if (!file.rename(out$tmp, out$target)) {
    stop_file(sprintf("writing '%s' failed: the finished file could not be renamed into place.",
                      out$path))
  }
  out$done <- TRUE
}

# Closes the output's connection, a failure to close being a failed write:
# the last bytes of a file are written then.
close_output <- function(out) {
  reason <- close_quietly(out)
  if (!is.null(reason)) write_failed(out, reason)
}

# Closes the output's connection, if it is open here: NULL, or why the
# close failed ("Problem closing connection: No space left on device" gives
# "No space left on device").
close_quietly <- function(out) {
  con <- out$con
  if (is.null(con)) return(NULL)
  reason <- NULL
  # A close that stops with an error (SIGPIPE, as a pipe's last bytes are
  # written) leaves the connection open, and the next one closes it.
  suspendInterrupts(for (i in 1:3) {
    failed <- FALSE
    withCallingHandlers(
      tryCatch(close(con), error = function(e) {
        failed <<- TRUE
        if (is.null(reason)) reason <<- conditionMessage(e)
      }),
      warning = function(w) {
        if (is.null(reason)) reason <<- conditionMessage(w)
        invokeRestart("muffleWarning")
      })
    if (!failed || !isTRUE(tryCatch(isOpen(con), error = function(e) FALSE))) break
  })
  out$con <- NULL
  if (is.null(reason)) return(NULL)
  if (grepl("SIGPIPE", reason, fixed = TRUE)) return("the pipe was closed by the process reading it")
  trimws(sub("^[^:]*connection: ", "", reason))
}

# What reached a file is all that was written: a plain file is as long,
# and a gzip file ends with the length of its content.
check_size <- function(out, path = out$tmp) {
  if (gzip_here(out)) {
    ok <- identical(gzip_last_length(path), out$written %% 2^32)
  } else {
    ok <- isTRUE(file.size(path) == out$written)
  }
  if (!ok) write_failed(out, disk_took(out, path))
}

disk_took <- function(out, path = out$tmp) {
  sprintf("the disk took %s of %s bytes", format(file.size(path), scientific = FALSE),
          format(out$written, scientific = FALSE))
}

# Stops the call: writing `out` failed. Its connection is closed first,
# when it is open here, since the system says why only then; a full disk
# is told by the room left on it.
write_failed <- function(out, reason = NULL) {
  if (!identical(out$kind, "connection") || isTRUE(out$close)) {
    closed <- close_quietly(out)
    if (is.null(reason)) reason <- closed
  }
  on_disk <- if (is.null(out$tmp)) out$on_disk else out$tmp
  if (!is.null(on_disk) && isTRUE(disk_full(dirname(on_disk)))) reason <- "the disk is full"
  if (is.null(reason)) {
    reason <- if (!is.null(out$tmp)) disk_took(out)
              else "the connection did not take all the bytes written to it"
  }
  stop_file(sprintf("writing '%s' failed: %s.%s", out$path, sub("\\.$", "", reason),
                    if (is.null(out$hint)) "" else paste0(" ", out$hint)))
}

# Whether the file system holding `dir` is full, as `df` reports the room
# left: less than a block of output. NA where `df` cannot tell.
disk_full <- function(dir) {
  if (.Platform$OS.type != "unix" || !nzchar(Sys.which("df"))) return(NA)
  lines <- tryCatch(suppressWarnings(system2("df", c("-Pk", shQuote(dir)), stdout = TRUE,
                                             stderr = FALSE)),
                    error = function(e) character(0))
  # The last line: file system, blocks, used, available, capacity, mount.
  fields <- regmatches(lines, regexec("\\s([0-9]+)\\s+([0-9]+)\\s+([0-9]+)\\s+[0-9]+%\\s", lines))
  fields <- Filter(length, fields)
  if (!length(fields)) return(NA)
  as.numeric(fields[[length(fields)]][[4L]]) * 1024 < 2^20
}

# Releases the output on any exit: closes its connection where it was
# opened here, and removes a temporary file not put in place.
discard_output <- function(out) {
  if (isTRUE(out$done)) return(invisible())
  # With interrupts (and time limits) held off, so that none stops this
  # before the connection is closed.
  suspendInterrupts({
    if (!identical(out$kind, "connection") || isTRUE(out$close)) {
      if (!is.null(out$con)) try(suppressWarnings(close(out$con)), silent = TRUE)
      out$con <- NULL
    }
    if (!is.null(out$tmp)) unlink(out$tmp)
  })
  invisible()
}

# Temporary files ---------------------------------------------------------

# A temporary file's name: `prefix`, the process id and host name of this
# R session and a random part, so that a later call can tell whether the
# process that made it has ended (see remove_stale()).
temp_name <- function(prefix, dir, ext = "") {
  tempfile(paste0(prefix, Sys.getpid(), "-", host_name(), "-"), tmpdir = dir, fileext = ext)
}

host_name <- function() gsub("[^A-Za-z0-9._-]", "_", Sys.info()[["nodename"]])

# A file name cut short enough that a temporary file's name made from it
# fits in the 255 bytes a name may have.
short_name <- function(name) {
  if (nchar(name, "bytes") <= 64L) return(name)
  tryCatch(substr(name, 1L, 32L), error = function(e) "output")
}

# Directories where stale temporary files have been looked for, once in a
# session for each.
stale_checked <- new.env(parent = emptyenv())

# Removes the temporary files beside outputs in `dir`, and the spill files
# in the temporary directories of other R sessions, that a process of this
# host has left: one killed or ended without cleaning up. A file is taken
# to be stale when its name gives a process of this host that is no longer
# running and it belongs to this user; a file whose process cannot be told
# (as on Windows, where signals cannot ask) stays.
remove_stale <- function(dir = NULL) {
  if (.Platform$OS.type != "unix") return(invisible())
  if (is.null(dir)) {
    sessions <- list.files(dirname(tempdir()), "^Rtmp", full.names = TRUE)
    files <- list.files(sessions, "^seqturn-(record|input)-", full.names = TRUE)
  } else {
    if (!is.null(stale_checked[[dir]])) return(invisible())
    assign(dir, TRUE, envir = stale_checked)
    files <- list.files(dir, "^\\..*\\.seqturn-.*\\.part$", all.files = TRUE, full.names = TRUE)
  }
  id <- regmatches(basename(files),
                   regexec("seqturn-(record-|input-)?([0-9]+)-(.+)-[0-9a-f]+(\\.part|\\.gz)?$",
                           basename(files)))
  me <- Sys.info()[["effective_user"]]
  for (i in seq_along(files)) {
    if (length(id[[i]]) < 4L) next
    pid <- suppressWarnings(as.integer(id[[i]][[3L]]))
    if (is.na(pid) || pid == Sys.getpid() || id[[i]][[4L]] != host_name()) next
    if (!identical(file.info(files[[i]], extra_cols = TRUE)$uname, me)) next
    if (!tools::pskill(pid, 0L)) unlink(files[[i]])
  }
  invisible()
}

# A spill file for a record, in R's temporary directory, opened for
# writing; `head` is the record's header line, for errors.
open_scratch <- function(out, head) {
  open_temporary(out, "seqturn-record-", "",
                 sprintf("the sequence of a record too long to keep in memory, %s",
                         quote_line(head, 1L, length(head) - 1L)))
}

# A temporary file in R's temporary directory, named by `prefix` and
# `ext`, opened for writing; `holds` says what it holds, for errors.
open_temporary <- function(out, prefix, ext, holds) {
  remove_stale()
  out$path <- out$tmp <- temp_name(prefix, tempdir(), ext)
  out$hint <- sprintf("It holds %s: set TMPDIR to a directory with room for it.", holds)
  reason <- open_file(out, out$path, 1L)
  if (!is.null(reason)) {
    write_failed(out, paste("it cannot be made:", reason))
  }
}

# Closes a spill file once its record is read, checked as an output is.
close_scratch <- function(out) {
  close_output(out)
  check_size(out)
}
