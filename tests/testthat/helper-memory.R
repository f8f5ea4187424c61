# Vector and cons memory in use after a full collection, in MB.
mb_in_use <- function() sum(gc(full = TRUE)[, 2])
