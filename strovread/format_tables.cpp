/* What each version's codes and entries mean: widths, kinds and names. */

#include "common/rules/row_count_rule.h"
#include "strovread/dataset_file.h"
#include "strovread/format.h"

namespace strovread {

namespace {

// The name goes over as a pointer into column's own string plus its length, so column has to stay
// alive and unchanged while the facts are in use.
ColumnFacts factsOf(const ColumnInfo &column)
{
    return {column.typeStorage == SQLITE_INTEGER,
            column.type,
            column.dataStorage == SQLITE_BLOB,
            column.dataBytes,
            column.name.c_str(),
            column.name.size()};
}

/* The columns the open read, as the row count rule reads them. */
struct ColumnList {
    const std::vector<ColumnInfo> *columns;
    // Index of the column nextInList hands out next; it equals columns->size() once the list is
    // used up.
    size_t next;
};

int rewindList(void *context)
{
    static_cast<ColumnList *>(context)->next = 0;
    return SQLITE_OK;
}

// Answers like a stepped SQLite statement: SQLITE_ROW with column filled in, or SQLITE_DONE at the
// end, where column is left untouched and further calls give SQLITE_DONE again until rewindList.
int nextInList(void *context, ColumnFacts *column)
{
    ColumnList *list = static_cast<ColumnList *>(context);
    if (list->next == list->columns->size()) return SQLITE_DONE;
    *column = factsOf((*list->columns)[list->next++]);
    return SQLITE_ROW;
}

} // namespace

// On true, rows and note are set and why is left as it was; on false only why is set, so a caller
// must not read rows then.
bool ruleRowCount(const DatasetFile &file, const std::vector<ColumnInfo> &columns, const LabelSummary &labels,
                  long long &rows, std::string &why, std::string &note)
{
    LabelRows facts = {labels.count, labels.idsAreIntegers, labels.minimumId, labels.maximumId};
    // The source only borrows this list and columns; both outlive the countRows call that walks
    // them.
    ColumnList list = {&columns, 0};
    ColumnSource source = {&list, rewindList, nextInList};
    RowCount count;
    if (countRows(file.version, facts, source, &count) == rowCountTold) {
        rows = count.rows;
        note = count.note;
        return true;
    }
    why = count.message;
    return false;
}

// Needs the row count, so it runs after that is settled; storedShape relies on the flag set here.
void markFloatColumns(const DatasetFile &file, std::vector<ColumnInfo> &columns, long long rows)
{
    for (ColumnInfo &column : columns)
        column.holdsFloats = columnLayout(file.version, factsOf(column), rows) == columnLayoutFloats;
}

// With labels.count 5 and columns of element size 4 holding 40, 40 and 20 bytes, the votes are 10
// twice and 5 once, so 10 is returned. With only one 40-byte column the votes tie at one each and
// 5 stays.
long long likelyRowCount(const DatasetFile &file, const std::vector<ColumnInfo> &columns, const LabelSummary &labels)
{
    // Every column of a fixed width per row tells the row count; the count
    // most of them tell wins, so that one damaged column or a damaged
    // row_data is named as the odd one out. A tie goes to the labels.
    std::vector<std::pair<long long, size_t>> votes;
    for (const ColumnInfo &column : columns) {
        if (column.dataStorage != SQLITE_BLOB) continue;
        const KindShape kind = kindShape(file.version, column.type);
        // The layout is tested first, so elementSize divides only for fixed kinds; a size that
        // leaves a remainder tells no whole row count and casts no vote.
        if (kind.layout != kindFixed || column.dataBytes % kind.elementSize != 0) continue;
        long long rows = column.dataBytes / kind.elementSize;
        size_t k = 0;
        while (k < votes.size() && votes[k].first != rows) ++k;
        if (k == votes.size()) votes.push_back({rows, 0});
        ++votes[k].second;
    }
    size_t labelVotes = 0;
    // Stands when no column votes at all.
    long long best = labels.count;
    for (const auto &vote : votes)
        if (vote.first == labels.count) labelVotes = vote.second;
    // Only a strictly higher vote replaces the label count; among other counts that tie, the one
    // met first in column order stays.
    size_t bestVotes = labelVotes;
    for (const auto &vote : votes)
        if (vote.second > bestVotes) {
            best = vote.first;
            bestVotes = vote.second;
        }
    return best;
}

// A column marked holdsFloats is measured as floats, whatever its declared type code says.
KindShape storedShape(int version, const ColumnInfo &column)
{
    return kindShape(version, column.holdsFloats ? v23::typeFloat : column.type);
}

// The same number can mean different kinds in different versions, so version 1 has its own switch.
// An unknown code gives an empty string, never null.
const char *columnKindName(int version, long long type)
{
    if (version == 1) {
        switch (type) {
            case v1::typeBoolBytes:
                return "boolean";
            case v1::typePackedBool:
                return "packed-boolean";
            case v1::typeInt32:
                return "int32";
            case v1::typeDouble:
                return "double";
            case v1::typeString:
                return "string";
            case v1::typeStr4:
                return "str4";
        }
        return "";
    }
    switch (type) {
        case v23::typeBool:
            return "boolean";
        case v23::typeInt32:
            return "int32";
        case v23::typeDouble:
            return "double";
        case v23::typeFloat:
            return "float";
        case v23::typeString:
            return "string";
        case v23::typeStr4:
            return "str4";
    }
    return "";
}

bool isStringType(int version, long long type)
{
    return type == (version == 1 ? v1::typeString : v23::typeString);
}

bool isStr4Type(int version, long long type)
{
    return type == (version == 1 ? v1::typeStr4 : v23::typeStr4);
}

// The last matching entry wins, as the loop does not stop at the first. The result points into
// entries, so it is good only while that vector is unchanged; null means no match.
const MetaEntry *findEntry(const DatasetFile &file, const std::vector<MetaEntry> &entries, const char *table,
                           const char *name)
{
    const MetaEntry *found = nullptr;
    for (const MetaEntry &entry : entries) {
        if (entry.name != name) continue;
        // The table counts only in version 3 and the type only in version 2; in version 1 the name
        // alone decides.
        if (file.version == 3 && entry.table != table) continue;
        if (file.version == 2 && (!entry.typeIsInteger || entry.type != metaTypeDataset)) continue;
        found = &entry;
    }
    return found;
}

const MetaEntry *labelHeaderEntry(const DatasetFile &file, const std::vector<MetaEntry> &entries)
{
    return findEntry(file, entries, datasetTable, file.version == 3 ? v3LabelHeaderName : v12LabelHeaderName);
}

} // namespace strovread
