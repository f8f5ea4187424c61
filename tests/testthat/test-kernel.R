# Strings of every length 0-130 in which, across 255 strings of one length,
# every byte value 1-255 stands at every position. Lengths run over several
# 16-byte blocks so that each way a tail can fall is covered.
kernel_fixture <- function(offset = 0L) {
  unlist(lapply(0:130, function(len) {
    vapply(1:255, function(start) {
      rawToChar(as.raw((start + offset + seq_len(len) - 2L) %% 255L + 1L))
    }, "")
  }))
}

test_that("the block kernel matches the reference on every byte, position and length", {
  for (offset in c(0L, 7L)) {
    x <- kernel_fixture(offset)
    expected <- list(DNA = reference_turn(x, "DNA"), RNA = reference_turn(x, "RNA"))
    # Each switch rebuilds the tables the kernel reads.
    for (type in c("DNA", "RNA", "DNA", "RNA")) {
      expect_same_bytes(turn_impl(x, type), expected[[type]])
    }
  }
})

# Long strings of sequence letters, whose length leaves the last 16-byte
# block at each kind of edge: 4096 is whole blocks; the last block of 4095
# overlaps the one before it by one byte and that of 4097 by 15; 1000 and
# 100003 leave overlaps in between.
test_that("long strings with letters at block edges are turned exactly", {
  set.seed(11)
  letters_pool <- charToRaw("ACGTUNRYSWKMBVDHacgtunryswkmbvdh-.")
  for (len in c(1000L, 4095L, 4096L, 4097L, 100003L)) {
    x <- rawToChar(sample(letters_pool, len, TRUE))
    for (type in c("DNA", "RNA")) {
      expect_same_bytes(turn_impl(x, type), reference_turn(x, type))
    }
  }
})
