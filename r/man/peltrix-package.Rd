\name{peltrix-package}
\alias{peltrix-package}
\alias{peltrix}
\docType{package}
\title{Kimura two-parameter distances of aligned nucleotide sequences}
\description{
The figures of the command \code{peltrix-dist} for every pair of an
alignment, as R objects: \code{\link{k2p}} gives all of them as
\code{dist} objects, \code{\link{dist_k80}} what ape's \code{dist.dna}
gives for the K80 model. The counting runs on every core, outside R's
thread.
}
\keyword{package}
