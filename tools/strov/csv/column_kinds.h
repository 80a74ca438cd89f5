#ifndef STROV_TOOL_COLUMN_KINDS_H
#define STROV_TOOL_COLUMN_KINDS_H

/* What kind of dataset column a CSV column becomes, and its values in the
   arrays the libraries take. */

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/strov/csv/cell_forms.h"
#include "tools/strov/csv/csv_reader.h"

namespace strovtool {

enum class Kind { Bool, Int, Double, Str4, String };

/* "boolean", "int32", "double", "str4", "string". */
const char *kindName(Kind kind);

/* The kind --type names: bool, int32, double, str4 or string. */
bool kindFromName(const std::string &name, Kind &kind);

/* How one column's cells are read. */
struct ColumnRequest {
    const std::vector<std::string> *naMarkers = nullptr; // texts that are missing in numeric kinds
    bool defaultMarkers = true;                          // pandas' default markers are missing in every kind
    bool forced = false;                                 // kind is required, not inferred
    Kind kind = Kind::String;
    bool bytePerBoolean = false; // one byte per row (version 1) instead of bit-packed
    bool keepEmpty = false;      // an empty cell of a text column is the text "", not missing
};

/* One column ready for a library. Texts point into the CsvColumn, which must
   outlive it. */
struct ColumnValues {
    Kind kind = Kind::String;
    std::vector<unsigned char> bytes; // bits, one byte per boolean, or 2-bit codes
    std::vector<int32_t> ints;        // integers or string codes
    std::vector<double> doubles;
    std::vector<const char *> strings; // the string table, in order of first use
    size_t missing = 0;                // cells stored as the missing-value code
    CellForms forms;                   // how the CSV wrote the cells, where export would not
    // When a required kind does not hold a cell: its row and why not.
    size_t badRow = 0;
    std::string problem;
};

/* Fills values with the column's cells. An inferred kind is the first, in
   the order boolean, integer, double, Str4, string, that holds every cell
   without losing it. In a numeric column a cell is missing when it is empty
   or one of the markers; in a text column when it is empty (unless
   request.keepEmpty), the markers staying texts; with
   request.defaultMarkers pandas' default markers (NA, NULL, NaN, #N/A ...)
   are missing in every column. Missing cells are stored
   as the missing-value codes; boolean and Str4 columns have none, and a
   column of missing cells only is not numeric.
   - boolean: every cell is true or false, in any letter case (a boolean
     column has no missing value);
   - integer: every cell is missing or a decimal integer of 32 bits other
     than the missing-value code itself;
   - double: every cell is missing or a decimal number (optional minus,
     digits without leading zeros, optional fraction and exponent) or
     positive infinity (inf, +inf, Infinity in any letter case), and every
     one written as an integer is at most 2^53 in magnitude, so that it comes
     back exactly; -inf, the missing-value code, is no value;
   - Str4: no missing cell and at most four distinct texts (the empty
     text, kept with request.keepEmpty, counts as one);
   - string otherwise, and for a table without rows.
   Numbers with leading zeros stay texts, so that codes like 007 survive.
   With request.forced the kind is request.kind; a cell it does not hold
   makes the result false, with badRow and problem set. values.forms
   records every cell export would write otherwise.
   Throws std::bad_alloc. */
bool prepareColumn(const CsvColumn &column, size_t rows, const ColumnRequest &request, ColumnValues &values);

} // namespace strovtool

#endif
