\name{dist_k80}
\alias{dist_k80}
\title{What ape's dist.dna gives for the K80 model}
\description{
The distances of \code{ape::dist.dna(x, model = "K80", variance =
variance, pairwise.deletion = pairwise.deletion)}, with the same labels
and attributes, computed by peltrix on every core: a script, or a package
built on ape's distance objects, swaps the one call and keeps the rest.
}
\usage{
dist_k80(x, variance = FALSE, pairwise.deletion = TRUE, threads = NULL)
}
\arguments{
  \item{x}{the alignment, as for \code{\link{k2p}}: usually an ape
    \code{DNAbin} matrix.}
  \item{variance}{whether to give the variances as the attribute
    \code{variance}.}
  \item{pairwise.deletion}{\code{TRUE}: each pair is compared where both
    have a base (A, C, G or T); \code{FALSE}: only the columns where every
    sequence has one.}
  \item{threads}{as for \code{\link{k2p}}.}
}
\value{
  A \code{\link{dist}} object as \code{ape::dist.dna} makes it (attributes
  \code{Size}, \code{Labels}, \code{Diag}, \code{Upper}, \code{call} as ape
  records it, \code{method} and, when asked, \code{variance}). Where
  peltrix has no estimate (no compared site, or saturation) the value is
  the one ape's formula gives there.
}
\seealso{\code{\link{k2p}}}
\examples{
x <- rbind(a = strsplit("ACGTACGTAC", "")[[1]],
           b = strsplit("ACGTACGTAT", "")[[1]],
           c = strsplit("ACGAACGTNN", "")[[1]])
dist_k80(x, variance = TRUE)
if (requireNamespace("ape", quietly = TRUE)) {
  library(ape)
  data(woodmouse)
  all.equal(dist_k80(woodmouse, variance = TRUE),
            dist.dna(woodmouse, model = "K80", variance = TRUE,
                     pairwise.deletion = TRUE))
}
}
