# Installs the named CRAN packages, when they cannot be loaded, into the
# project library given as the first argument:
#   Rscript tools/deps.R [--apt] .lib Rcpp testthat
# Their own dependencies come along. A package that loads from any library
# R sees is left alone, so nothing is installed when all are there. With
# --apt, on Debian, the Debian packages that the packages about to be built
# need are installed first when run as root (named otherwise), each with
# one line saying why. A package that fails to build is named in one line, with the
# system library it lacked when R's output names one.
args <- commandArgs(trailingOnly = TRUE)
apt <- identical(args[1], "--apt")
if (apt) args <- args[-1]
lib <- args[1]
wanted <- unique(args[-1])
dir.create(lib, recursive = TRUE, showWarnings = FALSE)
.libPaths(c(lib, .libPaths()))

loadable <- function(pkgs) {
  vapply(pkgs, function(p) requireNamespace(p, quietly = TRUE), logical(1))
}
missing <- wanted[!loadable(wanted)]
if (!length(missing)) quit(status = 0)

repos <- getOption("repos")
if (is.null(repos) || !nzchar(repos["CRAN"]) || identical(unname(repos["CRAN"]), "@CRAN@")) {
  repos <- c(CRAN = "https://cloud.r-project.org")
  message("No CRAN mirror is configured; using ", repos[["CRAN"]])
}

# System libraries CRAN packages commonly build against: what R's output says
# when one is missing, the package that provides its headers, and the R
# packages known to build against it.
system_libs <- read.table(header = TRUE, stringsAsFactors = FALSE, text = "
  lib      pattern                      debian                brew      builds
  libuv    libuv|uv[.]h                 libuv1-dev            libuv     fs
  libxml2  libxml-2[.]0|libxml/|xml2-config libxml2-dev       libxml2   xml2
  libcurl  libcurl|curl/curl[.]h        libcurl4-openssl-dev  curl      curl
  openssl  openssl/|libssl|[^-]openssl[^@] libssl-dev         openssl@3 openssl
  libgit2  libgit2|git2[.]h             libgit2-dev           libgit2   gert
  zlib     zlib[.]h|[^a-z]zlib[^0-9]    zlib1g-dev            zlib      -
  fontconfig fontconfig                 libfontconfig1-dev    fontconfig -
  freetype freetype2|ft2build[.]h       libfreetype6-dev      freetype  -
")

# What gets built: the missing packages and those of their dependencies that
# are not installed (install.packages() adds any whose installed version is
# too old). Dependencies are not loaded here: a namespace loaded in this
# session would stay loaded after a newer version is installed.
db <- available.packages(repos = repos)
needs <- tools::package_dependencies(missing, db = db, recursive = TRUE)
deps <- intersect(unique(unlist(needs, use.names = FALSE)), rownames(db))
deps <- deps[!nzchar(vapply(deps, function(p) system.file(package = p), ""))]
build <- c(missing, setdiff(deps, missing))

if (apt && nzchar(Sys.which("dpkg-query"))) {
  for (i in which(system_libs$builds %in% build)) {
    pkg <- system_libs$builds[i]
    users <- names(needs)[vapply(needs, function(n) pkg %in% n, logical(1))]
    why <- sprintf("%s must be built%s, and it builds against %s", pkg,
                   if (length(users)) paste0(" for ", paste(users, collapse = ", ")) else "",
                   system_libs$lib[i])
    # tools/lib.sh says what it installs, with the reason, and installs
    # nothing that dpkg already has; not as root, it names what is missing.
    status <- system2("sh", c("-c", shQuote(paste(
      ". tools/lib.sh && apt_need --why", shQuote(why), system_libs$debian[i]))))
    if (status != 0) quit(status = 1)
  }
}

# The CPUs this process may use: on Linux its affinity, which taskset and
# cgroup limits narrow while detectCores() still counts the machine's.
usable_cores <- function() {
  mask <- if (.Platform$OS.type == "unix") parallel::mcaffinity()
  if (length(mask)) length(mask) else max(1L, parallel::detectCores(), na.rm = TRUE)
}

logs <- file.path(dirname(tempdir()), paste0("seqturn-install-logs-", Sys.getpid()))
dir.create(logs, showWarnings = FALSE)
message("Installing ", paste(build, collapse = ", "), " into ", lib)
# Failures are reported below, with their cause, in place of R's warnings.
withCallingHandlers(
  install.packages(build, lib = lib, repos = repos, quiet = TRUE, keep_outputs = logs,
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
# Loaded in a new R, which has none of the namespaces loaded here.
still <- missing[vapply(missing, function(p) {
  system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", "-e", shQuote(sprintf(
    ".libPaths(%s); quit(status = !requireNamespace('%s', quietly = TRUE))",
    deparse1(.libPaths()), p))), stdout = FALSE, stderr = FALSE) != 0
}, logical(1))]
if (length(still)) {
  for (pkg in still) {
    because <- intersect(needs[[pkg]], broken)
    message(pkg, " was not installed",
            if (length(because)) paste0(" because ", paste(because, collapse = ", "), " failed"))
  }
  quit(status = 1)
}
unlink(logs, recursive = TRUE)
