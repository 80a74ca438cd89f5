# read_strov against data.table::fread of the same table as CSV, and one
# column against the whole read.
#
# The table: 10^6 rows of int32 columns (x, i1, n0 with missing values, n1),
# doubles (d0 with missing values, d1, f0, f1), a boolean, a string of 5
# values, one of 10^6 values, and unique string labels. The CSV is
# data.table::fwrite's, the labels its first column "label"; the dataset
# file is the strov tool's version-3 import of that CSV (--labels label).
#
# Each measurement is its own Rscript process, which loads its package,
# times the read alone and prints the seconds; each line is its pairs in
# alternating order, its ratio the median of the pairs' ratios:
#   ratio r_read_vs_fread          read_strov(p) / fread(csv) (all threads)
#   ratio r_read_one_column_share  read_strov(p, columns = "x") / read_strov(p)
#
# Rscript bench/r_read.R --dir DIR --tool STROV [--rows N] [--repetitions R]
# needs the strov package on R's library path (R_LIBS) and data.table.

args <- commandArgs(trailingOnly = TRUE)
option <- function(name, default = NULL) {
  at <- match(name, args)
  if (is.na(at)) default else args[at + 1L]
}

# One measurement, in this process: the seconds of the read, on stdout.
run <- option("--run")
if (!is.null(run)) {
  path <- option("--file")
  if (run == "fread") {
    suppressPackageStartupMessages(library(data.table))
    setDTthreads(0)
    read <- function() fread(path, showProgress = FALSE)
  } else {
    library(strov)
    read <- if (run == "strov_x") function() read_strov(path, columns = "x") else function() read_strov(path)
  }
  invisible(gc())
  seconds <- system.time(frame <- read())[["elapsed"]]
  stopifnot(nrow(frame) == as.numeric(option("--rows")))
  cat(seconds, "\n")
  quit(save = "no")
}

dir <- option("--dir")
tool <- option("--tool")
rows <- as.integer(option("--rows", "1000000"))
repetitions <- as.integer(option("--repetitions", "7"))
if (is.null(dir) || is.null(tool)) stop("usage: Rscript bench/r_read.R --dir DIR --tool STROV [--rows N]")
suppressPackageStartupMessages(library(data.table))

set.seed(rows)
table <- data.table(
  label = sprintf("row-%08d", seq_len(rows) - 1L),
  x = sample.int(2^30, rows, replace = TRUE) - as.integer(2^29),
  i1 = sample.int(100L, rows, replace = TRUE) - 1L,
  n0 = ifelse(runif(rows) < 0.1, NA_integer_, sample.int(2000L, rows, replace = TRUE) - 1000L),
  n1 = sample.int(10L, rows, replace = TRUE) - 1L,
  d0 = ifelse(runif(rows) < 0.1, NA_real_, runif(rows) * 1e6),
  d1 = rnorm(rows),
  f0 = round(runif(rows), 6),
  f1 = sample.int(2^20, rows, replace = TRUE) * 0.5,
  flag = runif(rows) < 0.5,
  grade = sample(LETTERS[1:5], rows, replace = TRUE),
  tag = sprintf("id-%d", sample.int(rows) - 1L))
csv <- file.path(dir, "r_table.csv")
file <- file.path(dir, "r_table.strov")
fwrite(table, csv, logical01 = FALSE, na = "")
unlink(file)
status <- system2(tool, c("import", "--quiet", "--format", "3", "--labels", "label", shQuote(csv), shQuote(file)))
if (status != 0) stop("strov import failed")

# The frames agree before anything counts (the doubles to the digits
# fwrite writes).
local({
  library(strov)
  read <- read_strov(file, strings = "character")
  stopifnot(identical(rownames(read), table$label),
            identical(read$x, table$x), identical(read$n0, table$n0), isTRUE(all.equal(read$d0, table$d0)),
            identical(read$flag, table$flag), identical(read$tag, table$tag))
})

contenders <- list(strov = file, fread = csv, strov_x = file)
rscript <- file.path(R.home("bin"), "Rscript")
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
timed <- function(name) {
  out <- system2(rscript, c(shQuote(script), "--run", name, "--file", shQuote(contenders[[name]]), "--rows", rows),
                 stdout = TRUE)
  as.numeric(out[length(out)])
}
# A line: its pairs in alternating order (A B, then B A), its ratio the
# median of the pairs' ratios, with their spread.
line <- function(ratio, a, b, goal) {
  at <- bt <- numeric()
  for (r in seq_len(repetitions)) {
    if (r %% 2 == 1) {
      at <- c(at, timed(a))
      bt <- c(bt, timed(b))
    } else {
      bt <- c(bt, timed(b))
      at <- c(at, timed(a))
    }
  }
  ratios <- at / bt
  value <- median(ratios)
  verdict <- if (value <= goal) "met" else "missed"
  cat(sprintf("| %s | %.1f | %s | %.1f | %.3f (%.3f-%.3f) %s | <= %.1f |\n", a, median(at) * 1000, b,
              median(bt) * 1000, value, min(ratios), max(ratios), verdict, goal))
  sprintf("ratio %s %.3f %s", ratio, value, verdict)
}
cat(sprintf("\n| R, %d rows, each run a process of its own | ms | baseline | ms | ratio (spread of %d pairs) | goal |\n",
            rows, repetitions))
cat("|---|---|---|---|---|---|\n")
ratios <- c(line("r_read_vs_fread", "strov", "fread", 1.5), line("r_read_one_column_share", "strov_x", "strov", 0.2))
cat(ratios, sep = "\n")
