# A second fuzzer of the FASTA and FASTQ readers and turners, with its own
# strict reader written apart from the test suite's, from the rules in
# ?read_fastq and ?read_fasta. Beyond tools/fuzz-files.R it tries gzip
# inputs of one and of two members, inputs passed as file() and pipe()
# connections, the chunked readers, lone CR line ends, a byte-order mark,
# files cut short, swapped lines, long lines, comment lines and white space
# that ends FASTA lines; and for each accepted file it checks that the
# turned file (plain or gzip) reads back as the turned records, that
# turning it again gives the original records, with and without `width`,
# and that a refused turn leaves neither output nor temporary file.
#   R_LIBS=... Rscript tools/fuzz-strict.R CASES SEED
# A disagreement is printed with the path of the mutated file kept.
# The strict reader and turner, line by line.
ref_err <- function(record, line, why) list(ok = FALSE, record = record, line = line, why = why)

ref_lines <- function(bytes) {
  if (length(bytes) >= 3 && all(bytes[1:3] == as.raw(c(0xef, 0xbb, 0xbf)))) bytes <- bytes[-(1:3)]
  if (length(bytes) == 0) return(character(0))
  s <- rawToChar(bytes)
  out <- strsplit(s, "\r\n|\r|\n", perl = TRUE, useBytes = TRUE)[[1]]
  Encoding(out) <- "bytes"; out
}
rb <- function(s) charToRaw(s)
is_ctrl <- function(b) (b < as.raw(0x20) & b != as.raw(0x09)) | b == as.raw(0x7f)
seq_ok <- function(b) all((b >= as.raw(65) & b <= as.raw(90)) | (b >= as.raw(97) & b <= as.raw(122)) |
                            b == as.raw(45) | b == as.raw(46) | b == as.raw(42))
qual_ok <- function(b) all(b >= as.raw(33) & b <= as.raw(126))
split_title <- function(t) {
  b <- rb(t); p <- which(b == as.raw(32) | b == as.raw(9))
  if (length(p) == 0) return(c(t, ""))
  p <- p[1]
  c(if (p > 1) rawToChar(b[1:(p - 1)]) else "", if (p < length(b)) rawToChar(b[(p + 1):length(b)]) else "")
}
nb <- function(s) nchar(s, type = "bytes")

ref_fastq <- function(bytes) {
  if (any(bytes == as.raw(0))) return(ref_err(NA, NA, "nul"))
  lines <- ref_lines(bytes); n <- length(lines)
  recs <- list(); i <- 1; k <- 0
  repeat {
    while (i <= n && lines[i] == "") i <- i + 1
    if (i > n) break
    k <- k + 1
    h <- lines[i]; hb <- rb(h)
    if (hb[1] != as.raw(64)) return(ref_err(k, i, "header"))
    if (any(is_ctrl(hb))) return(ref_err(k, i, "title ctrl"))
    title <- if (length(hb) > 1) rawToChar(hb[-1]) else ""
    hline <- h
    i <- i + 1
    if (i > n) return(ref_err(k, i, "eof after header"))
    plus_ok <- function(l) l == "+" || identical(rb(l), c(as.raw(43), rb(title)))
    if (lines[i] == "") {
      i <- i + 1
      if (i > n) return(ref_err(k, i, "eof"))
      if (!plus_ok(lines[i])) return(ref_err(k, i, "plus"))
      i <- i + 1
      if (i <= n) { if (lines[i] != "") return(ref_err(k, i, "empty qual")); i <- i + 1 }
      recs[[k]] <- list(h = hline, t = title, s = "", q = "")
      next
    }
    sq <- ""; nl <- 0
    repeat {
      if (i > n) return(ref_err(k, i, "eof in seq"))
      l <- lines[i]
      if (startsWith(l, "+")) break
      if (l == "") return(ref_err(k, i, "blank in seq"))
      if (!seq_ok(rb(l))) return(ref_err(k, i, "seq byte"))
      sq <- paste0(sq, l); nl <- nl + 1; i <- i + 1
    }
    if (nl == 0) return(ref_err(k, i, "no seq line"))
    if (!plus_ok(l)) return(ref_err(k, i, "plus"))
    i <- i + 1
    q <- ""
    while (nb(q) < nb(sq)) {
      if (i > n) return(ref_err(k, i, "eof in qual"))
      l <- lines[i]
      if (l == "") return(ref_err(k, i, "blank in qual"))
      if (!qual_ok(rb(l))) return(ref_err(k, i, "qual byte"))
      q <- paste0(q, l); i <- i + 1
      if (nb(q) > nb(sq)) return(ref_err(k, i - 1, "qual long"))
    }
    recs[[k]] <- list(h = hline, t = title, s = sq, q = q)
  }
  list(ok = TRUE, recs = recs)
}

ref_fasta <- function(bytes) {
  if (any(bytes == as.raw(0))) return(ref_err(NA, NA, "nul"))
  lines <- ref_lines(bytes); n <- length(lines)
  recs <- list(); k <- 0
  for (i in seq_len(n)) {
    l <- lines[i]
    if (startsWith(l, ";")) {
      if (any(is_ctrl(rb(l)))) return(ref_err(max(k, 1), i, "comment ctrl"))
      next
    }
    if (startsWith(l, ">")) {
      k <- k + 1
      if (any(is_ctrl(rb(l)))) return(ref_err(k, i, "title ctrl"))
      recs[[k]] <- list(h = l, t = { lb <- rb(l); if (length(lb) > 1) rawToChar(lb[-1]) else "" }, s = character(0), w = NA)
      next
    }
    if (k == 0 && l != "") return(ref_err(1, i, "not fasta"))
    s <- sub("[ \t]+$", "", l, perl = TRUE, useBytes = TRUE)
    if (s == "") next
    if (k == 0) return(ref_err(1, i, "not fasta"))
    if (!seq_ok(rb(s))) return(ref_err(k, i, "seq byte"))
    r <- recs[[k]]
    if (is.na(r$w)) r$w <- nb(s)
    r$s <- c(r$s, s)
    recs[[k]] <- r
  }
  recs <- lapply(recs, function(r) { r$s <- paste(r$s, collapse = ""); r })
  list(ok = TRUE, recs = recs)
}

ref_rc <- function(s) {
  if (s == "") return(s)
  b <- rev(rb(s))
  chartr("ACGTUMRWSYKVHDBNacgtumrwsykvhdbn", "TGCAAKYWSRMBDHVNtgcaakywsrmbdhvn", rawToChar(b))
}
ref_rev <- function(s) if (s == "") s else rawToChar(rev(rb(s)))

ref_turn_fastq <- function(recs) {
  out <- vapply(recs, function(r) paste0(r$h, "\n", ref_rc(r$s), "\n+\n", ref_rev(r$q), "\n"), "")
  paste(out, collapse = "")
}
wrap <- function(s, w) {
  n <- nb(s)
  if (n == 0) return(character(0))
  if (is.na(w) || w == 0 || w >= n) return(s)
  st <- seq(1, n, by = w)
  substring(s, st, pmin(st + w - 1, n))
}
ref_turn_fasta <- function(recs, width = NULL) {
  out <- vapply(recs, function(r) {
    w <- if (is.null(width)) r$w else width
    { wl <- wrap(ref_rc(r$s), w); paste0(r$h, "\n", if (length(wl)) paste0(wl, "\n", collapse = "") else if (identical(width, 0)) "\n" else "") }
  }, "")
  paste(out, collapse = "")
}
ref_frame <- function(recs, fq) {
  t <- vapply(recs, function(r) r$t, "")
  sp <- lapply(t, split_title)
  d <- list(name = vapply(sp, `[`, "", 1), comment = vapply(sp, `[`, "", 2),
            seq = vapply(recs, function(r) r$s, ""))
  if (fq) d$qual <- vapply(recs, function(r) r$q, "")
  d
}
suppressMessages(library(seqturn))
args <- commandArgs(TRUE)
N <- as.integer(if (length(args) > 0) args[1] else 1000); seed <- as.integer(if (length(args) > 1) args[2] else 1); set.seed(seed)
dir <- file.path(dirname(tempdir()), paste0("fuzz-strict-", seed))
td <- tempfile("bsz"); dir.create(td)

rstr <- function(n, alpha) paste(sample(alpha, n, TRUE), collapse = "")
BASES <- strsplit("ACGTACGTACGTNacgtRYKMSWBDHVU-.*", "")[[1]]
QUAL <- sapply(33:126, function(i) rawToChar(as.raw(i)))
eol <- function() sample(c("\n", "\r\n", "\r"), 1, prob = c(.8, .15, .05))
gen_fastq <- function() {
  e <- eol(); n <- sample(0:6, 1); out <- character(0)
  for (i in seq_len(n)) {
    t <- paste0("r", i, sample(c("", " desc x", "\tfoo bar", " caf\u00e9"), 1))
    L <- sample(c(0, 1:40, 300), 1)
    s <- rstr(L, BASES); q <- rstr(L, QUAL)
    w <- if (L > 0 && runif(1) < .2) sample(1:L, 1) else L
    wr <- function(x) if (L == 0) "" else paste(substring(x, seq(1, L, w), pmin(seq(1, L, w) + w - 1, L)), collapse = e)
    out <- c(out, paste0("@", t, e, wr(s), e, if (runif(1) < .3) paste0("+", t) else "+", e, wr(q), e,
                         if (runif(1) < .1) e else ""))
  }
  x <- paste(out, collapse = "")
  if (runif(1) < .1 && nchar(x) > 0) x <- sub("(\r\n|\r|\n)$", "", x)
  if (runif(1) < .05) x <- paste0("\ufeff", x)
  x
}
gen_fasta <- function() {
  e <- eol(); n <- sample(0:6, 1); out <- character(0)
  for (i in seq_len(n)) {
    t <- paste0("c", i, sample(c("", " desc x", "\tfoo", " \u2603"), 1))
    L <- sample(c(0, 1:200, 5000), 1)
    s <- rstr(L, BASES); w <- sample(c(60, 10, 1, 7, L), 1); if (w == 0) w <- 1
    body <- if (L == 0) character(0) else substring(s, seq(1, L, w), pmin(seq(1, L, w) + w - 1, L))
    if (runif(1) < .1 && length(body)) body <- paste0(body, sample(c(" ", "\t", "  "), 1))
    if (runif(1) < .1) body <- c(body, "; a comment")
    if (runif(1) < .1) body <- c(body, "")
    out <- c(out, paste0(c(paste0(">", t), body), e, collapse = ""))
  }
  x <- paste0(if (runif(1) < .05) paste0(";lead", e) else "", paste(out, collapse = ""))
  if (runif(1) < .1 && nchar(x) > 0) x <- sub("(\r\n|\r|\n)$", "", x)
  x
}

bytes_of <- function(x) { Encoding(x) <- "bytes"; charToRaw(x) }
split_lines_raw <- function(b) {
  # lines keeping their ends, as raw pieces
  nl <- which(b == as.raw(10)); st <- c(1, nl + 1); en <- c(nl, length(b))
  keep <- st <= en
  mapply(function(s, e) b[s:e], st[keep], en[keep], SIMPLIFY = FALSE)
}
SPECIAL <- as.raw(c(62, 64, 43, 0, 9, 32, 13, 10, 27, 31, 127, 0xc3, 0xa9, 0xff, 0x80, 59, 48))
mutate <- function(b) {
  kind <- sample(c("flip", "ins", "del", "insline", "delline", "crlf", "cr", "trunc", "dupline",
                   "swap", "special_start", "special_in", "ctrl", "nonascii", "long", "none"), 1)
  n <- length(b)
  pos <- function() if (n == 0) 1 else sample(n, 1)
  L <- split_lines_raw(b)
  b2 <- switch(kind,
    flip = { if (n) { p <- pos(); b[p] <- as.raw(bitwXor(as.integer(b[p]), bitwShiftL(1L, sample(0:7, 1)))) }; b },
    ins = { p <- pos(); append(b, sample(c(SPECIAL, as.raw(sample(0:255, 1))), 1), p - 1) },
    del = { if (n) b[-pos()] else b },
    insline = { if (length(L)) { p <- sample(length(L), 1); unlist(append(L, list(bytes_of(sample(c("\n", "+\n", "@x\n", ">y\n", "ACGT\n", "IIII\n", " \n", ";c\n"), 1))), p)) } else b },
    delline = { if (length(L)) unlist(L[-sample(length(L), 1)]) else b },
    crlf = { unlist(lapply(L, function(l) if (length(l) && l[length(l)] == as.raw(10) && (length(l) < 2 || l[length(l) - 1] != as.raw(13))) c(l[-length(l)], as.raw(c(13, 10))) else l)) },
    cr = { b[b == as.raw(10)] <- as.raw(13); b },
    trunc = { if (n) b[seq_len(sample(0:(n - 1), 1))] else b },
    dupline = { if (length(L)) { p <- sample(length(L), 1); unlist(append(L, L[p], p)) } else b },
    swap = { if (length(L) > 1) { p <- sample(length(L) - 1, 1); L[c(p, p + 1)] <- L[c(p + 1, p)]; unlist(L) } else b },
    special_start = { if (length(L)) { p <- sample(length(L), 1); L[[p]] <- c(sample(as.raw(c(62, 64, 43, 59, 32)), 1), L[[p]]); unlist(L) } else b },
    special_in = { if (length(L)) { p <- sample(length(L), 1); l <- L[[p]]; L[[p]] <- append(l, sample(as.raw(c(62, 64, 43, 32, 9)), 1), sample(0:max(0, length(l) - 1), 1)); unlist(L) } else b },
    ctrl = { p <- pos(); append(b, as.raw(sample(c(0:8, 11, 12, 14:31, 127), 1)), p - 1) },
    nonascii = { p <- pos(); append(b, as.raw(sample(c(0xc3, 0xa9, 0xe2, 0x98, 0x83, 0xff, 0x80), sample(1:3, 1))), p - 1) },
    long = { if (length(L)) { p <- sample(length(L), 1); l <- L[[p]]; r <- rep(if (length(l) > 1) l[1:(length(l) - 1)] else bytes_of("A"), 3000)[1:5000]; L[[p]] <- c(r, as.raw(10)); unlist(L) } else b },
    none = b)
  if (is.null(b2)) b2 <- raw(0)
  list(kind = kind, b = b2)
}

write_input <- function(b, gz, path) {
  if (gz && length(b) > 1 && runif(1) < .5) {
    cut <- sample(length(b) - 1, 1); p1 <- tempfile(); p2 <- tempfile()
    con <- gzfile(p1, "wb"); writeBin(b[1:cut], con); close(con)
    con <- gzfile(p2, "wb"); writeBin(b[(cut + 1):length(b)], con); close(con)
    writeBin(c(readBin(p1, "raw", 1e8), readBin(p2, "raw", 1e8)), path); unlink(c(p1, p2))
  } else if (gz) { con <- gzfile(path, "wb"); writeBin(b, con); close(con) } else writeBin(b, path)
  path
}
read_raw <- function(p) {
  if (!file.exists(p)) return(NULL)
  con <- gzfile(p, "rb"); on.exit(close(con))
  out <- raw(0)
  repeat { x <- readBin(con, "raw", 1e6); if (!length(x)) break; out <- c(out, x) }
  out
}
as_bytes <- function(d) lapply(d, function(col) { col <- as.character(col); Encoding(col) <- "bytes"; col })
same_frame <- function(got, ref) {
  g <- as_bytes(as.list(got)); r <- as_bytes(ref)
  identical(names(g), names(r)) && all(mapply(function(a, b) identical(unname(a), unname(b)), g, r))
}
with_block <- function(bs, expr) {
  if (is.na(bs)) Sys.unsetenv("SEQTURN_BLOCK_SIZE") else Sys.setenv(SEQTURN_BLOCK_SIZE = bs)
  on.exit(Sys.unsetenv("SEQTURN_BLOCK_SIZE"))
  expr
}
BLOCKS <- c(1, 7, 64, 4096, NA)

bad <- 0; cases <- 0; accepted <- 0; msgchk <- 0; msgbad <- 0
report <- function(kind, fq, gz, bs, what, b, extra = "") {
  bad <<- bad + 1
  dir.create(dir, showWarnings = FALSE)
  f <- file.path(dir, sprintf("bad%04d.%s", bad, if (fq) "fq" else "fa"))
  writeBin(b, f)
  cat(sprintf("DISAGREE %s fq=%s gz=%s block=%s mut=%s: %s %s\n", f, fq, gz, bs, kind, what, extra))
}

for (case in seq_len(N)) {
  fq <- runif(1) < .5
  base <- bytes_of(if (fq) gen_fastq() else gen_fasta())
  m <- mutate(base)
  if (runif(1) < .3) m <- { m2 <- mutate(m$b); m2$kind <- paste(m$kind, m2$kind, sep = "+"); m2 }
  b <- m$b
  gz <- runif(1) < .3
  inp <- write_input(b, gz, file.path(td, paste0("in", if (gz) ".gz" else "", if (fq) ".fq" else ".fa")))
  ref <- if (fq) ref_fastq(b) else ref_fasta(b)
  rd <- if (fq) read_fastq else read_fasta
  rdc <- if (fq) read_fastq_chunked else read_fasta_chunked
  tn <- if (fq) turn_fastq else turn_fasta
  cases <- cases + 1
  if (ref$ok) { accepted <- accepted + 1; rf <- ref_frame(ref$recs, fq) }
  for (bs in sample(BLOCKS, 2)) {
    how <- sample(c("path", "file", "pipe"), 1, prob = c(.6, .2, .2))
    src <- switch(how, path = inp, file = file(inp), pipe = pipe(paste("cat", shQuote(inp))))
    got <- with_block(bs, tryCatch(rd(src), error = function(e) e))
    if (inherits(got, "error")) {
      if (ref$ok) report(m$kind, fq, gz, bs, paste(how, "read refused a file ref accepts:"), b, conditionMessage(got))
      else if (!is.na(ref$record)) {
        msgchk <- msgchk + 1
        mm <- regmatches(conditionMessage(got), regexec("at record ([0-9]+) \\(line ([0-9]+)", conditionMessage(got)))[[1]]
        if ((how == "path" && !grepl(basename(inp), conditionMessage(got), fixed = TRUE)) || length(mm) < 3 ||
            as.integer(mm[2]) != ref$record) {
          msgbad <- msgbad + 1
          if (msgbad <= 30) cat(sprintf("MSG %s ref rec %d line %d (%s) | %s\n", m$kind, ref$record, ref$line, ref$why, conditionMessage(got)))
        }
      }
    } else if (!ref$ok) report(m$kind, fq, gz, bs, paste(how, "read accepted a file ref refuses:"), b, paste(ref$why, ref$record, ref$line))
    else if (!same_frame(got, rf)) report(m$kind, fq, gz, bs, paste(how, "read gave other records"), b)
  }
  bs <- sample(BLOCKS, 1)
  chunks <- list()
  got <- with_block(bs, tryCatch(rdc(inp, function(x, pos) { chunks[[length(chunks) + 1]] <<- x; TRUE }, chunk_size = sample(1:3, 1)), error = function(e) e))
  if (inherits(got, "error")) { if (ref$ok) report(m$kind, fq, gz, bs, "chunked refused:", b, conditionMessage(got)) }
  else if (!ref$ok) report(m$kind, fq, gz, bs, "chunked accepted a refused file", b, ref$why)
  else {
    all <- if (length(chunks)) do.call(rbind, chunks) else NULL
    if (is.null(all)) { if (length(ref$recs)) report(m$kind, fq, gz, bs, "chunked no records", b) }
    else if (!same_frame(all, rf)) report(m$kind, fq, gz, bs, "chunked other records", b)
  }
  bs <- sample(BLOCKS, 1)
  out <- file.path(td, paste0("out", if (runif(1) < .3) ".gz" else "", if (fq) ".fq" else ".fa"))
  unlink(out)
  got <- with_block(bs, tryCatch(tn(inp, out), error = function(e) e))
  if (inherits(got, "error")) {
    if (ref$ok) report(m$kind, fq, gz, bs, "turn refused:", b, conditionMessage(got))
    if (file.exists(out)) report(m$kind, fq, gz, bs, "turn error left output", b)
    if (length(list.files(td, all.files = TRUE, pattern = "part$"))) report(m$kind, fq, gz, bs, "part left", b)
  } else if (!ref$ok) report(m$kind, fq, gz, bs, "turn accepted a refused file", b, ref$why)
  else {
    want <- bytes_of(if (fq) ref_turn_fastq(ref$recs) else ref_turn_fasta(ref$recs))
    ob <- read_raw(out)
    if (!identical(ob, want)) report(m$kind, fq, gz, bs, "turn output differs", b)
    else {
      rr <- if (fq) ref_fastq(want) else ref_fasta(want)
      back <- tryCatch(rd(out), error = function(e) e)
      if (!rr$ok) report(m$kind, fq, gz, bs, "ref turn not re-readable by ref", b)
      else if (inherits(back, "error") || !same_frame(back, ref_frame(rr$recs, fq))) report(m$kind, fq, gz, bs, "turned does not read back", b)
      out2 <- file.path(td, paste0("out2", if (fq) ".fq" else ".fa"))
      unlink(out2)
      g2 <- with_block(sample(BLOCKS, 1), tryCatch(tn(out, out2), error = function(e) e))
      want2 <- bytes_of(if (fq) ref_turn_fastq(rr$recs) else ref_turn_fasta(rr$recs))
      if (inherits(g2, "error") || !identical(read_raw(out2), want2)) report(m$kind, fq, gz, bs, "turn twice differs", b)
      if (!fq && !inherits(g2, "error")) {
        w <- sample(c(0, 1, 5, 60), 1)
        # width given: turned twice at width w equals the original at width w
        o3 <- file.path(td, "w1.fa"); o4 <- file.path(td, "w2.fa"); unlink(c(o3, o4))
        tn(inp, o3, width = w); tn(o3, o4, width = w)
        want4 <- bytes_of(ref_turn_fasta(lapply(ref$recs, function(r) { r$s <- ref_rc(r$s); r }), width = w))
        if (!identical(read_raw(o4), want4)) report(m$kind, fq, gz, bs, "fasta width twice differs", b)
      }
    }
  }
}
cat(sprintf("SUMMARY seed=%d cases=%d accepted=%d disagreements=%d msgchecked=%d msgdiffer=%d\n", seed, cases, accepted, bad, msgchk, msgbad))
