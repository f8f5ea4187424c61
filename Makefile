# Developer commands for seqturn. Everything installs into the project
# library .lib, so no system library is touched.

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

# Each command installs only the R packages it needs: building needs Rcpp,
# and the lines below add what the other commands need on top.
DEPS := Rcpp
check sanitize valgrind x86-cpus clang: DEPS += testthat
check readme: DEPS += knitr
document: DEPS += roxygen2

deps:
	@$(RSCRIPT) tools/deps.R $(LIB) $(DEPS)

# --clean leaves no object files in src/.
install: deps
	$(R) CMD INSTALL --no-multiarch --preclean --clean -l $(LIB) .

demo: install
	@$(RSCRIPT) -e 'demo("reverse-complement", package = "seqturn", ask = FALSE, echo = FALSE)'

# Regenerates the Rcpp glue, NAMESPACE and man/ (installs roxygen2).
# roxygen2 compiles the package in src/ to load it; the objects go after.
document: deps
	$(RSCRIPT) -e 'Rcpp::compileAttributes(); roxygen2::roxygenise()'
	rm -f src/*.o src/*.so src/*.dll

# Knits README.Rmd into README.md with the installed package, so every
# output line is what R prints.
.PHONY: readme
readme: install
	$(RSCRIPT) -e 'knitr::knit("README.Rmd", "README.md", quiet = TRUE)'

build: deps
	rm -rf $(OUT) && mkdir -p $(OUT)
	cd $(OUT) && $(R) CMD build --no-manual $(CURDIR)

# R CMD check --as-cran, then the suite on the scalar and SSSE3 builds.
check: build
	@R="$(R)" RSCRIPT="$(RSCRIPT)" OUT="$(OUT)" PKG=$(PKG) TARBALL=$(TARBALL) \
	  MANUAL="$(MANUAL)" LIB="$(LIB)" tools/check.sh

bench: install
	@$(RSCRIPT) tools/deps.R $(LIB) stringi
	$(RSCRIPT) bench/bench.R

fuzz: install
	$(RSCRIPT) tools/fuzz.R --seconds $(FUZZ_SECONDS)

# The suite and a fuzz round on an AddressSanitizer and UBSan build.
ASAN_LIB := $(OUT)/asan-lib
sanitize: deps
	mkdir -p $(ASAN_LIB)
	R_MAKEVARS_USER=$(CURDIR)/tools/sanitize.mk $(R) CMD INSTALL --preclean --no-test-load -l $(ASAN_LIB) .
	rm -f src/*.o src/*.so
	LD_PRELOAD=$$(gcc -print-file-name=libasan.so) ASAN_OPTIONS=detect_leaks=0 \
	  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 NOT_CRAN=true SEQTURN_GCTORTURE=true \
	  R_LIBS=$(ASAN_LIB):$(LIB) sh -c '$(RSCRIPT) tools/test-installed.R $(OUT)/asan.counts && \
	    $(RSCRIPT) tools/fuzz.R --seconds 20'

valgrind: install
	mkdir -p $(OUT)
	NOT_CRAN=true $(R) -d "valgrind --error-exitcode=1 --quiet" --vanilla --no-echo \
	  -f tools/test-installed.R --args $(OUT)/valgrind.counts

# The whole suite on an emulated AArch64 Debian root, and the kernel
# harness built with g++ and clang++ (root only; kept in ARM64_ROOT,
# default /var/tmp/seqturn-arm64-root).
arm64:
	@OUT="$(OUT)" tools/arm64.sh

# R CMD check --as-cran and the suite on Debian's oldest, a current and the
# newest R, in amd64 roots (root only; kept in R_VERSIONS_ROOTS, default
# /var/tmp as seqturn-<suite>-root).
r-versions:
	@OUT="$(OUT)" tools/r-versions.sh

# The suite and the kernel harness under qemu-user as x86 CPUs without
# SSSE3, with SSSE3 only, and with AVX2.
x86-cpus: deps
	@R="$(R)" OUT="$(OUT)" LIB="$(LIB)" tools/x86-cpus.sh

# Builds with clang++ and g++ at -Wall -Wextra -pedantic, failing on any
# warning in our sources, and runs the suite on the clang build.
clang: deps
	@R="$(R)" RSCRIPT="$(RSCRIPT)" OUT="$(OUT)" LIB="$(LIB)" tools/clang.sh

# The kernel harness cross-compiled with MinGW-w64 and run under Wine, and
# natively with g++ and clang++.
windows:
	@OUT="$(OUT)" tools/windows.sh

clean:
	rm -rf $(OUT) src/*.o src/*.so
