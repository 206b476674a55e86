# What the tests share: the command the package must agree with, the
# example alignment and a synthetic one with every kind of pair.

dist_program <- function() {
  program <- Sys.getenv("PELTRIX_DIST", Sys.which("peltrix-dist"))
  if (!nzchar(program)) skip("peltrix-dist is not built (set PELTRIX_DIST)")
  program
}

woodmouse_file <- function() {
  examples <- Sys.getenv("PELTRIX_EXAMPLES")
  if (!nzchar(examples)) skip("the examples are not found (set PELTRIX_EXAMPLES)")
  file.path(examples, "woodmouse.fasta")
}

# The command's table of `path` with `options`, as a data frame.
command_table <- function(path, options = character()) {
  out <- tempfile(fileext = ".tsv")
  on.exit(unlink(out))
  status <- system2(dist_program(), c("--quiet", "-o", out, options, shQuote(path)))
  stopifnot(status == 0)
  utils::read.delim(out, na.strings = "NA", stringsAsFactors = FALSE,
                    quote = "", comment.char = "")
}

# The command's message for a refused `path`.
command_refusal <- function(path) {
  said <- suppressWarnings(system2(dist_program(), c("--quiet", shQuote(path)),
                                   stdout = TRUE, stderr = TRUE))
  sub("^peltrix-dist: ", "", said[[1]])
}

# Equal as far as R's reading of the decimal texts allows: the counts and
# names exactly, the figures to 1e-15 relative, NA where the other is.
expect_same_table <- function(got, expected, what = "") {
  expect_identical(names(got), names(expected), label = what)
  for (column in c("i", "j", "sites", "transitions", "transversions", "gap_runs"))
    expect_true(all(got[[column]] == expected[[column]]),
                label = paste(what, column))
  for (column in c("name_i", "name_j"))
    expect_identical(as.character(got[[column]]), expected[[column]],
                     label = paste(what, column))
  expect_identical(as.character(got$status), expected$status, label = what)
  for (column in c("percent_difference", "A", "se_A", "B", "se_B", "K", "se_K")) {
    a <- got[[column]]
    b <- expected[[column]]
    expect_identical(is.na(a), is.na(b), label = paste(what, column))
    known <- !is.na(b) & b != 0
    expect_lte(max(c(0, abs(a[known] - b[known]) / abs(b[known]))), 1e-15,
               label = paste(what, column))
    expect_true(all(a[!is.na(b) & b == 0] == 0), label = paste(what, column))
  }
}

# Related sequences as a character matrix of letters, with every kind of
# pair: close and distant ones, saturated ones, gaps in runs, N, ambiguity
# codes and lower case, two sequences of gaps but one site, and one of N
# alone.
synthetic_letters <- function(n = 30, length = 1200, seed = 5) {
  set.seed(seed)
  bases <- c("A", "C", "G", "T")
  root <- sample(bases, length, replace = TRUE)
  rows <- list()
  for (k in seq_len(n - 3)) {
    rate <- if (k %% 9 == 0) 0.9 else stats::runif(1, 0, 0.3)
    s <- root
    changed <- stats::runif(length) < rate
    s[changed] <- sample(bases, sum(changed), replace = TRUE)
    for (g in seq_len(sample(0:5, 1))) {
      start <- sample(length - 12, 1)
      s[start:(start + sample(0:10, 1))] <- "-"
    }
    for (mark in c("N", "N", "R", "Y")) s[stats::runif(length) < 0.004] <- mark
    lower <- stats::runif(length) < 0.05
    s[lower] <- tolower(s[lower])
    rows[[sprintf("seq%02d sample", k)]] <- s
  }
  for (gaps in list(c("gaps", 5), c("gaps too", 9))) {
    s <- rep("-", length)
    s[as.integer(gaps[2])] <- "A"
    rows[[gaps[1]]] <- s
  }
  rows[["unknown"]] <- rep("N", length)
  do.call(rbind, rows)
}

write_fasta <- function(letters, path) {
  writeLines(paste0(">", rownames(letters), "\n",
                    apply(letters, 1, paste, collapse = "")), path)
  path
}
