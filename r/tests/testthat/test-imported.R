# Files the strov tool imports from CSV, held to R's own reading of the CSV.

sample_csv <- function() {
  normalizePath(file.path(build_dir(), "..", "..", "examples", "sample.csv"), mustWork = TRUE)
}

# The sample as texts, an empty cell missing (as the tool imports it).
sample_texts <- function() {
  texts <- utils::read.csv(sample_csv(), colClasses = "character", na.strings = "", encoding = "UTF-8",
                           check.names = FALSE)
  texts
}

for (version in c(3, 2, 1)) {
  test_that(paste0("version ", version, ": the sample reads as R reads its CSV"), {
    csv <- sample_texts()
    out <- tempfile(fileext = ".strov")
    status <- system2(build_program("tools/strov"),
                      c("import", "--quiet", "--format", version, "--labels", "id", shQuote(sample_csv()), shQuote(out)))
    expect_identical(status, 0L)
    frame <- read_strov(out, strings = "character")
    expect_identical(rownames(frame), csv$id)
    expect_identical(names(frame), setdiff(names(csv), "id"))
    expect_identical(frame$active, csv$active == "true")
    expect_identical(frame$count, as.integer(csv$count))
    expect_identical(frame$temperature, as.numeric(csv$temperature))
    for (name in c("size", "city", "note", "zip")) expect_identical(frame[[name]], csv[[name]], label = name)
    # Levels in table order: the order the texts first appear in.
    expect_identical(levels(read_strov(out, columns = "city")$city), unique(csv$city))

    whole <- read_strov(out)
    attr(whole, "metadata") <- NULL
    for (rows in list(1:3000, 1000:2999, 2999:3000, 1L)) {
      part <- read_strov(out, columns = c("zip", "count", "size"), rows = rows)
      attr(part, "metadata") <- NULL
      expect_identical(part, whole[rows, c("zip", "count", "size")])
    }
  })
}

test_that("row numbers as labels give R's integer row names", {
  path <- imported(c("x,s", "1,a", "2,b", "3,a", "4,c"))
  frame <- read_strov(path)
  expect_identical(.row_names_info(frame, type = 1L), -4L)
  expect_identical(rownames(frame), c("1", "2", "3", "4"))
  expect_identical(attr(read_strov(path, rows = 2:3), "row.names"), 2:3)
  expect_identical(attr(frame, "metadata")$row_label_header, "row")
})

test_that("labels that repeat or are missing are a label column", {
  path <- imported(c("key,x", "a,1", "b,2", "a,3"), options = c("--labels", "key"))
  frame <- read_strov(path)
  expect_identical(names(frame), c("label", "x"))
  expect_identical(frame$label, c("a", "b", "a"))
  expect_identical(attr(frame, "row.names"), 1:3)
  # The rows selected hold no label twice: row names.
  expect_identical(rownames(read_strov(path, rows = 2:3)), c("b", "a"))
  # In order or not, short or long: a label twice is found.
  for (keys in list(c("a", "b", "b"), c("label-000000002", "label-000000001", "label-000000002"),
                    c("b", "", "a", ""))) {
    path <- imported(c("key,x", paste0(keys, ",", seq_along(keys))), options = c("--labels", "key", "--keep-empty"))
    expect_identical(read_strov(path)$label, keys)
    expect_identical(rownames(read_strov(path, rows = 1:2)), keys[1:2])
  }
  # Labels spelling other row numbers are texts.
  path <- imported(c("key,x", "2,1", "1,2"), options = c("--labels", "key"))
  expect_identical(rownames(read_strov(path)), c("2", "1"))
  expect_identical(attr(read_strov(path), "row.names"), c("2", "1"))
})

test_that("a file of no rows reads as a frame of no rows with its columns", {
  path <- imported(c("a,b"), version = 3)
  frame <- read_strov(path)
  expect_identical(nrow(frame), 0L)
  expect_identical(strov_info(path)$rows, 0)
})
