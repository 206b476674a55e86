# An interrupt stops a long call, within a second. Another process sends
# it, as a terminal does, to an R of its own.

test_that("an interrupt stops a long call within a second", {
  script <- tempfile(fileext = ".R")
  writeLines(c(
    "library(peltrix)",
    "# 10^11 positions of pairs: about 2 s on one thread here.",
    "x <- as.list(rep(strrep('ACGT', 50000), 1000))",
    "names(x) <- paste0('s', seq_along(x))",
    "system(sprintf('(sleep 0.2; kill -INT %d) &', Sys.getpid()))",
    "started <- Sys.time()",
    "r <- tryCatch({ k2p(x, threads = 1); 'completed' },",
    "              interrupt = function(e) 'interrupted')",
    "cat(r, as.numeric(difftime(Sys.time(), started, units = 'secs')), '\\n')"),
    script)
  said <- system2(file.path(R.home("bin"), "Rscript"), script, stdout = TRUE,
                  env = paste0("R_LIBS=", shQuote(paste(.libPaths(), collapse = ":"))))
  words <- strsplit(trimws(said[length(said)]), " ")[[1]]
  expect_identical(words[1], "interrupted")
  # The interrupt came 0.2 s after the start.
  expect_lt(as.numeric(words[2]), 0.2 + 1.0)
})
