# Every kind of input gives the same; refusals stop with the command's
# message.

test_that("every kind of input gives the same", {
  skip_if_not_installed("ape")
  path <- woodmouse_file()
  expected <- k2p(path, gap = "N")
  x <- ape::read.dna(path, format = "fasta")
  letters <- toupper(as.character(x))
  inputs <- list(
    "DNAbin matrix" = x,
    "DNAbin list" = as.list(x),
    "character matrix" = letters,
    "list of strings" = as.list(apply(letters, 1, paste, collapse = "")),
    "named character vector" = apply(letters, 1, paste, collapse = "")
  )
  for (what in names(inputs)) {
    got <- k2p(inputs[[what]], gap = "N")
    expect_identical(unclass(got), unclass(expected), label = what)
  }
  unnamed <- k2p(unname(letters), gap = "N")
  expect_null(attr(unnamed$K, "Labels"))
  expect_identical(as.vector(unnamed$K), as.vector(expected$K))
})

test_that("a refused alignment stops with the command's message", {
  broken <- tempfile(fileext = ".fasta")
  writeLines(c(">a", "ACGT", ">b", "ACG"), broken)
  expect_error(k2p(broken), command_refusal(broken), fixed = TRUE)
  missing <- file.path(tempdir(), "missing.fasta")
  expect_error(k2p(missing), command_refusal(missing), fixed = TRUE)
  cases <- list(
    list(list(a = "ACGT", b = "ACG"),
         'sequence 2 ("b") has 3 positions, but sequence 1 ("a") has 4'),
    list(list(a = "ACGT", b = NA_character_), 'sequence 2 ("b") is NA'),
    list(rbind(a = c("A", "C"), b = c("A", "CG")),
         'sequence 2 ("b"): column 2 holds "CG", not one character'),
    list(structure(matrix(as.raw(c(0x88, 0x01)), 2), class = "DNAbin"),
         'sequence 2 ("2"): column 1 holds the byte 0x01, which is no DNAbin code')
  )
  for (case in cases) expect_error(k2p(case[[1]]), case[[2]], fixed = TRUE)
})

test_that("arguments are checked", {
  x <- list(a = "ACGT", b = "ACGA")
  expect_error(k2p(x, gap = ""), "gap must be NULL or one string")
  expect_error(k2p(x, range = c(0, 5)), "range must be c\\(FROM, TO\\)")
  expect_error(k2p(x, range = c(6, 5)), "FROM at most TO")
  expect_error(k2p(x, min.sites = -1), "min.sites must be a whole number")
  expect_error(k2p(x, threads = 0), "threads must be a whole number of 1 or more")
  expect_error(k2p(x, rna = TRUE), "rna = TRUE is not available yet")
  expect_error(k2p(x, complete.deletion = NA), "complete.deletion must be TRUE or FALSE")
  expect_error(k2p(42), "x must be a DNAbin matrix")
})

test_that("every number of threads gives the same", {
  x <- synthetic_letters(n = 120, length = 600, seed = 9)
  one <- k2p(x, threads = 1)
  for (threads in c(2, 5, 16)) expect_identical(k2p(x, threads = threads), one)
})
