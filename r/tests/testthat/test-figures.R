# The package's figures are the command's, with the same options.

runs <- list(
  list(arguments = list(), options = character()),
  list(arguments = list(gap = "N"), options = c("--gap", "N")),
  list(arguments = list(gap = "-n?"), options = c("--gap", shQuote("-n?"))),
  list(arguments = list(complete.deletion = TRUE),
       options = "--complete-deletion"),
  list(arguments = list(range = c(30, 700)), options = c("--range", "30-700")),
  list(arguments = list(range = c(900, 99999), gap = "N"),
       options = c("--range", "900-99999", "--gap", "N")),
  list(arguments = list(min.sites = 960), options = c("--min-sites", "960"))
)

test_that("every column is the command's", {
  letters <- synthetic_letters()
  synthetic <- write_fasta(letters, tempfile(fileext = ".fasta"))
  for (path in c(woodmouse_file(), synthetic)) {
    for (run in runs) {
      what <- paste(basename(path), paste(run$options, collapse = " "))
      expected <- command_table(path, run$options)
      got <- as.data.frame(do.call(k2p, c(list(path), run$arguments)))
      expect_same_table(got, expected, what)
      if (path == synthetic) {
        held <- as.data.frame(do.call(k2p, c(list(letters), run$arguments)))
        expect_same_table(held, expected, paste(what, "(matrix)"))
      }
    }
  }
})

test_that("undefined figures are NA by status", {
  d <- k2p(synthetic_letters(), min.sites = 1100)
  status <- as.character(d$status)
  expect_setequal(unique(status), c("ok", "saturated", "no_sites", "few_sites"))
  for (name in c("K", "A", "B", "var.K", "var.A", "var.B"))
    expect_identical(is.na(as.vector(d[[name]])), status != "ok", label = name)
  expect_identical(is.na(as.vector(d$percent.difference)), status == "no_sites")
  expect_true(all(as.vector(d$sites)[status == "few_sites"] < 1100))
})

test_that("the objects are dist objects of the sequences", {
  d <- k2p(woodmouse_file(), gap = "N")
  expect_s3_class(d, "k2p")
  for (name in c("K", "A", "B", "var.K", "sites")) {
    expect_s3_class(d[[name]], "dist")
    expect_identical(attr(d[[name]], "Size"), 15L)
    expect_identical(attr(d[[name]], "Labels")[1:2], c("No305", "No304"))
  }
  m <- as.matrix(d$K)
  expect_identical(dim(m), c(15L, 15L))
  expect_identical(m[2, 1], as.vector(d$K)[1])
  expect_output(print(d), "15 sequences, 105 pairs")
  one <- k2p(list(only = "ACGT"))
  expect_identical(length(one$K), 0L)
  expect_identical(nrow(as.data.frame(one)), 0L)
})
