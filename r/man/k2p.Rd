\name{k2p}
\alias{k2p}
\alias{as.data.frame.k2p}
\alias{print.k2p}
\title{Kimura two-parameter figures of every pair, as peltrix-dist gives them}
\description{
Compares every pair of sequences of an alignment with the rules and
arithmetic of the command \code{peltrix-dist}, on every core: the compared
sites, transitions, transversions and gap runs, the percentage difference,
and Kimura's two-parameter estimates A (transitions), B (transversions) and
the distance K = A + B with their large-sample variances.
}
\usage{
k2p(x, gap = NULL, rna = FALSE, complete.deletion = FALSE, range = NULL,
    min.sites = 0, threads = NULL)

\method{as.data.frame}{k2p}(x, row.names = NULL, optional = FALSE, ...)

\method{print}{k2p}(x, ...)
}
\arguments{
  \item{x}{the alignment: an ape \code{DNAbin} matrix (or list of sequences
    of one length), a character matrix of single letters (one row a
    sequence), a list or named character vector of equal-length strings,
    or the name of a file peltrix-dist reads (aligned FASTA, plain or
    gzip-compressed, or a save file). Row names or names label the
    sequences. For \code{as.data.frame} and \code{print}, a \code{k2p}
    object.}
  \item{gap}{the gap characters, one string (each character is a gap,
    letters in either case; the command's \code{--gap}); \code{NULL}: the
    command's default.}
  \item{rna}{must be \code{FALSE}: peltrix-dist has no \code{--rna} yet.}
  \item{complete.deletion}{drop every column in which a sequence has a
    gap (\code{--complete-deletion}).}
  \item{range}{\code{c(FROM, TO)}: compare the positions FROM to TO only,
    counted from 1 (\code{--range FROM-TO}).}
  \item{min.sites}{a pair of fewer compared sites has no estimate (status
    \code{few_sites}; \code{--min-sites}).}
  \item{threads}{the threads to count on; \code{NULL}: every core the
    process may use. The figures are the same for every number.}
  \item{row.names, optional, ...}{as for \code{\link{as.data.frame}};
    \code{optional} and \code{...} are not used.}
}
\value{
  An object of class \code{k2p}: a list of \code{\link{dist}} objects
  (labelled as \code{x} is) \code{K}, \code{A}, \code{B}, their variances
  \code{var.K}, \code{var.A}, \code{var.B}, \code{percent.difference}, the
  counts \code{sites}, \code{transitions}, \code{transversions} and
  \code{gap.runs}, and the factor \code{status} (\code{ok},
  \code{saturated}, \code{no_sites}, \code{few_sites}), each in the order
  of a dist object: (1,2), (1,3), ..., (n-1,n). The figures a status
  leaves undefined are \code{NA}.

  \code{as.data.frame} gives the command's table: one row a pair, the
  columns \code{i j name_i name_j sites transitions transversions gap_runs
  percent_difference A se_A B se_B K se_K status}, the standard errors
  being the square roots of the variances.

  A refused alignment or file stops with the command's message.
}
\details{
  With \code{gap = "-N"} (or the command's default once it counts every
  character but A, C, G and T as missing), \code{as.matrix(k2p(x)$K)} is
  what \code{ape::dist.dna(x, model = "K80", pairwise.deletion = TRUE)}
  gives, and \code{k2p(x)$var.K} its variance, to rounding.
  An interrupt (Ctrl-C) stops a long call.
}
\seealso{\code{\link{dist_k80}}}
\examples{
x <- list(a = "ACGTACGTAC", b = "ACGTACGTAT", c = "ACGAACGTNN")
d <- k2p(x, gap = "-N")
as.matrix(d$K)
as.data.frame(d)
}
