# Where the tests find the checkout's build: STROV_BUILD_DIR, else the x64
# build of the checkout these tests lie in (r/tests/testthat).
build_dir <- function() {
  dir <- Sys.getenv("STROV_BUILD_DIR")
  if (dir == "") dir <- file.path(testthat::test_path(), "..", "..", "..", "build", "x64")
  normalizePath(dir, mustWork = TRUE)
}

build_program <- function(relative) {
  path <- file.path(build_dir(), relative)
  if (!file.exists(path)) stop("not built: ", path)
  path
}

# The files the writer libraries write (strovread_r_fixtures), made once a
# test run.
fixtures <- local({
  made <- NULL
  function() {
    if (is.null(made)) {
      dir <- file.path(tempfile("strov-fixtures-"))
      dir.create(dir)
      status <- system2(build_program("tests/strovread/strovread_r_fixtures"), dir)
      if (status != 0) stop("strovread_r_fixtures failed")
      made <<- normalizePath(dir)
    }
    made
  }
})

fixture <- function(name) file.path(fixtures(), name)

# A dataset file imported by the strov tool from a CSV of the lines given.
imported <- function(lines, version = 3, options = character()) {
  csv <- tempfile(fileext = ".csv")
  out <- tempfile(fileext = ".strov")
  writeLines(lines, csv, useBytes = TRUE)
  status <- system2(build_program("tools/strov"),
                    c("import", "--quiet", "--format", version, options, shQuote(csv), shQuote(out)))
  if (status != 0) stop("strov import failed")
  out
}

# SQL run on a file through the sqlite3 shell.
sql <- function(path, statements) {
  status <- system2("sqlite3", c(shQuote(path), shQuote(statements)))
  if (status != 0) stop("sqlite3 failed: ", statements)
}

# The condition read_strov signals, or a failure when it signals none.
strov_failure <- function(expr) {
  tryCatch({
    expr
    NULL
  }, strov_error = function(e) e)
}
