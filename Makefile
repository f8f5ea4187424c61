# Developer commands for seqturn: each target is described in the table of
# .github/CONTRIBUTING.md. Everything but `make install` installs into the
# project library .lib, so no system library is touched.

R ?= R
RSCRIPT ?= Rscript
LIB := $(CURDIR)/.lib
PKG := seqturn
VERSION := $(shell sed -n 's/^Version: *//p' DESCRIPTION)
TARBALL := $(PKG)_$(VERSION).tar.gz
OUT := $(CURDIR)/.check
FUZZ_SECONDS ?= 60

# The PDF manual needs LaTeX; without pdflatex it is left out of the check.
MANUAL := $(if $(shell command -v pdflatex),,--no-manual)

export R_LIBS := $(LIB)
# The two look-ups of R CMD check --as-cran that need the internet.
export _R_CHECK_CRAN_INCOMING_ := false
export _R_CHECK_SYSTEM_CLOCK_ := FALSE

.PHONY: deps install demo document build check bench fuzz sanitize valgrind arm64 r-versions x86-cpus clang windows clean

# Each command installs only what it needs and cannot find: building needs
# Rcpp, and the lines below add the R packages (DEPS) and, when run as root,
# the Debian packages (DEBS) of the other commands. An R package that loads
# from any library R sees is not installed again; one that must be built
# brings, as root, the Debian package it builds against (libuv1-dev for fs,
# which testthat needs), and only then.
DEPS := Rcpp
check sanitize valgrind x86-cpus clang: DEPS += testthat
check readme: DEPS += knitr
document: DEPS += roxygen2
valgrind: DEBS += valgrind

deps:
	@. tools/lib.sh && apt_need $(DEBS)
	@$(RSCRIPT) tools/deps.R --apt $(LIB) $(DEPS)

# Where a plain R session (without this file's R_LIBS) installs: the first
# of .libPaths(), or, when that is not writable, the user library, made as
# install.packages() offers to. The developer commands set INSTALL_LIB to
# keep to .lib. --clean leaves no object files in src/.
demo readme fuzz: INSTALL_LIB = $(LIB)
install:
	@lib="$(INSTALL_LIB)"; \
	if [ -z "$$lib" ]; then \
	  unset R_LIBS; \
	  lib=$$($(RSCRIPT) -e 'lib <- .libPaths()[1L]; if (file.access(lib, 2L) != 0L) { \
	    lib <- path.expand(strsplit(Sys.getenv("R_LIBS_USER"), .Platform$$path.sep)[[1L]][1L]); \
	    dir.create(lib, recursive = TRUE, showWarnings = FALSE) }; cat(lib)') || exit 1; \
	fi; \
	$(RSCRIPT) tools/deps.R "$$lib" $(DEPS) && \
	echo "$(R) CMD INSTALL -l $$lib ." && \
	$(R) CMD INSTALL --no-multiarch --preclean --clean -l "$$lib" .

demo: install
	@$(RSCRIPT) -e 'demo("reverse-complement", package = "seqturn", ask = FALSE, echo = FALSE)'
	@echo; echo "seqturn is installed in .lib/ only: start R with R_LIBS=.lib R here, or run make install, for library(seqturn)"

# roxygen2 compiles the package in src/ to load it; the objects go after.
document: deps
	$(RSCRIPT) -e 'Rcpp::compileAttributes(); roxygen2::roxygenise()'
	rm -f src/*.o src/*.so src/*.dll

.PHONY: readme
readme: install
	$(RSCRIPT) -e 'knitr::knit("README.Rmd", "README.md", quiet = TRUE)'

# Only what an earlier check left: .ci/run runs other targets beside this
# one, whose counts and logs are in $(OUT) too.
build: deps
	rm -rf $(OUT)/$(PKG).Rcheck $(OUT)/$(TARBALL) && mkdir -p $(OUT)
	cd $(OUT) && $(R) CMD build --no-manual $(CURDIR)

# The scripts in tools/ write $(OUT)/<target>.counts through tools/lib.sh.
TOOLS_ENV := R="$(R)" RSCRIPT="$(RSCRIPT)" OUT="$(OUT)" LIB="$(LIB)"

check: build
	@$(TOOLS_ENV) PKG=$(PKG) TARBALL=$(TARBALL) MANUAL="$(MANUAL)" tools/check.sh

# BENCH_* settings pass through from the environment (bench/README.md).
.PHONY: bench-publish bench-ci
bench bench-publish bench-ci: DEPS += bench stringi microseq
bench: deps
	$(RSCRIPT) bench/bench.R

bench-publish: deps
	$(RSCRIPT) bench/bench.R --publish

bench-ci: deps
	@$(TOOLS_ENV) tools/bench-ci.sh

# The files benchmark (bench/README.md): seqturn's file functions against
# seqtk, seqkit, ShortRead and Biostrings on files of real size, made first
# by bench/make-files.R where missing. Not part of check or CI: at full size
# it needs about 6 GB in FILES_DIR and half an hour.
.PHONY: bench-files bench-files-publish
bench-files bench-files-publish: export FILES_SIZE ?= full
bench-files: deps
	$(RSCRIPT) bench/make-files.R $(FILES_SIZE)
	$(RSCRIPT) bench/files.R

bench-files-publish: deps
	$(RSCRIPT) bench/make-files.R $(FILES_SIZE)
	$(RSCRIPT) bench/files.R --publish

fuzz: install
	$(RSCRIPT) tools/fuzz.R --seconds $(FUZZ_SECONDS)
	$(RSCRIPT) tools/fuzz-files.R --seconds $(FUZZ_SECONDS)

# R itself is not built with ASan, so its runtime is preloaded.
ASAN := env LD_PRELOAD=$$(gcc -print-file-name=libasan.so) ASAN_OPTIONS=detect_leaks=0 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 R_LIBS="$$work:$(LIB)"
sanitize: deps
	@$(TOOLS_ENV); . tools/lib.sh; target sanitize; status=1; copy_tree "$$work/pkg"; \
	if R_MAKEVARS_USER=$(CURDIR)/tools/sanitize.mk $(R) CMD INSTALL --no-test-load -l "$$work" "$$work/pkg"; then \
	  suite asan all $(ASAN) $(R); $(ASAN) $(RSCRIPT) tools/fuzz.R --seconds 20 && status=0; \
	fi; finish $$status

# Built from a copy, like sanitize, so that no build writes into src/ while
# .ci/run builds the tarball from it beside.
valgrind: deps
	@$(TOOLS_ENV); . tools/lib.sh; target valgrind; copy_tree "$$work/pkg"; \
	if $(R) CMD INSTALL -l "$$work" "$$work/pkg" > "$$work/install.log" 2>&1; then \
	  suite "build set under valgrind" build env R_LIBS="$$work:$(LIB)" \
	    $(R) -d "valgrind --error-exitcode=1 --quiet" --vanilla; \
	else cat "$$work/install.log"; record "install" 1; fi; \
	finish

arm64:
	@$(TOOLS_ENV) tools/arm64.sh

r-versions:
	@$(TOOLS_ENV) tools/r-versions.sh

x86-cpus: deps
	@$(TOOLS_ENV) tools/x86-cpus.sh

clang: deps
	@$(TOOLS_ENV) tools/clang.sh

windows:
	@$(TOOLS_ENV) tools/windows.sh

clean:
	rm -rf $(OUT) src/*.o src/*.so
