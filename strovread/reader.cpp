/* strov_open and the calls that hand out what the open read. */

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "strovread/boundary.h"
#include "strovread/digest_runs.h"
#include "strovread/file.h"
#include "strovread/format.h"

using namespace strovread;

namespace strovread {

// Sets the message that strov_last_error hands out and gives the code back, so a caller can fail
// in one return statement. Clearing threw matters: while it is set, strov_last_error answers with
// thrownMessage instead of this text. A null file is allowed and just passes the code through, as
// strov_extra_field_value needs when it is given none.
int failWith(strov_file *file, int code, const std::string &message)
{
    if (file) {
        file->threw = false;
        file->lastError = message;
    }
    return code;
}

// The counterpart of failWith: it wipes the message of an earlier failure, so strov_last_error
// gives an empty string after a success. Unlike failWith it needs a file that is not null.
int succeed(strov_file *file)
{
    file->threw = false;
    file->lastError.clear();
    return STROV_OK;
}

std::string rowRangeProblem(const strov_file *file, int64_t first, int64_t count)
{
    return std::to_string(count) + " rows from row " + std::to_string(first) + " are not within the file's " +
           std::to_string(file->rows) + " rows";
}

// Reads a column's string table at its first use and keeps it under the column's index.
// stringsLoaded is set last, so a read that fails leaves the column unloaded and the next call
// tries again. A column without a table is marked loaded too but gets no map entry; columnStrings
// covers that case.
int loadStringTable(strov_file *file, size_t column)
{
    ColumnInfo &info = file->columns[column];
    if (info.stringsLoaded) return STROV_OK;
    if (info.stringsStorage != SQLITE_NULL) {
        std::string value, error;
        if (!readStringValues(file->dataset, info, value, error))
            return failWith(file, readFailureCode(file->dataset), error);
        StringTable table;
        makeStringTable(std::move(value), table, info.stringsEndInNul);
        file->stringTables[column] = std::move(table);
    }
    info.stringsLoaded = true;
    return STROV_OK;
}

// Looks the table up without inserting, which keeps the file const. A column that has no entry
// shares one static empty table, so callers get size 0 rather than a null to test. It loads
// nothing: the caller runs loadStringTable or withStrings first.
const StringTable &columnStrings(const strov_file *file, size_t column)
{
    static const StringTable empty;
    auto table = file->stringTables.find(column);
    return table == file->stringTables.end() ? empty : table->second;
}

} // namespace strovread

namespace {

// A message longer than the array is cut and still ends in a NUL. It goes in through "%s" because
// it can hold a path or text from the file, where a percent sign would otherwise be taken as a
// format.
void fillError(strov_error *error, int code, const std::string &message)
{
    if (!error) return;
    error->code = code;
    std::snprintf(error->message, sizeof error->message, "%s", message.c_str());
}

int codeFor(OpenFailure why)
{
    switch (why) {
        case OpenFailure::notDataset:
            return STROV_ERROR_NOT_DATASET;
        case OpenFailure::corrupt:
            return STROV_ERROR_CORRUPT;
        case OpenFailure::hotJournal:
            return STROV_ERROR_HOT_JOURNAL;
        case OpenFailure::busy:
            return STROV_ERROR_BUSY;
        case OpenFailure::budget:
            return STROV_ERROR_BUDGET;
        case OpenFailure::memory:
            return STROV_ERROR_NOMEM;
        default:
            return STROV_ERROR_OPEN;
    }
}

// Version 3 files the digests under each table's own name, version 2 under datasetTable with a
// separate name for each, and version 1 is taken to have none. An entry whose value is not digest
// text counts as absent: the flag stays false and the open goes on.
void readDigests(strov_file &file)
{
    const DatasetFile &dataset = file.dataset;
    if (dataset.version == 1) return;
    const MetaEntry *columns = dataset.version == 3
                                   ? findEntry(dataset, file.entries, "col_data", v3DigestName)
                                   : findEntry(dataset, file.entries, datasetTable, v2ColumnDigestName);
    const MetaEntry *labels = dataset.version == 3 ? findEntry(dataset, file.entries, "row_data", v3DigestName)
                                                   : findEntry(dataset, file.entries, datasetTable, v2LabelDigestName);
    if (columns && isDigestText(columns->value)) {
        file.columnDigest = columns->value;
        file.hasColumnDigest = true;
    }
    if (labels && isDigestText(labels->value)) {
        file.labelDigest = labels->value;
        file.hasLabelDigest = true;
    }
}

/* Reads what every later call hands out. A failure fails a strict open; an
   open for verify keeps it as a problem and goes on with what it has. */
int load(strov_file &file, std::string &error)
{
    DatasetFile &dataset = file.dataset;
    // A refused schema is verify's to name; nothing of the file is read.
    if (dataset.schemaRefused) return STROV_OK;
    // Index 0 is col_data and 1 is row_data, the numbering extraNames uses as well. Both arrays
    // are sized before anything here can fail, since strov_extra_field_value checks a field
    // against the list of names and then indexes these arrays without a further check.
    for (int table = 0; table < 2; ++table) {
        size_t count = table == 0 ? dataset.extraColumnFields.size() : dataset.extraRowFields.size();
        file.extraValues[table].assign(count, {});
        file.extraLoaded[table].assign(count, false);
    }
    if (!readMetaEntries(dataset, file.entries, error)) return readFailureCode(dataset);
    // Searches file.entries, so it has to follow readMetaEntries.
    readDigests(file);
    // Verify names a missing table itself, with the rest of the schema.
    for (const char *table : {"col_data", "row_data"})
        if (!hasTable(dataset, table)) {
            // The rest of load is skipped, so the file opens with no columns, and the missing
            // table is not recorded in loadProblems.
            if (file.forVerify) return STROV_OK;
            error = dataset.path + ": missing table " + table;
            return STROV_ERROR_CORRUPT;
        }
    // Both results feed the row count below, so neither may be missing when ruleRowCount runs.
    if (!readColumns(dataset, file.columns, error) || !summarizeLabels(dataset, file.labelSummary, error))
        return readFailureCode(dataset);
    // The labels' count, or the columns' without labels; a file that tells
    // none (ids that are not 1 to their count) opens for verify only,
    // checked against the count most of it holds. A column that does not
    // hold the count is that column's fault, told when it is read.
    std::string why;
    if (!ruleRowCount(dataset, file.columns, file.labelSummary, file.rows, why, file.rowCountNote)) {
        if (!file.forVerify) {
            error = dataset.path + ": " + why;
            return STROV_ERROR_CORRUPT;
        }
        file.rowCountProblem = why;
        file.rows = likelyRowCount(dataset, file.columns, file.labelSummary);
        // Keeps the guessed count within 32 bits: 2147483647 stands, while 2147483648 becomes 0.
        if (file.rows > INT32_MAX) file.rows = 0;
    }
    // Has to wait until file.rows is settled, as the count is one of its inputs.
    markFloatColumns(dataset, file.columns, file.rows);
    // The column alone is not enough. With no rows in row_data, a header entry decides: a dataset
    // of 0 rows that names its label header has labels, one without the entry has none.
    file.hasLabels =
        dataset.hasLabelColumn && (file.labelSummary.count > 0 || labelHeaderEntry(dataset, file.entries) != nullptr);
    return STROV_OK;
}

// Opens in two stages: openDatasetFile checks the path, the schema and the version, then load
// reads what the later calls hand out. A failure of the first stage gives null for both kinds of
// open; a failure of the second gives null for the strict one only.
strov_file *openFile(const char *path, strov_error *error, bool forVerify)
{
    // Written first, so a caller who reads the error after a successful open finds STROV_OK and an
    // empty message.
    fillError(error, STROV_OK, "");
    if (!path) {
        fillError(error, STROV_ERROR_MISUSE, "no path given");
        return nullptr;
    }
    return guardedOpen(error, [&]() -> strov_file * {
        // Until release hands it over, the pointer owns the file, so each early return and any
        // exception closes the connection again. After that the caller owns it and ends it with
        // strov_close.
        std::unique_ptr<strov_file> file(new strov_file);
        file->forVerify = forVerify;
        std::string message;
        OpenFailure why = OpenFailure::none;
        if (!openDatasetFile(path, file->dataset, message, why)) {
            fillError(error, codeFor(why), message);
            return nullptr;
        }
        // openDatasetFile returns true for a refused schema, so the strict open has to turn it
        // down here. keepNote adds the note before it sets schemaRefused, so the loop finds at
        // least one; the first gives the message.
        if (file->dataset.schemaRefused && !forVerify) {
            for (const SchemaNote &note : file->dataset.schemaNotes)
                if (note.finding == schemaRefused) {
                    fillError(error, STROV_ERROR_CORRUPT, std::string(path) + ": " + note.text);
                    break;
                }
            return nullptr;
        }
        int code = load(*file, message);
        if (code != STROV_OK) {
            if (!forVerify) {
                fillError(error, code, message);
                return nullptr;
            }
            // The open for verify still succeeds, but the columns are dropped because a read that
            // stopped midway may have left only some of them. columnAt then finds none.
            file->loadProblems.push_back(message);
            file->columns.clear();
        }
        return file.release();
    });
}

// The index counts from 0 and is not the id in col_data. A null file, a negative index and one
// past the end all give null, so the column calls need just one test. The pointer leads into
// file->columns.
const ColumnInfo *columnAt(const strov_file *file, int64_t column)
{
    if (!file || column < 0 || static_cast<uint64_t>(column) >= file->columns.size()) return nullptr;
    return &file->columns[static_cast<size_t>(column)];
}

/* The column with its string table read; null when the index is out of
   range or reading fails (the file's message says why). The calls that hand
   the table out take a const file, as they change nothing a caller sees;
   every file is made by strov_open, never const itself. */
const ColumnInfo *withStrings(const strov_file *file, int64_t column)
{
    const ColumnInfo *info = columnAt(file, column);
    if (!info || info->stringsLoaded) return info;
    return loadStringTable(const_cast<strov_file *>(file), static_cast<size_t>(column)) == STROV_OK ? info : nullptr;
}

// Gives null for a null file or any table other than 0 (col_data) and 1 (row_data), so callers
// need no check of their own before using the names.
const std::vector<std::string> *extraNames(const strov_file *file, int table)
{
    if (!file || (table != 0 && table != 1)) return nullptr;
    return table == 0 ? &file->dataset.extraColumnFields : &file->dataset.extraRowFields;
}

// Returns SQLite's storage class, which runs from 1 (SQLITE_INTEGER) to 5 (SQLITE_NULL). That
// leaves 0 free for callers to mean that there is no such field. A NULL gives null bytes, an empty
// text a pointer to an empty string. The bytes stay the field's own.
int fieldOut(const Field &field, const char **bytes, size_t *length)
{
    if (bytes) *bytes = field.storage == SQLITE_NULL ? nullptr : field.bytes.c_str();
    if (length) *length = field.bytes.size();
    return field.storage;
}

// Version 1 numbers its types apart from versions 2 and 3, so the same code may mean different
// kinds. Two version-1 codes both store booleans and share one kind. An unknown code gives 0; the
// type stays long long so that a huge code from the file is not cut down to a known one.
int columnKind(int version, long long type)
{
    if (version == 1) {
        switch (type) {
            case v1::typeBoolBytes:
            case v1::typePackedBool:
                return STROV_KIND_BOOL;
            case v1::typeInt32:
                return STROV_KIND_INT32;
            case v1::typeDouble:
                return STROV_KIND_DOUBLE;
            case v1::typeString:
                return STROV_KIND_STRING;
            case v1::typeStr4:
                return STROV_KIND_STR4;
        }
        return 0;
    }
    switch (type) {
        case v23::typeBool:
            return STROV_KIND_BOOL;
        case v23::typeInt32:
            return STROV_KIND_INT32;
        case v23::typeFloat:
            return STROV_KIND_FLOAT32;
        case v23::typeDouble:
            return STROV_KIND_DOUBLE;
        case v23::typeString:
            return STROV_KIND_STRING;
        case v23::typeStr4:
            return STROV_KIND_STR4;
    }
    return 0;
}

/* What the open counted of row_data against the rows: one label per row,
   ids 1 to N. STROV_OK or CORRUPT with the message. */
int checkLabelSummary(strov_file *file)
{
    const LabelSummary &summary = file->labelSummary;
    const DatasetFile &dataset = file->dataset;
    if (summary.count != file->rows)
        return failWith(file, STROV_ERROR_CORRUPT,
                        dataset.path + ": row_data holds " + std::to_string(summary.count) +
                            " rows, the columns hold " + std::to_string(file->rows));
    // Without rows there is no least or greatest id to compare. Otherwise the count alone would
    // miss a shift: five rows with ids 2 to 6 pass the test above and fail here on the minimum of
    // 2.
    if (file->rows > 0 && (summary.minimumId != 1 || summary.maximumId != file->rows))
        return failWith(file, STROV_ERROR_CORRUPT,
                        dataset.path + ": row_data ids run from " + std::to_string(summary.minimumId) + " to " +
                            std::to_string(summary.maximumId) + ", not 1 to " + std::to_string(file->rows));
    return STROV_OK;
}

// Reads all labels once and keeps them. A file without labels succeeds as well but leaves
// labelsLoaded false, which strov_labels uses to tell the two cases apart.
int loadLabels(strov_file *file)
{
    if (file->labelsLoaded || !file->hasLabels) return succeed(file);
    const DatasetFile &dataset = file->dataset;
    // This form relies on STROV_OK being 0 and the error codes not. The counts are from the open,
    // so a mismatch is told before any label is read.
    if (int code = checkLabelSummary(file)) return code;
    // The range of every row: its ids are checked one by one, which the
    // counts above cannot do for a version-1 id that is no rowid (a 4.5
    // between 4 and 6 keeps the count, the least and the greatest).
    std::string error;
    TextBlock labels;
    bool corrupt = false;
    if (!readLabelRange(dataset, 0, file->rows, labels, corrupt, error, &file->labelSummary))
        return failWith(file, corrupt ? STROV_ERROR_CORRUPT : readFailureCode(dataset), error);
    // Moved in only after the whole read went well, so a failure leaves file->labels as it was and
    // a later call can try again.
    file->labels = std::move(labels);
    file->labelsLoaded = true;
    return succeed(file);
}

} // namespace

extern "C" {

strov_file *strov_open(const char *path, strov_error *error)
{
    return openFile(path, error, false);
}

// The file it returns may lack columns, carry loadProblems or have a row count that is only
// likely. It still gives null when openDatasetFile fails, for example on a hot journal.
strov_file *strov_open_for_verify(const char *path, strov_error *error)
{
    return openFile(path, error, true);
}

/* These two need no boundary: destructors do not throw, nor does c_str(). */
void strov_close(strov_file *file)
{
    // Accepts null, as delete does. Pointers that the other calls handed out from the file end
    // here.
    delete file;
}

// The text belongs to the file, so the pointer holds only until a later call sets or clears the
// message.
const char *strov_last_error(const strov_file *file)
{
    if (!file) return "no file given";
    return file->threw ? file->thrownMessage : file->lastError.c_str();
}

// Known even when the schema was refused, because openDatasetFile tells the version before it
// checks the schema rule.
int strov_version(const strov_file *file)
{
    return guarded(file, 0, [&] { return file ? file->dataset.version : 0; });
}

int strov_minor_version(const strov_file *file)
{
    return guarded(file, -1, [&] {
        if (!file || file->dataset.version != 3 || !file->dataset.hasMinorVersion) return -1;
        const std::string &text = file->dataset.minorVersion;
        // Nine digits are the most that surely fit an int: 999999999 does, while ten digits such
        // as 9999999999 would make std::stoi throw. Signs, spaces and dots are turned down as
        // well, so "1.2" gives -1 and "07" gives 7.
        if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return -1;
        return std::stoi(text);
    });
}

// After an open for verify this may be the likely count that load settled on, or 0, rather than
// one the file tells.
int64_t strov_row_count(const strov_file *file)
{
    return guarded(file, 0, [&]() -> int64_t { return file ? file->rows : 0; });
}

int64_t strov_column_count(const strov_file *file)
{
    return guarded(file, 0, [&]() -> int64_t { return file ? static_cast<int64_t>(file->columns.size()) : 0; });
}

// Null stands for a missing entry and for one whose value is NULL; a name stored as empty text
// gives an empty string.
const char *strov_dataset_name(const strov_file *file)
{
    return guarded(file, nullptr, [&]() -> const char * {
        if (!file) return nullptr;
        const MetaEntry *entry = findEntry(file->dataset, file->entries, datasetTable, "name");
        return entry && !entry->valueIsNull ? entry->value.c_str() : nullptr;
    });
}

int64_t strov_column_id(const strov_file *file, int64_t column)
{
    return guarded(file, 0, [&]() -> int64_t {
        const ColumnInfo *info = columnAt(file, column);
        return info ? info->id : 0;
    });
}

const char *strov_column_name(const strov_file *file, int64_t column, size_t *length)
{
    // Set before the guarded part, so the length is 0 on every path that yields no name, an
    // exception included. The other calls with output pointers clear them first for the same
    // reason.
    if (length) *length = 0;
    return guarded(file, nullptr, [&]() -> const char * {
        const ColumnInfo *info = columnAt(file, column);
        if (!info) return nullptr;
        if (length) *length = info->name.size();
        return info->name.c_str();
    });
}

int strov_column_kind(const strov_file *file, int64_t column)
{
    return guarded(file, 0, [&] {
        const ColumnInfo *info = columnAt(file, column);
        if (!info) return 0;
        // The holdsFloats mark goes before the type code, so the kind can be FLOAT32 where
        // strov_column_type_code gives the code of another type. A code that columnKind does not
        // know gives 0, like a column that does not exist.
        return info->holdsFloats ? STROV_KIND_FLOAT32 : columnKind(file->dataset.version, info->type);
    });
}

int64_t strov_column_type_code(const strov_file *file, int64_t column)
{
    return guarded(file, -1, [&]() -> int64_t {
        const ColumnInfo *info = columnAt(file, column);
        return info ? info->type : -1;
    });
}

const char *strov_column_type_name(const strov_file *file, int64_t column)
{
    return guarded(file, nullptr, [&]() -> const char * {
        const ColumnInfo *info = columnAt(file, column);
        if (!info) return nullptr;
        const char *name = columnKindName(file->dataset.version, info->type);
        // An unknown code has an empty name, which becomes null here so that callers test for one
        // thing.
        return *name ? name : nullptr;
    });
}

int strov_column_format(const strov_file *file, int64_t column, int64_t *format)
{
    return guarded(file, 0, [&] {
        const ColumnInfo *info = columnAt(file, column);
        // When the format is NULL the call returns 0 and leaves *format untouched, so a caller
        // must look at the result before the value.
        if (!info || info->formatStorage == SQLITE_NULL) return 0;
        if (format) *format = info->format;
        return 1;
    });
}

// Answers from what the open recorded, without opening the blob. No column gives -1, since 0 is a
// size that data can have.
int64_t strov_column_data_size(const strov_file *file, int64_t column)
{
    return guarded(file, -1, [&]() -> int64_t {
        const ColumnInfo *info = columnAt(file, column);
        return info ? info->dataBytes : -1;
    });
}

// Goes by the storage class alone and reads no table, so a table stored as an empty value counts
// as present.
int strov_column_has_string_table(const strov_file *file, int64_t column)
{
    return guarded(file, 0, [&]() -> int {
        const ColumnInfo *info = columnAt(file, column);
        return info && info->stringsStorage != SQLITE_NULL;
    });
}

// The first call for a column reads its table. A failed read also gives 0; strov_last_error then
// says why.
int64_t strov_column_string_count(const strov_file *file, int64_t column)
{
    return guarded(file, 0, [&]() -> int64_t {
        const ColumnInfo *info = withStrings(file, column);
        return info ? static_cast<int64_t>(columnStrings(file, static_cast<size_t>(column)).size()) : 0;
    });
}

const char *strov_column_string(const strov_file *file, int64_t column, int64_t k, size_t *length)
{
    if (length) *length = 0;
    return guarded(file, nullptr, [&]() -> const char * {
        const ColumnInfo *info = withStrings(file, column);
        if (!info) return nullptr;
        const StringTable &strings = columnStrings(file, static_cast<size_t>(column));
        if (k < 0 || static_cast<uint64_t>(k) >= strings.size()) return nullptr;
        std::string_view text = strings.at(static_cast<size_t>(k), file->rows);
        if (length) *length = text.size();
        return text.data();
    });
}

int strov_column_strings(const strov_file *file, int64_t column, const char **bytes, size_t *size)
{
    if (bytes) *bytes = nullptr;
    if (size) *size = 0;
    return guarded(file, 0, [&] {
        const ColumnInfo *info = columnAt(file, column);
        // Tested before withStrings so that 0 is given without a load for a column that has no
        // table. A result of 1 with size 0 means a table that is there but empty.
        if (!info || info->stringsStorage == SQLITE_NULL) return 0;
        info = withStrings(file, column);
        if (!info) return 0;
        const StringTable &strings = columnStrings(file, static_cast<size_t>(column));
        if (bytes) *bytes = strings.bytes.c_str();
        if (size) *size = strings.bytes.size();
        return 1;
    });
}

int strov_column_string_offsets(strov_file *file, int64_t column, const int64_t **offsets)
{
    if (offsets) *offsets = nullptr;
    // Reported by the code alone: the file's last message stays as it was.
    if (!file || !offsets) return STROV_ERROR_MISUSE;
    return guarded(file, STROV_ERROR_NOMEM, [&] {
        const ColumnInfo *info = columnAt(file, column);
        if (!info) return failWith(file, STROV_ERROR_RANGE, "no column " + std::to_string(column));
        // A column without a table is no error: the call succeeds and *offsets stays null.
        if (info->stringsStorage == SQLITE_NULL) return succeed(file);
        if (int code = loadStringTable(file, static_cast<size_t>(column))) return code;
        *offsets = columnStrings(file, static_cast<size_t>(column)).offsets().data();
        return succeed(file);
    });
}

int strov_has_labels(const strov_file *file)
{
    return guarded(file, 0, [&]() -> int { return file && file->hasLabels; });
}

int strov_load_labels(strov_file *file)
{
    if (!file) return STROV_ERROR_MISUSE;
    return guarded(file, STROV_ERROR_NOMEM, [&] { return loadLabels(file); });
}

// Loads nothing itself: until strov_load_labels or strov_labels has succeeded, each row gives
// null. A label that is NULL in the file gives null too. Rows count from 0.
const char *strov_label(const strov_file *file, int64_t row, size_t *length)
{
    if (length) *length = 0;
    return guarded(file, nullptr, [&]() -> const char * {
        if (!file || !file->labelsLoaded || row < 0 || static_cast<uint64_t>(row) >= file->labels.size() ||
            file->labels.nulls[static_cast<size_t>(row)])
            return nullptr;
        std::string_view label = file->labels.at(static_cast<size_t>(row));
        if (length) *length = label.size();
        return label.data();
    });
}

int strov_labels(strov_file *file, const char **bytes, const int64_t **offsets, const unsigned char **nulls)
{
    if (bytes) *bytes = nullptr;
    if (offsets) *offsets = nullptr;
    if (nulls) *nulls = nullptr;
    if (!file) return STROV_ERROR_MISUSE;
    return guarded(file, STROV_ERROR_NOMEM, [&] {
        int code = loadLabels(file);
        // A file without labels returns STROV_OK with all three pointers null. Otherwise they lead
        // into file->labels, which is not read again once loaded, so they hold until strov_close.
        if (code != STROV_OK || !file->labelsLoaded) return code;
        if (bytes) *bytes = file->labels.bytes.data();
        if (offsets) *offsets = file->labels.offsets.data();
        if (nulls) *nulls = file->labels.nulls.data();
        return STROV_OK;
    });
}

int strov_label_rows(strov_file *file, int64_t first, int64_t count, const char **bytes, const int64_t **offsets,
                     const unsigned char **nulls)
{
    if (bytes) *bytes = nullptr;
    if (offsets) *offsets = nullptr;
    if (nulls) *nulls = nullptr;
    if (!file) return STROV_ERROR_MISUSE;
    return guarded(file, STROV_ERROR_NOMEM, [&] {
        // Comes before the test for labels, so a bad range is an error even in a file that has
        // none.
        if (!rowsWithin(file, first, count))
            return failWith(file, STROV_ERROR_RANGE, rowRangeProblem(file, first, count));
        if (!file->hasLabels) return succeed(file);
        if (int code = checkLabelSummary(file)) return code;
        // Read into the block of the last range, whose pointers this call
        // ends: its memory, already the process's, serves again, unless it is
        // far larger than this range needs.
        TextBlock &labels = file->rangeLabels;
        // Say the block has room for 1000001 offsets, a quarter of which is 250000. A range of
        // 1000 rows compares that with 66536 and drops the block; a range of 200000 compares it
        // with 265536 and keeps it.
        if (labels.offsets.capacity() / 4 > static_cast<size_t>(count) + 65536) labels = TextBlock();
        bool corrupt = false;
        std::string error;
        if (!readLabelRange(file->dataset, first, count, labels, corrupt, error, &file->labelSummary))
            return failWith(file, corrupt ? STROV_ERROR_CORRUPT : readFailureCode(file->dataset), error);
        // These pointers hold until the next call that reads a range, even if that read fails,
        // since it works in the same block. The labels kept by loadLabels are separate and stay as
        // they are.
        if (bytes) *bytes = file->rangeLabels.bytes.data();
        if (offsets) *offsets = file->rangeLabels.offsets.data();
        if (nulls) *nulls = file->rangeLabels.nulls.data();
        return succeed(file);
    });
}

const char *strov_label_header(const strov_file *file)
{
    return guarded(file, nullptr, [&]() -> const char * {
        if (!file) return nullptr;
        const MetaEntry *entry = labelHeaderEntry(file->dataset, file->entries);
        return entry && !entry->valueIsNull ? entry->value.c_str() : nullptr;
    });
}

int64_t strov_meta_count(const strov_file *file)
{
    return guarded(file, 0, [&]() -> int64_t { return file ? static_cast<int64_t>(file->entries.size()) : 0; });
}

int strov_meta_field_count(const strov_file *file)
{
    return guarded(file, 0, [&] { return !file ? 0 : metaFieldCount(file->dataset.version); });
}

const char *strov_meta_field_name(const strov_file *file, int field)
{
    return guarded(file, nullptr, [&]() -> const char * {
        // The same names in the same order as versionByColumns expects of meta_data. The check
        // below is the one bound on the index, so metaFieldCount must not exceed 4 for version 3
        // or 3 for the others.
        static const char *const v3Names[] = {"table_name", "name", "value", "aux"};
        static const char *const v2Names[] = {"type", "name", "value"};
        static const char *const v1Names[] = {"name", "value", "TEXT"};
        if (!file || field < 0 || field >= metaFieldCount(file->dataset.version)) return nullptr;
        int version = file->dataset.version;
        return version == 3 ? v3Names[field] : version == 2 ? v2Names[field] : v1Names[field];
    });
}

int strov_meta_field(const strov_file *file, int64_t entry, int field, const char **bytes, size_t *length)
{
    if (bytes) *bytes = nullptr;
    if (length) *length = 0;
    return guarded(file, 0, [&] {
        // A result of 0 means no such entry or field. A field that holds NULL gives SQLITE_NULL
        // instead, with null bytes.
        if (!file || entry < 0 || static_cast<uint64_t>(entry) >= file->entries.size() || field < 0 ||
            field >= metaFieldCount(file->dataset.version))
            return 0;
        return fieldOut(file->entries[static_cast<size_t>(entry)].fields[static_cast<size_t>(field)], bytes, length);
    });
}

int64_t strov_extra_field_count(const strov_file *file, int table)
{
    return guarded(file, 0, [&]() -> int64_t {
        const std::vector<std::string> *names = extraNames(file, table);
        return names ? static_cast<int64_t>(names->size()) : 0;
    });
}

const char *strov_extra_field_name(const strov_file *file, int table, int64_t field)
{
    return guarded(file, nullptr, [&]() -> const char * {
        const std::vector<std::string> *names = extraNames(file, table);
        if (!names || field < 0 || static_cast<uint64_t>(field) >= names->size()) return nullptr;
        return (*names)[static_cast<size_t>(field)].c_str();
    });
}

// The first request for a field reads its values from the whole table and keeps them; later ones
// are answered from memory. i is the position from 0 in the order of ids, not an id.
int strov_extra_field_value(strov_file *file, int table, int64_t field, int64_t i, const char **bytes, size_t *length)
{
    if (bytes) *bytes = nullptr;
    if (length) *length = 0;
    return guarded(file, 0, [&] {
        const std::vector<std::string> *names = extraNames(file, table);
        if (!names || field < 0 || static_cast<uint64_t>(field) >= names->size()) {
            failWith(file, STROV_ERROR_RANGE, "no such field");
            return 0;
        }
        size_t at = static_cast<size_t>(field);
        std::vector<Field> &values = file->extraValues[table][at];
        if (!file->extraLoaded[table][at]) {
            // The field's name is from the file and may hold spaces, quotes or a keyword, so it
            // has to be quoted to stand as an identifier. ORDER BY id is what ties position i to a
            // row.
            Query query(file->dataset, "SELECT " + quotedIdentifier((*names)[at]) + " FROM " +
                                           (table == 0 ? "col_data" : "row_data") + " ORDER BY id;");
            // Filled apart from the cache, so a read that breaks off midway leaves the field
            // unloaded instead of short.
            std::vector<Field> read;
            while (query.next()) {
                Field value;
                // The storage class must be taken before the text: sqlite3_column_text may convert
                // the value, and its type is undefined after that. Numbers are kept as SQLite's
                // text for them, so the integer 42 becomes "42" with SQLITE_INTEGER beside it.
                value.storage = query.type(0);
                value.bytes = value.storage == SQLITE_BLOB ? query.bytes(0) : query.text(0);
                read.push_back(std::move(value));
            }
            // next() returns false at the end and on an error alike, so only this test tells a
            // complete read from a broken one.
            if (query.failed()) {
                failWith(file, STROV_ERROR_CORRUPT, file->dataset.path + ": reading a field: " + query.error());
                return 0;
            }
            values = std::move(read);
            file->extraLoaded[table][at] = true;
        }
        // Checked after the read, since the number of values is known only then.
        if (i < 0 || static_cast<uint64_t>(i) >= values.size()) {
            failWith(file, STROV_ERROR_RANGE, "no such row");
            return 0;
        }
        succeed(file);
        return fieldOut(values[static_cast<size_t>(i)], bytes, length);
    });
}

// Null when the file has no such entry and also when readDigests passed over its value as no
// digest text.
const char *strov_column_name_digest(const strov_file *file)
{
    return guarded(file, nullptr, [&]() -> const char * {
        return file && file->hasColumnDigest ? file->columnDigest.c_str() : nullptr;
    });
}

const char *strov_row_label_digest(const strov_file *file)
{
    return guarded(file, nullptr, [&]() -> const char * {
        return file && file->hasLabelDigest ? file->labelDigest.c_str() : nullptr;
    });
}

} // extern "C"
