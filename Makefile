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

.PHONY: deps install demo document build check bench fuzz sanitize valgrind clean

deps:
	@$(RSCRIPT) tools/deps.R $(LIB)

install: deps
	$(R) CMD INSTALL --no-multiarch -l $(LIB) .

demo: install
	@$(RSCRIPT) -e 'demo("reverse-complement", package = "seqturn", ask = FALSE, echo = FALSE)'

# Regenerates the Rcpp glue, NAMESPACE and man/ (needs roxygen2).
document: deps
	$(RSCRIPT) -e 'Rcpp::compileAttributes(); roxygen2::roxygenise()'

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

clean:
	rm -rf $(OUT) src/*.o src/*.so
