library(testthat)
library(seqturn)

test_check("seqturn")
