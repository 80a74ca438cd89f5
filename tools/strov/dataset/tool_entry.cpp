/*
 * Turns the recorded cell forms of a dataset's columns into one JSON text, and reads such texts
 * back from the file's metadata. toolEntryText leaves out defaults and drops whole records that do
 * not fit kToolEntryLimit. readToolEntries picks the entries by name and scope and passes each to
 * readEntry, which parseToolEntry uses too. Columns and rows count from 1 in the JSON and from 0
 * in memory. What is read is checked against the file's own column and row counts, and a bad
 * column record is skipped without losing the others.
 */
#include "tools/strov/dataset/tool_entry.h"

#include <nlohmann/json.hpp>

#include "tools/strov/csv/delimiters.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace strovtool {

const char kToolEntryName[] = "strov_tool";

namespace {

using nlohmann::json;

// Writes only what differs from the plain forms; a key left out leaves the field of a new
// ColumnRecord as it is when read. Position 0 with two decimals becomes "column" 1 and "decimals"
// 2.
json recordJson(const ColumnRecord &record)
{
    const CellForms &forms = record.forms;
    json column = {{"column", record.position + 1}, {"name", record.name}};
    if (forms.decimals >= 0) column["decimals"] = forms.decimals;
    if (forms.trueText != "true") column["true"] = forms.trueText;
    if (forms.falseText != "false") column["false"] = forms.falseText;
    if (!forms.missingText.empty()) column["missing"] = forms.missingText;
    if (!forms.rows.empty()) {
        json rows = json::array();
        for (int64_t row : forms.rows) rows.push_back(row + 1);
        column["rows"] = std::move(rows);
        column["texts"] = forms.texts;
    }
    return column;
}

// A missing key is a success that leaves text alone; only a value of another type fails.
bool textMember(const json &object, const char *name, std::string &text)
{
    auto found = object.find(name);
    if (found == object.end()) return true;
    if (!found->is_string()) return false;
    text = found->get<std::string>();
    return true;
}

/* A record of the JSON, checked against the file's columns and rows. */
bool readRecord(const json &column, int64_t columns, int64_t rows, ColumnRecord &record)
{
    if (!column.is_object()) return false;
    auto position = column.find("column");
    auto name = column.find("name");
    if (position == column.end() || !position->is_number_integer() || name == column.end() || !name->is_string())
        return false;
    // Back to counting from 0: in a file of 3 columns, 1 to 3 become 0 to 2, while 0 and 4 are
    // refused below.
    record.position = position->get<int64_t>() - 1;
    record.name = name->get<std::string>();
    if (record.position < 0 || record.position >= columns) return false;
    CellForms &forms = record.forms;
    auto decimals = column.find("decimals");
    if (decimals != column.end()) {
        if (!decimals->is_number_integer()) return false;
        // Held as 64 bits until the range check has passed, so that a huge number cannot be cut
        // down to a valid int.
        const int64_t value = decimals->get<int64_t>();
        if (value < 0 || value > kMostDecimals) return false;
        forms.decimals = static_cast<int>(value);
    }
    if (!textMember(column, "true", forms.trueText) || !textMember(column, "false", forms.falseText) ||
        !textMember(column, "missing", forms.missingText))
        return false;
    auto rowList = column.find("rows");
    auto texts = column.find("texts");
    // Both lists or neither, and of equal length, since texts[k] is the text of the cell in
    // rows[k].
    if (rowList == column.end() && texts == column.end()) return true;
    if (rowList == column.end() || texts == column.end() || !rowList->is_array() || !texts->is_array() ||
        rowList->size() != texts->size())
        return false;
    // Starting at 0 makes the first row number at least 1. With 5 rows, the list 2, 4 is stored as
    // 1, 3, while 2, 2 or 2, 6 refuses the whole record.
    int64_t previous = 0;
    for (size_t k = 0; k < rowList->size(); ++k) {
        const json &row = (*rowList)[k];
        const json &text = (*texts)[k];
        if (!row.is_number_integer() || !text.is_string()) return false;
        const int64_t number = row.get<int64_t>();
        // Ascending and within the rows: export walks them in step.
        if (number <= previous || number > rows) return false;
        previous = number;
        forms.rows.push_back(number - 1);
        forms.texts.push_back(text.get<std::string>());
    }
    return true;
}

bool readEntry(std::string_view text, int64_t columns, int64_t rows, ToolEntry &entry)
{
    // With exceptions turned off, malformed text gives a discarded value instead of a throw.
    const json value = json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded() || !value.is_object()) return false;
    auto labels = value.find("labels");
    if (labels != value.end() && labels->is_string() && labels->get<std::string>() == "row numbers")
        entry.labelsGenerated = true;
    auto delimiter = value.find("delimiter");
    // Only one that --delimiter takes: a quote would make the CSV unreadable.
    if (delimiter != value.end() && delimiter->is_string() && delimiter->get<std::string>().size() == 1 &&
        isFieldDelimiter(delimiter->get<std::string>()[0]))
        entry.delimiter = delimiter->get<std::string>()[0];
    auto bom = value.find("bom");
    if (bom != value.end() && bom->is_boolean()) entry.byteOrderMark = bom->get<bool>();
    auto list = value.find("columns");
    // The labels, delimiter and bom found above are already set here, so false does not mean that
    // entry is untouched.
    if (list == value.end() || !list->is_array()) return false;
    for (const json &column : *list) {
        ColumnRecord record;
        if (!readRecord(column, columns, rows, record)) continue;
        bool replaced = false;
        // A later record for the same position takes the earlier one's place, whether that came
        // from this text or from one read into entry before. Positions in entry.columns thus stay
        // unique.
        for (ColumnRecord &earlier : entry.columns)
            if (earlier.position == record.position) {
                earlier = std::move(record);
                replaced = true;
                break;
            }
        if (!replaced) entry.columns.push_back(std::move(record));
    }
    return true;
}

// The view borrows the reader's bytes. present tells a field that is absent or NULL from one that
// is merely empty, as both give an empty view.
std::string_view fieldOf(const strov_file *file, int64_t entry, int field, bool &present)
{
    const char *bytes = nullptr;
    size_t length = 0;
    present = strov_meta_field(file, entry, field, &bytes, &length) != 0 && bytes != nullptr;
    return present ? std::string_view(bytes, length) : std::string_view();
}

} // namespace

std::string toolEntryText(const ToolEntry &entry, std::vector<std::string> *shortened)
{
    json value = json::object();
    if (entry.labelsGenerated) value["labels"] = "row numbers";
    if (entry.delimiter != '\0') value["delimiter"] = std::string(1, entry.delimiter);
    if (entry.byteOrderMark) value["bom"] = true;
    value["columns"] = json::array();
    // Each record's bytes, the comma after it included.
    struct Sized {
        const ColumnRecord *record;
        json text;
        size_t size;
        bool kept = false;
    };
    std::vector<Sized> records;
    for (const ColumnRecord &record : entry.columns) {
        if (isPlainForms(record.forms)) continue;
        json text = recordJson(record);
        // dump throws on text that is not valid UTF-8, so names and cell texts must be UTF-8 by
        // now.
        const size_t size = text.dump().size() + 1;
        records.push_back({&record, std::move(text), size});
    }
    // The limit less what the entry takes without records, 14 bytes for a bare {"columns":[]}. The
    // min keeps the unsigned subtraction from wrapping when that part alone exceeds the limit.
    size_t budget = kToolEntryLimit - std::min(kToolEntryLimit, value.dump().size());
    // The records without lists of cells first, in column order, then
    // those with lists, the shortest first: the most columns come back byte
    // for byte. A record that does not fit goes whole, and its column is
    // written in its plain form rather than in forms that give most cells.
    std::vector<Sized *> order;
    // These pointers hold because records does not grow any more.
    for (Sized &sized : records)
        if (sized.record->forms.rows.empty()) order.push_back(&sized);
    std::vector<Sized *> lists;
    for (Sized &sized : records)
        if (!sized.record->forms.rows.empty()) lists.push_back(&sized);
    // Stable, so lists of equal size stay in column order.
    std::stable_sort(lists.begin(), lists.end(), [](const Sized *a, const Sized *b) { return a->size < b->size; });
    order.insert(order.end(), lists.begin(), lists.end());
    // A record that is too big does not end the loop: with 100 bytes left and sizes 60, 50 and 30,
    // the first and third are kept.
    for (Sized *sized : order)
        if (sized->size <= budget) {
            budget -= sized->size;
            sized->kept = true;
        }
    json &columns = value["columns"];
    // Walks records and not order, so the JSON keeps the order of entry.columns whatever order the
    // budget was spent in.
    for (Sized &sized : records) {
        if (sized.kept)
            columns.push_back(std::move(sized.text));
        else if (shortened)
            shortened->push_back(sized.record->name);
    }
    return value.dump();
}

// Adds to entry as it stands and does not clear it first.
bool parseToolEntry(std::string_view text, int64_t columns, int64_t rows, ToolEntry &entry)
{
    return readEntry(text, columns, rows, entry);
}

ToolEntry readToolEntries(const strov_file *file)
{
    ToolEntry entry;
    try {
        const int version = strov_version(file);
        // The fields of name and value, and of what says the entry is about
        // the dataset as a whole: version 3 (table_name, name, value, aux),
        // version 2 (type, name, value), version 1 (name, value, TEXT).
        const int nameField = version == 1 ? 0 : 1;
        const int valueField = nameField + 1;
        const int64_t columns = strov_column_count(file), rows = strov_row_count(file);
        for (int64_t e = 0; e < strov_meta_count(file); ++e) {
            bool present = false;
            if (fieldOf(file, e, nameField, present) != kToolEntryName || !present) continue;
            if (version != 1) {
                std::string_view scope = fieldOf(file, e, 0, present);
                // Field 0 must mark the whole dataset, "STROV" in version 3 and "1" in version 2;
                // an entry of the same name with another scope is passed over.
                if (!present || scope != (version == 3 ? "STROV" : "1")) continue;
            }
            std::string_view value = fieldOf(file, e, valueField, present);
            // The result is ignored: an entry that cannot be used does not stop the search, and
            // several usable ones merge, the later winning where they overlap.
            if (present) readEntry(value, columns, rows, entry);
        }
    } catch (const std::exception &) {
        // Out of memory on a hostile entry: print the values plainly.
        return ToolEntry();
    }
    return entry;
}

} // namespace strovtool
