# The complete files of every writer: each kind, its missing value, string
# tables in their order, labels and metadata.

# The nine rows every writer stores (tests/strovread/writer_data.cpp).
i <- 0:8
flags <- i %% 3 != 1
ints <- ifelse(i == 2, NA_integer_, i * 1000L - 3L)
floats <- ifelse(i == 3, NA_real_, 0.25 * i)
doubles <- ifelse(i == 4, NA_real_, 1e300 / (i + 1))
colours <- c("red", "", "gr\u00fcn")
colour <- factor(colours[ifelse(i == 5, NA, i %% 3) + 1], levels = colours)
grades <- c("a", "bb", "", "d")
grade <- factor(grades[(i * 7) %% 4 + 1], levels = grades)
labels <- ifelse(i == 7, "r\u00e97", paste0("row", i))

expected <- list(
  v3 = list(flags = flags, count = ints, ratio = floats, "weight it's" = doubles, colour = colour, grade = grade,
            "bare grade" = as.integer((i * 7) %% 4)),
  v2 = list(flags = flags, count = ints, ratio = floats, weight = doubles, colour = colour, grade = grade),
  v1 = list(flags = flags, packed = flags, count = ints, weight = doubles, colour = colour, grade = grade))

frame_of <- function(columns, row_names = labels) {
  structure(columns, class = "data.frame", row.names = row_names)
}

without_metadata <- function(frame) {
  attr(frame, "metadata") <- NULL
  frame
}

for (version in names(expected)) {
  path <- fixture(paste0(version, ".strov"))

  test_that(paste(version, "reads every kind with its missing values, and the labels as row names"), {
    frame <- read_strov(path)
    expect_identical(without_metadata(frame), frame_of(expected[[version]]))
    # R's NA_integer_ is the stored missing code itself.
    expect_true(is.na(frame$count[3]))
    expect_identical(rownames(frame)[8], "r\u00e97")
    expect_identical(Encoding(rownames(frame)[8]), "UTF-8")
  })

  test_that(paste(version, "gives string and Str4 columns as texts with strings = \"character\""), {
    frame <- read_strov(path, strings = "character")
    want <- lapply(expected[[version]], function(column) if (is.factor(column)) as.character(column) else column)
    expect_identical(without_metadata(frame), frame_of(want))
    expect_identical(frame$colour[6], NA_character_)
  })

  test_that(paste(version, "reads the columns asked for, in that order, and the rows of a range"), {
    whole <- without_metadata(read_strov(path))
    picked <- read_strov(path, columns = c("grade", "count", "colour"))
    expect_identical(without_metadata(picked), whole[, c("grade", "count", "colour")])
    for (rows in list(1:9, 2:5, 9L, c(4, 5, 6), integer(0))) {
      expect_identical(without_metadata(read_strov(path, rows = rows)), whole[rows, , drop = FALSE])
      expect_identical(without_metadata(read_strov(path, columns = "colour", rows = rows)),
                       whole[rows, "colour", drop = FALSE])
    }
    expect_identical(names(read_strov(path, columns = character(0))), character(0))
  })

  test_that(paste(version, "keeps the dataset's entries as attr(, \"metadata\")"), {
    metadata <- attr(read_strov(path, columns = "count", rows = 1:2), "metadata")
    expect_type(metadata, "list")
    expect_identical(metadata$source, "reader test")
    expect_true(all(vapply(metadata, is.character, TRUE)))
    expect_identical(metadata, attr(read_strov(path), "metadata"))
  })
}

test_that("the version-3 entries are those of table STROV, with the dataset's name", {
  metadata <- attr(read_strov(fixture("v3.strov")), "metadata")
  expect_identical(metadata$name, "reader \u00e9 v3")
  expect_identical(metadata$version, "3")
  expect_null(metadata$field_MD5)
})

test_that("strov_info tells the version, rows and each column's name, kind and format", {
  info <- strov_info(fixture("v3.strov"))
  expect_identical(info$version, 3L)
  expect_identical(info$minor_version, 2L)
  expect_identical(info$rows, 9)
  expect_identical(info$name, "reader \u00e9 v3")
  expect_identical(info$label_header, "key")
  expect_identical(info$columns$name, names(expected$v3))
  expect_identical(info$columns$kind, c("bool", "int32", "float32", "double", "string", "str4", "str4"))
  expect_identical(info$columns$format, c(0L, 7L, 0L, -2L, 0L, 0L, 3L))

  info <- strov_info(fixture("v1.strov"))
  expect_identical(info$version, 1L)
  expect_identical(info$minor_version, NA_integer_)
  expect_identical(info$columns$kind, c("bool", "bool", "int32", "double", "string", "str4"))
  expect_identical(info$columns$type[2], "packed-boolean")
  expect_identical(strov_info(fixture("v2.strov"))$columns$name, names(expected$v2))
})

test_that("a string table that holds a text twice gives each text one level", {
  path <- tempfile(fileext = ".strov")
  file.copy(fixture("v3.strov"), path)
  # "red", "", "red": the codes 2 become the first "red".
  sql(path, "UPDATE col_data SET string_values = X'7265640000726564' || X'00' WHERE name = 'colour';")
  colour <- read_strov(path, columns = "colour")$colour
  expect_identical(levels(colour), c("red", ""))
  expect_identical(as.character(colour), c("red", "", "red", "red", "", NA, "red", "", "red"))
})

test_that("row names made from the labels when used behave as R's own", {
  frame <- read_strov(fixture("v2.strov"))
  copy <- tempfile(fileext = ".rds")
  saveRDS(frame, copy)
  expect_identical(readRDS(copy), frame)
  expect_identical(frame["r\u00e97", "count"], 6997L)
  expect_identical(rownames(frame[c(9, 1), ]), c("row8", "row0"))
  rownames(frame)[1] <- "first"
  expect_identical(rownames(frame)[1:2], c("first", "row1"))
  expect_identical(rownames(read_strov(fixture("v2.strov")))[1], "row0")
})

test_that("a NULL label or one stored twice makes the labels a column", {
  for (damage in c("UPDATE row_data SET label = NULL WHERE id = 3;",
                   "UPDATE row_data SET label = 'row0' WHERE id = 3;",
                   "UPDATE row_data SET label = '' WHERE id IN (3, 4);")) {
    path <- tempfile(fileext = ".strov")
    file.copy(fixture("v3.strov"), path)
    sql(path, damage)
    frame <- read_strov(path, columns = "count")
    want <- labels
    want[3] <- if (grepl("NULL", damage)) NA else if (grepl("row0", damage)) "row0" else ""
    if (grepl("IN", damage)) want[4] <- ""
    expect_identical(names(frame), c("label", "count"), label = damage)
    expect_identical(frame$label, want, label = damage)
    # Rows that hold each label once: row names.
    expect_identical(rownames(read_strov(path, rows = 5:9)), labels[5:9], label = damage)
  }
})
