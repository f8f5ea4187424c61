# Expects `err`, a condition caught from seq_turn(), to be the error it
# stops with for a refused argument: of class seqturn_error, with exactly
# `message`, and with `call`, the call as the user's code wrote it.
expect_seqturn_error <- function(err, message, call, info = NULL) {
  expect_identical(class(err), c("seqturn_error", "error", "condition"), info = info)
  expect_identical(conditionMessage(err), message, info = info)
  expect_identical(conditionCall(err), call, info = info)
}
