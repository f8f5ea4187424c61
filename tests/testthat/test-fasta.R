# The FASTA reader of the README, the help page and the demo, as installed.
source(system.file("recipes", "read_fasta.R", package = "seqturn"), local = TRUE)

# Writes `text` to a file byte for byte and reads it back with the recipe.
read_text <- function(text) {
  path <- tempfile(fileext = ".fa")
  on.exit(unlink(path))
  writeBin(charToRaw(text), path)
  read_fasta(path)
}

test_that("the FASTA recipe reads what files hold at their edges", {
  two <- c(a = "ACGT", b = "TT")
  cases <- list(
    list("LF line ends", ">a first record\nAC\nGT\n>b\nTT\n", two),
    list("CRLF line ends", ">a first record\r\nAC\r\nGT\r\n>b\r\nTT\r\n", two),
    list("no last line end", ">a\nAC\nGT\n>b\nTT", two),
    list("CRLF, no last line end", ">a\r\nAC\r\nGT\r\n>b\r\nTT", two),
    list("blank lines", "\n>a\n\nAC\n\nGT\n\n>b\nTT\n\n", two),
    list("tab after the name", ">a\tfirst\nACGT\n>b  x y\nTT\n", two),
    list("no sequence lines", ">a\n>b\nAC\n>c", c(a = "", b = "AC", c = "")),
    list("no name, and space before one", ">\nAC\n> b c\nGT\n", stats::setNames(c("AC", "GT"), c("", "b"))),
    list("'>' inside a line", ">a x>y\nAC>GT\n", c(a = "AC>GT")),
    list("one line", ">a", c(a = "")),
    list("empty file", "", character(0))
  )
  for (case in cases) {
    expect_identical(read_text(case[[2]]), case[[3]], info = case[[1]])
  }
})

test_that("the FASTA recipe keeps bytes and gives seq_turn() what it turns", {
  # Non-ASCII and invalid UTF-8 bytes come through as they are.
  x <- read_text(">s\xc3\xa9q d\xc3\xa9j\xc3\xa0\nAC\xc3\xa9\xff\nGT\n")
  expect_identical(lapply(c(names(x), unname(x)), charToRaw),
                   list(charToRaw("s\xc3\xa9q"), charToRaw("AC\xc3\xa9\xffGT")))
  expect_identical(seq_turn(read_text(">a\r\nAAC\r\nG\r\n>b\r\nT")), c(a = "CGTT", b = "A"))
})

test_that("the FASTA recipe reads what a writer of random files wrote", {
  set.seed(20)
  for (round in 1:20) {
    n <- sample(0:30, 1)
    ids <- sprintf("r%d_%s", seq_len(n), sample(c("x", "long.id", "a|b"), n, TRUE))
    seqs <- vapply(sample(c(0:200, 2000), n, TRUE), function(k) {
      paste(sample(c("A", "C", "G", "T", "n", "-"), k, TRUE), collapse = "")
    }, "")
    # One record past 1e6 bytes, longer than substring()'s default end.
    if (n && round %% 5 == 0) seqs[n] <- strrep("ACGTTGCA", 2e5)
    eol <- sample(c("\n", "\r\n"), 1)
    lines <- unlist(lapply(seq_len(n), function(i) {
      width <- sample(c(10, 60, 80), 1)
      at <- seq(1, max(nchar(seqs[i]), 1), by = width)
      c(paste0(">", ids[i], if (i %% 2) " some description\twith tabs"),
        if (nzchar(seqs[i])) substring(seqs[i], at, at + width - 1))
    }))
    text <- paste0(paste(lines, collapse = eol), if (sample(c(TRUE, FALSE), 1)) eol)
    expected <- if (n) stats::setNames(seqs, ids) else character(0)
    expect_identical(read_text(text), expected, info = paste("round", round))
  }
})
