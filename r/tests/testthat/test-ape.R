# k2p gives ape's K80 figures; dist_k80 gives what dist.dna gives.

max_relative <- function(a, b) {
  a <- as.vector(a)
  b <- as.vector(b)
  stopifnot(identical(is.na(a), is.na(b)))
  known <- !is.na(b)
  max(c(0, abs(a[known] - b[known]) / pmax(abs(b[known]), 1e-300)))
}

alignments <- function() {
  skip_if_not_installed("ape")
  data("woodmouse", package = "ape", envir = environment())
  synthetic <- ape::as.DNAbin(synthetic_letters())
  list(woodmouse = woodmouse, synthetic = synthetic)
}

test_that("k2p gives ape's distances and variances", {
  for (x in alignments()) {
    a <- ape::dist.dna(x, model = "K80", variance = TRUE, pairwise.deletion = TRUE)
    # Every character but A, C, G and T missing, as ape has it.
    d <- k2p(x, gap = "-?NRYMWSKVHDB")
    ok <- d$status == "ok"
    expect_lte(max_relative(as.vector(d$K)[ok], as.vector(a)[ok]), 1e-12)
    expect_lte(max_relative(as.vector(d$var.K)[ok], attr(a, "variance")[ok]), 1e-12)
  }
  x <- alignments()$woodmouse
  expect_equal(as.matrix(k2p(x, gap = "-N")$K),
               as.matrix(ape::dist.dna(x, model = "K80", pairwise.deletion = TRUE)),
               tolerance = 1e-12)
})

test_that("dist_k80 is ape's dist.dna, attributes and all", {
  dist.dna <- ape::dist.dna
  for (x in alignments()) {
    for (variance in c(FALSE, TRUE)) {
      for (deletion in c(TRUE, FALSE)) {
        ours <- dist_k80(x, variance = variance, pairwise.deletion = deletion)
        theirs <- dist.dna(x, model = "K80", variance = variance,
                           pairwise.deletion = deletion)
        expect_true(isTRUE(all.equal(ours, theirs)),
                    label = paste(variance, deletion, all.equal(ours, theirs)))
        expect_identical(names(attributes(ours)), names(attributes(theirs)))
      }
    }
  }
})
