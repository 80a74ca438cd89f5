#ifndef STROV_TOOL_DATASET_ROWS_H
#define STROV_TOOL_DATASET_ROWS_H

/* A dataset file's columns and labels read a range of rows at a time
   through the reader (only those rows' bytes are read), and each cell as
   the text export and head print: the tool's recorded forms where it has
   them, else the plain form of the value. */

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "strovread/strovread.h"
#include "tools/strov/csv/cell_forms.h"
#include "tools/strov/dataset/tool_entry.h"

namespace strovtool {

struct RowColumn {
    int64_t index = 0; // the reader's column number
    std::string name;
    int kind = 0;
    size_t elementSize = 0;
    bool hasStrings = false;
    const char *strings = nullptr; // the string table and where each string starts
    const int64_t *offsets = nullptr;
    const CellForms *forms = nullptr;  // null: the plain forms
    size_t nextException = 0;          // into forms->rows, from the range's first row on
    std::vector<unsigned char> values; // the range's rows as strov_read_column_rows gives them
};

struct DatasetRows {
    strov_file *file = nullptr;
    std::string path;
    ToolEntry entry;
    std::vector<RowColumn> columns;
    bool hasLabels = false;
    std::string header;
    int64_t first = 0, count = 0; // the range read
    const char *labelBytes = nullptr;
    const int64_t *labelOffsets = nullptr;
    const unsigned char *labelNulls = nullptr;
    std::unordered_map<int64_t, const ColumnRecord *> records; // entry.columns by position
};

/* The name of the file's column k (from 0); empty when the reader has none. */
std::string columnName(const strov_file *file, int64_t k);

/* The columns named, in that order (every column when names is null), with
   their string tables. False with error when a name is not a column of the
   file or a table cannot be read. */
bool openRows(strov_file *file, const std::string &path, const std::vector<std::string> *names, DatasetRows &rows,
              std::string &error);

/* Adds the file's column index (from 0) to rows.columns, with its string
   table. False with error when the table cannot be read. */
bool addRowColumn(DatasetRows &rows, int64_t index, std::string &error);

/* Reads rows first to first + count - 1 of one column of rows. */
bool readColumnRows(DatasetRows &rows, RowColumn &column, int64_t first, int64_t count, std::string &error);

/* Reads rows first to first + count - 1 of every column, and their labels
   when withLabels and the file has them. */
bool readRows(DatasetRows &rows, int64_t first, int64_t count, bool withLabels, std::string &error);

struct Cell {
    std::string_view text; // as the CSV had it, or the value's plain form
    bool missing = false;
    bool number = false; // a numeric kind, which head aligns right
};

/* Cell k of the range read (row first + k of the file). scratch holds the
   text of a number; the text of a string points into the file's table. The
   rows of one column are asked for in order. */
Cell cellAt(RowColumn &column, int64_t first, int64_t k, std::string &scratch);

/* The label of row first + k of the range read ("" for a NULL label). */
std::string_view labelAt(const DatasetRows &rows, int64_t k);

/* True when the labels of the range are the row numbers the import made
   ("1" to "N") under the header "row", as the tool's entry says. */
bool labelsAreRowNumbers(const DatasetRows &rows);

} // namespace strovtool

#endif
