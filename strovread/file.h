#ifndef STROVREAD_FILE_H
#define STROVREAD_FILE_H

/* The record behind a strov_file: what the open read and checked, and what
   later calls load on first use. */

#include <string>
#include <unordered_map>
#include <vector>

#include "strovread/dataset_file.h"
#include "strovread/strovread.h"

struct strov_file {
    strovread::DatasetFile dataset;
    bool forVerify = false;
    /* What the open could not read (verify mode only); each is a problem. */
    std::vector<std::string> loadProblems;
    bool schemaWhole = false;
    std::vector<strovread::MetaEntry> entries;
    std::vector<strovread::ColumnInfo> columns;
    /* The string tables read so far, by column index (split at their NULs). */
    std::unordered_map<size_t, strovread::StringTable> stringTables;
    strovread::LabelSummary labelSummary;
    long long rows = 0;
    /* Why the file tells no row count (verify mode only; a problem). */
    std::string rowCountProblem;
    /* How the count was chosen among those the file allows (verify notes it). */
    std::string rowCountNote;
    bool hasLabels = false;
    bool labelsLoaded = false;
    strovread::TextBlock labels;
    /* The labels the last strov_label_rows handed out. */
    strovread::TextBlock rangeLabels;
    std::string columnDigest, labelDigest;
    bool hasColumnDigest = false, hasLabelDigest = false;
    /* Extra field values, loaded per field on first use. */
    std::vector<std::vector<strovread::Field>> extraValues[2];
    std::vector<bool> extraLoaded[2];
    std::vector<std::string> findingTexts;
    std::vector<strov_finding> findings;
    std::string lastError;
    /* A call that threw leaves its message here instead: keeping it must
       not allocate. */
    mutable bool threw = false;
    mutable char thrownMessage[160] = "";
};

namespace strovread {

/* Sets the file's message and returns code (may throw, like any body). */
int failWith(strov_file *file, int code, const std::string &message);
int succeed(strov_file *file);

/* Whether count rows from row first are rows of the file (count may be 0). */
inline bool rowsWithin(const strov_file *file, int64_t first, int64_t count)
{
    return first >= 0 && count >= 0 && first <= file->rows - count;
}
/* The message for a range that is not. */
std::string rowRangeProblem(const strov_file *file, int64_t first, int64_t count);

/* Reads the string table of column (an index into file->columns) unless it
   was read already; STROV_OK, or the code with the file's message set. A
   column without a table has an empty one. */
int loadStringTable(strov_file *file, size_t column);

/* The string table of column as loadStringTable read it; an empty one
   before, and for a column without a table. */
const StringTable &columnStrings(const strov_file *file, size_t column);

/* The code for a statement of the file that failed: the budget's or corrupt. */
inline int readFailureCode(const DatasetFile &dataset)
{
    return dataset.budget.exceeded ? STROV_ERROR_BUDGET : STROV_ERROR_CORRUPT;
}

} // namespace strovread

#endif
