#ifndef STROV_TOOL_COLUMN_KINDS_H
#define STROV_TOOL_COLUMN_KINDS_H

/* What kind of dataset column a CSV column becomes, and its values in the
   arrays the libraries take. */

#include <cstdint>
#include <string>
#include <vector>

#include "tools/strov/csv_table.h"

namespace strovtool {

enum class Kind { Bool, Int, Double, Str4, String };

const char *kindName(Kind kind);

/* One column ready for a library. Texts point into the CsvColumn, which must
   outlive it. */
struct ColumnValues {
    Kind kind = Kind::String;
    std::vector<unsigned char> bytes;  // bits, one byte per boolean, or 2-bit codes
    std::vector<int32_t> ints;         // integers or string codes
    std::vector<double> doubles;
    std::vector<const char *> strings;  // the string table, in order of first use
};

/* Infers the column's kind and fills values with its cells: the kind is
   the first, in the order boolean, integer, double, Str4, string, that
   holds every cell:
   - boolean: every cell is exactly true or false;
   - integer: every cell is empty or a decimal integer of 32 bits other than
     the missing-value code itself, at least one cell not empty;
   - double: every cell is empty or a finite decimal number (optional minus,
     digits without leading zeros, optional fraction and exponent), at least
     one cell not empty;
   - Str4: at most four distinct texts (the empty text counts as one);
   - string otherwise, and for a table without rows.
   Numbers with leading zeros stay texts, so that codes like 007 survive.
   Texts in values point into column, which must outlive values.
   bytePerBoolean: one byte per row (version 1) instead of bit-packed.
   Throws std::bad_alloc. */
void prepareColumn(const CsvColumn &column, size_t rows, bool bytePerBoolean, ColumnValues &values);

}  // namespace strovtool

#endif
