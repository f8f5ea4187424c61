# The benchmarks' settings come from the environment; one that cannot be
# meant stops the run before anything is built, naming the setting.
setting <- function(name, default, ok = function(v) TRUE, want = "") {
  text <- Sys.getenv(name)
  if (!nzchar(text)) return(default)
  value <- if (is.numeric(default)) suppressWarnings(as.numeric(text)) else text
  if (is.na(value) || !ok(value)) {
    stop(sprintf("%s must be %s, not \"%s\"", name, want, text), call. = FALSE)
  }
  value
}
whole <- function(v) v >= 1 && v <= .Machine$integer.max && v == round(v)
a_whole <- "a whole number of 1 or more"
