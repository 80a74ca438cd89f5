# Every failure is a condition of class strov_error with the reader's code
# and message; none crashes the session.

expect_strov_error <- function(expr, code, pattern = NULL) {
  e <- strov_failure(expr)
  expect_s3_class(e, "strov_error")
  if (!is.null(e)) {
    expect_identical(e$code, code)
    if (!is.null(pattern)) expect_match(conditionMessage(e), pattern, fixed = TRUE)
  }
  invisible(e)
}

test_that("a missing file, a directory and files that are not datasets give the reader's codes", {
  dir <- tempfile("strov-errors-")
  dir.create(dir)
  missing <- file.path(dir, "absent.strov")
  expect_strov_error(read_strov(missing), 1L, paste0(missing, ": "))
  expect_strov_error(strov_info(missing), 1L, paste0(missing, ": "))
  expect_strov_error(read_strov(dir), 1L, paste0(dir, ": "))

  empty <- file.path(dir, "empty.strov")
  file.create(empty)
  expect_strov_error(read_strov(empty), 2L, paste0(empty, ": "))
  noise <- file.path(dir, "noise.strov")
  writeBin(as.raw(rep(c(0x53, 0x00, 0xff, 0x17), 2048)), noise)
  expect_strov_error(read_strov(noise), 2L, paste0(noise, ": "))
  other <- file.path(dir, "other.sqlite")
  sql(other, "CREATE TABLE t (x);")
  expect_strov_error(read_strov(other), 2L, paste0(other, ": "))
})

test_that("each damaged file of the hostile tables gives the reader's own code and message", {
  cases <- utils::read.delim(fixture("hostile.tsv"), header = FALSE, quote = "", col.names = c("name", "code", "message"),
                             colClasses = c("character", "integer", "character"), encoding = "UTF-8")
  expect_gt(nrow(cases), 60)
  for (k in seq_len(nrow(cases))) {
    path <- fixture(file.path("hostile", paste0(cases$name[k], ".strov")))
    want <- cases$message[k]
    if (!startsWith(want, paste0(path, ": "))) want <- paste0(path, ": ", want)
    for (strings in c("factor", "character")) {
      e <- strov_failure(read_strov(path, strings = strings))
      expect_s3_class(e, "strov_error")
      expect_identical(list(cases$name[k], e$code, conditionMessage(e)), list(cases$name[k], cases$code[k], want))
    }
  }
})

test_that("a damage met only in one column leaves the other columns readable", {
  path <- fixture("hostile/v3_string_code_past_the_table.strov")
  expect_identical(read_strov(path, columns = "count")$count[1:2], c(-3L, 997L))
  # Row 1 holds code 0, which the damaged table of the one string "a" has.
  expect_identical(as.character(read_strov(path, columns = "colour", rows = 1L)$colour), "a")
  expect_strov_error(read_strov(path, columns = "colour", rows = 1:2), 3L, "row 2: code 1 is outside its table")
})

test_that("an unknown column is an error naming it; bad rows and arguments are errors", {
  path <- fixture("v2.strov")
  e <- expect_strov_error(read_strov(path, columns = c("count", "nothing", "colour")), NA_integer_, '"nothing"')
  expect_match(conditionMessage(e), paste0(path, ": no column \"nothing\""), fixed = TRUE)
  expect_strov_error(read_strov(path, rows = 5:10), 6L, "rows 5:10 are not within the file's 9 rows")
  expect_strov_error(read_strov(path, rows = 0:2), 6L)
  expect_strov_error(read_strov(path, rows = c(1, 3)), NA_integer_, "consecutive")
  expect_strov_error(read_strov(path, rows = 3:1), NA_integer_, "consecutive")
  expect_strov_error(read_strov(path, rows = 1.5), NA_integer_)
  expect_strov_error(read_strov(path, rows = NA), NA_integer_)
  expect_strov_error(read_strov(path, columns = 1), NA_integer_)
  expect_strov_error(read_strov(c(path, path)), NA_integer_)
  expect_error(read_strov(path, strings = "levels"))
})
