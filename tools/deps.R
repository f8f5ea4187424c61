# Installs the packages that building and testing seqturn need, when they are
# missing, into the project library given as the first argument. Further
# arguments name extra packages (for example the benchmark's).
args <- commandArgs(trailingOnly = TRUE)
lib <- args[1]
wanted <- unique(c("Rcpp", "testthat", args[-1]))
dir.create(lib, recursive = TRUE, showWarnings = FALSE)
.libPaths(c(lib, .libPaths()))

missing <- wanted[!vapply(wanted, requireNamespace, logical(1), quietly = TRUE)]
if (length(missing)) {
  repos <- getOption("repos")
  if (is.null(repos) || identical(unname(repos["CRAN"]), "@CRAN@")) {
    stop("no CRAN mirror is configured: set options(repos = c(CRAN = \"<mirror>\")) ",
         "in your .Rprofile, then rerun", call. = FALSE)
  }
  message("Installing ", paste(missing, collapse = ", "), " into ", lib)
  install.packages(missing, lib = lib, repos = repos, quiet = TRUE)
  still <- missing[!vapply(missing, requireNamespace, logical(1), quietly = TRUE)]
  if (length(still)) stop("could not install ", paste(still, collapse = ", "), call. = FALSE)
}
