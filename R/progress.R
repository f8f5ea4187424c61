# The line of progress the file functions show while they read.

# A line of progress over the input's bytes (cli's progress bar, drawn as
# one line of text), when asked for and cli is installed; cli shows it only
# once the work has taken two seconds. The total is the size of a plain
# file; the content length of a gzip input is known only from its last
# member's length, when that is all of it, and that of a stream not at
# all, so otherwise the line counts without an end. Releases of cli before
# 3.0.0 have no progress bars: the functions are looked up, so that such a
# cli means no line rather than an error.
start_progress <- function(inp, show, env) {
  cli <- if (show && requireNamespace("cli", quietly = TRUE)) asNamespace("cli")
  if (is.null(cli) || !exists("cli_progress_bar", cli, inherits = FALSE)) return(NULL)
  total <- inp$total
  cli$cli_progress_bar(
    name = basename(inp$name), total = total, type = "custom",
    format = paste("{cli::pb_name}{cli::pb_extra$records} records",
                   "| {cli::pb_current_bytes} of",
                   if (is.na(total)) "?" else "{cli::pb_total_bytes}",
                   "| {cli::pb_rate_bytes} | {cli::pb_eta}"),
    extra = list(records = 0), .envir = env)
}

update_progress <- function(bar, inp, records, env) {
  if (is.null(bar)) return(invisible())
  records <- format(records, big.mark = ",", scientific = FALSE)
  asNamespace("cli")$cli_progress_update(id = bar, set = inp$read,
                                         extra = list(records = records), .envir = env)
}

# The length of a gzip file's content, for the line of progress, when the
# length stored at its end is likely all of it: when the file is one
# member under 4 GB. That is judged by size alone: the stored length is
# taken only where it is 2 to 20 times the file's size, the range assumed
# for compressed sequence text. NA otherwise, and the line has no end.
gzip_content_length <- function(path) {
  size <- file.size(path)
  last <- gzip_last_length(path)
  if (!is.na(last) && last >= 2 * size && last <= 20 * size) last else NA
}
