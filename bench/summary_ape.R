# The figures of peltrix-dist summary computed the plain way in R: the
# whole matrix of K from ape's dist.dna, then each specimen's nearest
# neighbour, each group's largest K within and smallest K to another
# group, the gap, and clusters by single linkage at a threshold.
#
# Usage: Rscript summary_ape.R ALIGNMENT GROUPS THRESHOLD PREFIX
# Writes PREFIX.nearest.tsv (name, nearest, K), PREFIX.groups.tsv
# (group, size, max_within, min_between, gap) and the number of clusters
# in PREFIX.clusters.txt. Needs r-cran-ape.
library(ape)
args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 4) {
  stop("usage: Rscript summary_ape.R ALIGNMENT GROUPS THRESHOLD PREFIX")
}
threshold <- as.numeric(args[3])
prefix <- args[4]

x <- read.dna(args[1], format = "fasta")
table <- read.delim(args[2], header = TRUE, colClasses = "character",
                    quote = "")
group <- table[[2]][match(rownames(x), table[[1]])]
if (anyNA(group)) stop("a specimen has no group")

m <- as.matrix(dist.dna(x, model = "K80", pairwise.deletion = TRUE))
diag(m) <- NA

# Each specimen's nearest neighbour; which.min takes the first of a tie.
nearest <- apply(m, 1, which.min)
write.table(data.frame(name = rownames(m), nearest = colnames(m)[nearest],
                       K = m[cbind(seq_len(nrow(m)), nearest)]),
            paste0(prefix, ".nearest.tsv"), sep = "\t", quote = FALSE,
            row.names = FALSE)

# Each group's largest K within and smallest K to another group.
groups <- unique(group)
figures <- t(sapply(groups, function(g) {
  inside <- group == g
  within <- m[inside, inside, drop = FALSE]
  between <- m[inside, !inside, drop = FALSE]
  max_within <- if (sum(inside) > 1) max(within, na.rm = TRUE) else NA
  min_between <- if (any(!inside)) min(between, na.rm = TRUE) else NA
  c(sum(inside), max_within, min_between, min_between - max_within)
}))
write.table(data.frame(group = groups, size = figures[, 1],
                       max_within = figures[, 2], min_between = figures[, 3],
                       gap = figures[, 4]),
            paste0(prefix, ".groups.tsv"), sep = "\t", quote = FALSE,
            row.names = FALSE)

# Single linkage: the clusters of the tree cut at the threshold.
diag(m) <- 0
clusters <- cutree(hclust(as.dist(m), method = "single"), h = threshold)
writeLines(as.character(length(unique(clusters))),
           paste0(prefix, ".clusters.txt"))
