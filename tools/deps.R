# Installs the named CRAN packages, when they are missing, into the project
# library given as the first argument:
#   Rscript tools/deps.R .lib Rcpp testthat
# Their own dependencies come along. A package that fails to build is named
# in one line, with the system library it lacked when R's output names one.
args <- commandArgs(trailingOnly = TRUE)
lib <- args[1]
wanted <- unique(args[-1])
dir.create(lib, recursive = TRUE, showWarnings = FALSE)
.libPaths(c(lib, .libPaths()))

installed <- function(pkgs) {
  vapply(pkgs, function(p) nzchar(system.file(package = p)), logical(1))
}
missing <- wanted[!installed(wanted)]
if (!length(missing)) quit(status = 0)

repos <- getOption("repos")
if (is.null(repos) || !nzchar(repos["CRAN"]) || identical(unname(repos["CRAN"]), "@CRAN@")) {
  repos <- c(CRAN = "https://cloud.r-project.org")
  message("No CRAN mirror is configured; using ", repos[["CRAN"]])
}

# System libraries CRAN packages commonly build against: what R's output says
# when one is missing, and the package that provides its headers.
system_libs <- read.table(header = TRUE, stringsAsFactors = FALSE, text = "
  lib      pattern                      debian                brew
  libuv    libuv|uv[.]h                 libuv1-dev            libuv
  libxml2  libxml-2[.]0|libxml/|xml2-config libxml2-dev       libxml2
  libcurl  libcurl|curl/curl[.]h        libcurl4-openssl-dev  curl
  openssl  openssl/|libssl|[^-]openssl[^@] libssl-dev         openssl@3
  libgit2  libgit2|git2[.]h             libgit2-dev           libgit2
  zlib     zlib[.]h|[^a-z]zlib[^0-9]    zlib1g-dev            zlib
  fontconfig fontconfig                 libfontconfig1-dev    fontconfig
  freetype freetype2|ft2build[.]h       libfreetype6-dev      freetype
")

# The CPUs this process may use: on Linux its affinity, which taskset and
# cgroup limits narrow while detectCores() still counts the machine's.
usable_cores <- function() {
  mask <- if (.Platform$OS.type == "unix") parallel::mcaffinity()
  if (length(mask)) length(mask) else max(1L, parallel::detectCores(), na.rm = TRUE)
}

logs <- file.path(dirname(tempdir()), paste0("seqturn-install-logs-", Sys.getpid()))
dir.create(logs, showWarnings = FALSE)
message("Installing ", paste(missing, collapse = ", "), ", with what they depend on, into ", lib)
# Failures are reported below, with their cause, in place of R's warnings.
withCallingHandlers(
  install.packages(missing, lib = lib, repos = repos, quiet = TRUE, keep_outputs = logs,
                   Ncpus = getOption("Ncpus", min(4L, usable_cores()))),
  warning = function(w) {
    if (grepl("exit status|packages failed|problem copying", conditionMessage(w))) {
      invokeRestart("muffleWarning")
    }
  }
)

broken <- character(0)
for (out in list.files(logs, pattern = "[.]out$", full.names = TRUE)) {
  text <- readLines(out, warn = FALSE)
  # A package whose dependency failed says so; only the root cause is named.
  if (!any(grepl("^ERROR:", text)) || any(grepl("^ERROR: dependenc", text))) next
  pkg <- sub("[.]out$", "", basename(out))
  broken <- c(broken, pkg)
  hit <- system_libs[vapply(system_libs$pattern, function(p) any(grepl(p, text)), logical(1)), ]
  message(sprintf("%s failed to build%s; its output is in %s", pkg,
    if (nrow(hit)) sprintf(": it needs the system library %s (Debian/Ubuntu: apt-get install %s; macOS: brew install %s)",
                           hit$lib[1], hit$debian[1], hit$brew[1]) else "",
    out))
}
still <- missing[!installed(missing)]
if (length(still)) {
  needs <- tools::package_dependencies(still, db = available.packages(repos = repos),
                                       recursive = TRUE)
  for (pkg in still) {
    because <- intersect(needs[[pkg]], broken)
    message(pkg, " was not installed",
            if (length(because)) paste0(" because ", paste(because, collapse = ", "), " failed"))
  }
  quit(status = 1)
}
unlink(logs, recursive = TRUE)
