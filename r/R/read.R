# read_strov and strov_info over the reader library libstrovread: the file
# is opened, the selected columns and rows decoded by the reader straight
# into R vectors, and closed again.

# The condition every failure signals: class strov_error, with the
# reader's result code (STROV_ERROR_* of strovread.h; NA for the package's
# own refusals) and its message, prefixed by the path when the reader's
# message does not name it.
strov_raise <- function(code, message, path = NULL) {
  if (!is.null(path) && !startsWith(message, paste0(path, ": "))) {
    message <- paste0(path, ": ", message)
  }
  stop(structure(class = c("strov_error", "error", "condition"),
                 list(message = message, call = NULL, code = code)))
}

file_name <- function(path) {
  if (!is.character(path) || length(path) != 1L || is.na(path)) {
    strov_raise(NA_integer_, "path must be one file name")
  }
  enc2utf8(path.expand(path))
}

# Opens path and runs body(file); the file is closed on the way out, and a
# failure of a call on it names the path.
with_file <- function(path, body) {
  file <- .Call(strov_r_open, path)
  on.exit(.Call(strov_r_close, file))
  withCallingHandlers(body(file), strov_error = function(e) {
    if (!startsWith(conditionMessage(e), paste0(path, ": "))) {
      strov_raise(e$code, conditionMessage(e), path)
    }
  })
}

# The columns' indexes (from 0) in the order asked for.
column_indexes <- function(names, columns, path) {
  if (is.null(columns)) {
    return(seq_along(names) - 1L)
  }
  if (!is.character(columns) || anyNA(columns)) {
    strov_raise(NA_integer_, "columns must be a character vector of column names", path)
  }
  at <- match(columns, names)
  unknown <- columns[is.na(at)]
  if (length(unknown) > 0L) {
    strov_raise(NA_integer_, sprintf("no column %s in the file (its columns: %s)",
                                     paste0('"', unknown, '"', collapse = ", "),
                                     paste0('"', names, '"', collapse = ", ")), path)
  }
  at - 1L
}

# c(first, count) of the rows asked for, first from 0.
row_range <- function(rows, count, path) {
  if (is.null(rows)) {
    return(c(0, count))
  }
  if (!is.numeric(rows) || anyNA(rows) || any(rows != trunc(rows))) {
    strov_raise(NA_integer_, "rows must be a range of row numbers, such as 10:20", path)
  }
  n <- length(rows)
  if (n == 0L) {
    return(c(0, 0))
  }
  if (n > 1L && any(diff(rows) != 1)) {
    strov_raise(NA_integer_, "rows must be consecutive row numbers in increasing order, such as 10:20", path)
  }
  if (rows[1L] < 1 || rows[n] > count) {
    strov_raise(6L, sprintf("rows %.0f:%.0f are not within the file's %.0f rows", rows[1L], rows[n], count), path)
  }
  c(rows[1L] - 1, n)
}

# A factor's levels made unique (a string table may hold a text twice): the
# codes of a repeated text go to its first place.
unique_levels <- function(column) {
  if (is.factor(column) && anyDuplicated(levels(column))) {
    table <- levels(column)
    first <- match(table, table)
    codes <- first[unclass(column)]
    kept <- sort(unique(first))
    column <- structure(match(codes, kept), levels = table[kept], class = "factor")
  }
  column
}

metadata_of <- function(file) {
  entries <- .Call(strov_r_metadata, file)
  names <- entries[[1L]]
  keep <- !is.na(names) & !duplicated(names)
  stats::setNames(entries[[2L]][keep], names[keep])
}

# Reads a dataset file into a data.frame.
#
# @param path the file.
# @param columns NULL for every column, or their names in the order wanted.
# @param rows NULL for every row, or a range of row numbers from 1 (a:b).
# @param strings "factor": string and Str4 columns as factors with the
#   table's texts as levels, in table order; "character": as texts.
# @return a data.frame; the labels are its row names when they are unique,
#   else its first column, "label". attr(, "metadata") holds the dataset's
#   entries.
read_strov <- function(path, columns = NULL, rows = NULL, strings = c("factor", "character")) {
  strings <- match.arg(strings)
  path <- file_name(path)
  with_file(path, function(file) {
    info <- .Call(strov_r_info, file)
    picked <- column_indexes(info$names, columns, path)
    range <- row_range(rows, info$rows, path)
    as_factor <- strings == "factor"
    values <- lapply(picked, function(k) {
      unique_levels(.Call(strov_r_column, file, k, range[1L], range[2L], as_factor))
    })
    names(values) <- info$names[picked + 1L]
    # Without labels (or with labels that are the row numbers) the row
    # numbers, as the whole frame's subset of those rows would have them.
    row_names <- if (range[1L] == 0) .set_row_names(as.integer(range[2L])) else
      seq.int(range[1L] + 1, length.out = range[2L])
    labels <- .Call(strov_r_labels, file, range[1L], range[2L])
    if (is.list(labels)) {
      if (labels[[2L]]) {
        row_names <- labels[[1L]]
      } else {
        values <- c(list(label = labels[[1L]]), values)
      }
    }
    frame <- structure(values, class = "data.frame", row.names = row_names)
    attr(frame, "metadata") <- metadata_of(file)
    frame
  })
}

# What a dataset file holds, without reading its data: version,
# minor_version (NA before version 3), rows, name, label_header, and
# columns, a data.frame of each column's name, kind ("bool", "int32",
# "float32", "double", "string", "str4"), format (NA when the file stores
# none) and type (the version's name of its type code).
strov_info <- function(path) {
  path <- file_name(path)
  with_file(path, function(file) {
    info <- .Call(strov_r_info, file)
    list(version = info$version, minor_version = info$minor_version, rows = info$rows, name = info$name,
         label_header = info$label_header,
         columns = data.frame(name = info$names, kind = info$kinds, format = info$formats, type = info$types,
                              stringsAsFactors = FALSE))
  })
}
