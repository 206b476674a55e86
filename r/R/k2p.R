# The R face of peltrix: argument checks, the sequences as the C++ side
# takes them, and the figures as dist objects.

# The non-ACGT codes of ape's DNAbin, each the gap for dist_k80: ape leaves
# out every position that is not a known base, as these gaps are.
.ape_missing <- "-?NRYMWSKVHDB"

.status_names <- function() .Call(peltrix_status_names)

.check_flag <- function(value, name) {
  if (!is.logical(value) || length(value) != 1L || is.na(value))
    stop(name, " must be TRUE or FALSE", call. = FALSE)
  value
}

.check_count <- function(value, name, least = 0) {
  if (!is.numeric(value) || length(value) != 1L || is.na(value) ||
      value != floor(value) || value < least)
    stop(name, " must be a whole number of ", least, " or more", call. = FALSE)
  as.numeric(value)
}

# The sequences of x as the C++ side reads them: list(kind, data, labels),
# labels NULL when x has none (dist objects then have none either).
.sequences <- function(x) {
  if (inherits(x, "DNAbin") && is.list(x)) {
    if (!requireNamespace("ape", quietly = TRUE))
      stop("a list of class DNAbin needs the package ape", call. = FALSE)
    x <- as.matrix(x)
  }
  if (is.character(x) && is.null(dim(x)) && length(x) == 1L && is.null(names(x)))
    return(list(kind = "file", data = path.expand(x), labels = NULL))
  if (is.raw(x) && is.matrix(x))
    return(list(kind = "dnabin", data = x, labels = rownames(x)))
  if (is.character(x) && is.matrix(x))
    return(list(kind = "chars", data = x, labels = rownames(x)))
  if (is.list(x) && all(vapply(x, function(s) is.character(s) && length(s) == 1L,
                                logical(1))))
    x <- unlist(x, use.names = TRUE)
  if (is.character(x) && is.null(dim(x)))
    return(list(kind = "strings", data = unname(x), labels = names(x)))
  stop("x must be a DNAbin matrix or list, a character matrix of letters, ",
       "a list of sequences (strings) or a file name", call. = FALSE)
}

# Every pair's figures of x (see k2p), as the C++ side gives them.
.run <- function(x, gap, rna, complete.deletion, range, min.sites, threads) {
  if (!is.null(gap) && (!is.character(gap) || length(gap) != 1L ||
                        is.na(gap) || nchar(gap, type = "bytes") == 0L))
    stop("gap must be NULL or one string of gap characters", call. = FALSE)
  if (.check_flag(rna, "rna"))
    stop("rna = TRUE is not available yet: peltrix-dist has no --rna; ",
         "write U as T in the sequences", call. = FALSE)
  .check_flag(complete.deletion, "complete.deletion")
  if (!is.null(range)) {
    if (!is.numeric(range) || length(range) != 2L || anyNA(range) ||
        any(range != floor(range)) || range[1] < 1 || range[2] < range[1])
      stop("range must be c(FROM, TO), two positions counted from 1 with ",
           "FROM at most TO", call. = FALSE)
    range <- as.numeric(range)
  }
  min.sites <- .check_count(min.sites, "min.sites")
  if (!is.null(threads)) {
    threads <- .check_count(threads, "threads", least = 1)
    if (threads > 4096) stop("threads must be at most 4096", call. = FALSE)
    threads <- as.integer(threads)
  }
  input <- .sequences(x)
  labels <- input$labels
  n <- if (input$kind == "file") 0L else
    if (input$kind == "strings") length(input$data) else nrow(input$data)
  # The sequences are named in messages by their labels, or by number.
  names <- if (is.null(labels)) as.character(seq_len(n)) else as.character(labels)
  result <- .Call(peltrix_k2p, input$kind, input$data, names, gap,
                  complete.deletion, range, min.sites, threads)
  if (!is.null(result$error)) stop(result$error, call. = FALSE)
  # The labels of the dist objects: as x has them (perhaps none).
  result$labels <- if (input$kind == "file") result$names else labels
  result
}

# A dist object as ape and stats make them.
.dist <- function(values, size, labels) {
  attr(values, "Size") <- size
  attr(values, "Labels") <- labels
  attr(values, "Diag") <- attr(values, "Upper") <- FALSE
  class(values) <- "dist"
  values
}

k2p <- function(x, gap = NULL, rna = FALSE, complete.deletion = FALSE,
                range = NULL, min.sites = 0, threads = NULL) {
  r <- .run(x, gap, rna, complete.deletion, range, min.sites, threads)
  figures <- c("K", "A", "B", "var.K", "var.A", "var.B", "percent.difference",
               "sites", "transitions", "transversions", "gap.runs")
  out <- lapply(r[figures], .dist, size = length(r$names), labels = r$labels)
  out$status <- factor(.status_names()[r$status + 1L], levels = .status_names())
  attr(out, "sequences") <- r$names
  class(out) <- "k2p"
  out
}

as.data.frame.k2p <- function(x, row.names = NULL, optional = FALSE, ...) {
  names <- attr(x, "sequences")
  n <- length(names)
  # The pairs in the order of the dist objects: (1,2), (1,3), ..., (n-1,n).
  i <- rep.int(seq_len(n), n - seq_len(n))
  j <- as.integer(unlist(lapply(seq_len(n), function(k) seq_len(n)[-seq_len(k)])))
  se <- function(v) sqrt(as.vector(v))
  data.frame(
    i = i, j = j, name_i = names[i], name_j = names[j],
    sites = as.vector(x$sites), transitions = as.vector(x$transitions),
    transversions = as.vector(x$transversions),
    gap_runs = as.vector(x$gap.runs),
    percent_difference = as.vector(x$percent.difference),
    A = as.vector(x$A), se_A = se(x$var.A), B = as.vector(x$B),
    se_B = se(x$var.B), K = as.vector(x$K), se_K = se(x$var.K),
    status = x$status, row.names = row.names, stringsAsFactors = FALSE)
}

print.k2p <- function(x, ...) {
  n <- length(attr(x, "sequences"))
  counts <- table(x$status)
  cat("Kimura two-parameter distances of ", n, " sequences, ",
      length(x$status), " pairs (",
      paste(names(counts), counts, sep = ": ", collapse = ", "), ")\n",
      "Elements: ", paste(names(x), collapse = ", "), "\n", sep = "")
  invisible(x)
}

dist_k80 <- function(x, variance = FALSE, pairwise.deletion = TRUE,
                     threads = NULL) {
  .check_flag(variance, "variance")
  .check_flag(pairwise.deletion, "pairwise.deletion")
  r <- .run(x, gap = .ape_missing, rna = FALSE,
            complete.deletion = !pairwise.deletion, range = NULL,
            min.sites = 0, threads = threads)
  d <- r$K
  v <- r$var.K
  # Where there is no estimate (no site, or saturated), the figures ape's
  # formula gives: NaN, Inf or the logarithm of a small positive number.
  other <- r$status != 0L
  if (any(other)) {
    L <- r$sites[other]
    P <- r$transitions[other] / L
    Q <- r$transversions[other] / L
    a1 <- 1 - 2 * P - Q
    a2 <- 1 - 2 * Q
    suppressWarnings({
      d[other] <- -0.5 * log(a1 * sqrt(a2))
      c1 <- 1 / a1
      c3 <- (c1 + 1 / a2) / 2
      v[other] <- (c1^2 * P + c3^2 * Q - (c1 * P + c3 * Q)^2) / L
    })
  }
  d <- .dist(d, length(r$names), r$labels)
  class(d) <- NULL
  # The call ape records for the same figures.
  called <- match.call()
  attr(d, "call") <- call(
    "dist.dna", x = called$x, model = "K80",
    variance = if (is.null(called$variance)) FALSE else called$variance,
    pairwise.deletion = if (is.null(called$pairwise.deletion)) TRUE
                        else called$pairwise.deletion)
  attr(d, "method") <- "K80"
  class(d) <- "dist"
  if (variance) attr(d, "variance") <- v
  d
}
