# Writes the figures of R's ape for the alignments beside this script:
# for each FASTA file X.fasta, X.ape.tsv holds i, j, K and the standard
# error of K (the square root of ape's variance) of every pair i < j, with
# pairwise deletion, as 17 significant digits; NaN where ape gives none.
# The woodmouse alignment is read from examples/ and also written here as
# interleaved PHYLIP by ape, an input written by another program.
# Run from this folder: Rscript ape_k80.R
library(ape)

figures <- function(fasta, out) {
  x <- read.dna(fasta, format = "fasta")
  d <- dist.dna(x, model = "K80", variance = TRUE, pairwise.deletion = TRUE)
  k <- as.matrix(d)
  n <- nrow(k)
  # The variances come in the order of the distances in `d`.
  v <- as.matrix(structure(attr(d, "variance"), class = "dist", Size = n))
  lines <- character(0)
  for (i in seq_len(n - 1)) {
    for (j in (i + 1):n) {
      lines <- c(lines, sprintf("%d\t%d\t%.17g\t%.17g", i, j, k[i, j],
                                sqrt(v[i, j])))
    }
  }
  writeLines(c("i\tj\tK\tse_K", lines), out)
}

woodmouse <- "../../../../../examples/woodmouse.fasta"
figures(woodmouse, "woodmouse.ape.tsv")
figures("synth8x300.fasta", "synth8x300.ape.tsv")
figures("barcodes24x200.fasta", "barcodes24x200.ape.tsv")
write.dna(read.dna(woodmouse, format = "fasta"), "woodmouse.phy",
          format = "interleaved")
cat(R.version.string, "ape", as.character(packageVersion("ape")), "\n")
