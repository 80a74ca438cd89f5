/* strov_verify: everything a reader of the file relies on, checked and told
   as findings (ok, not checked, problem). */

#include <cstring>
#include <new>

#include "strovread/boundary.h"
#include "strovread/digest_runs.h"
#include "strovread/file.h"
#include "strovread/format.h"

using namespace strovread;

namespace {

const int severityOk = 0;
const int severityNotChecked = 1;
const int severityProblem = 2;

/* A chain of padding-only links costs one block a link, so the count is
   told this far. */
const long long maximumPaddedRuns = 100000;
/* When no chain tells the count, counts up to this are tried, within
   guessUnits, every split only while one count takes at most
   guessedSplitUnits. */
const long long maximumGuessedRuns = 1000;
const long long guessUnits = searchUnits / 2;
const long long guessedSplitUnits = 100000 * unitsPerBlock;

struct Findings {
    std::vector<std::string> oks, problems, unchecked;
    bool digestsUnsettled = false; // the names may not match their digests
    void ok(const std::string &text) { oks.push_back(text); }
    void problem(const std::string &text) { problems.push_back(text); }
    void notChecked(const std::string &text) { unchecked.push_back(text); }
    void digestsNotChecked(const std::string &text)
    {
        notChecked(text);
        digestsUnsettled = true;
    }
};

/* The schema rule's findings (common/rules/schema_rule.h): a refused or missing
   table, and every object the format does not have, is a problem. True
   when the format's tables are all there and none is refused. */
bool checkSchema(const DatasetFile &file, Findings &findings)
{
    bool whole = true;
    for (const SchemaNote &note : file.schemaNotes) {
        if (note.finding == schemaRunsSql) continue;
        findings.problem(note.text);
        if (note.finding == schemaRefused || note.finding == schemaMissing) whole = false;
    }
    return whole;
}

/* Why SQLite's quick_check must not run: it evaluates the CHECK constraints
   and generated columns of every table, which no reader of a file from a
   stranger runs. "" when it may. */
std::string quickCheckHazard(const DatasetFile &file)
{
    if (file.schemaRefused) return "the schema is refused";
    for (const SchemaNote &note : file.schemaNotes)
        if (note.finding == schemaRunsSql) return note.text + ", which it would evaluate";
    return "";
}

void checkStandardEntries(const DatasetFile &file, const std::vector<MetaEntry> &entries, Findings &findings)
{
    std::vector<const char *> names = {"name", "provider", "version"};
    if (file.version == 3) {
        names.push_back("minor_version");
        names.push_back("create_time");
    }
    for (const char *name : names)
        if (!findEntry(file, entries, datasetTable, name))
            findings.problem(std::string("metadata: no \"") + name + "\" entry");
    if (file.version == 3 && !file.minorVersion.empty() && file.minorVersion != "2")
        findings.problem("metadata: minor_version is \"" + file.minorVersion + "\", this tool knows 2");
}

const char *storageName(int storage)
{
    switch (storage) {
        case SQLITE_NULL:
            return "NULL";
        case SQLITE_INTEGER:
            return "an integer";
        case SQLITE_FLOAT:
            return "a real";
        case SQLITE_TEXT:
            return "TEXT";
        default:
            return "a BLOB";
    }
}

void checkColumn(strov_file &reader, size_t index, long long rows, Findings &findings)
{
    const DatasetFile &file = reader.dataset;
    const ColumnInfo &column = reader.columns[index];
    const int version = file.version;
    std::string kind = columnKindName(version, column.type);
    std::string who =
        "column " + std::to_string(column.id) + " \"" + column.name + "\"" + (kind.empty() ? "" : " (" + kind + ")");
    if (column.id != static_cast<long long>(index) + 1)
        findings.problem(who + ": id " + std::to_string(column.id) + " where " + std::to_string(index + 1) +
                         " was expected");
    if (kind.empty()) {
        findings.problem(
            who + ": unknown type " +
            (column.typeStorage == SQLITE_INTEGER ? std::to_string(column.type) : storageName(column.typeStorage)));
        return;
    }
    if (column.dataStorage != SQLITE_BLOB) {
        findings.problem(who + ": data is " + storageName(column.dataStorage) + ", not a BLOB");
        return;
    }
    const bool isString = isStringType(version, column.type);
    const bool isStr4 = isStr4Type(version, column.type);
    const KindShape stored = storedShape(version, column);
    const std::string bytes = who + ": data is " + std::to_string(column.dataBytes) + " bytes, ";
    if (stored.layout == kindWords) {
        if (!holdsRows(stored, column.dataBytes, rows))
            findings.problem(bytes + (column.dataBytes % 4 != 0
                                          ? "not whole 32-bit words"
                                          : "too few words for " + std::to_string(rows) + " rows"));
        else
            findings.notChecked(who + ": the number of packed words is the writer's choice");
    } else if (!holdsRows(stored, column.dataBytes, rows)) {
        findings.problem(bytes + std::to_string(bytesForRows(stored, rows)) + " expected for " + std::to_string(rows) +
                         " rows");
        return;
    }

    // Where each format keeps a string table, and as what.
    int tableStorage = SQLITE_NULL;
    if (isString)
        tableStorage = SQLITE_BLOB;
    else if (isStr4)
        tableStorage =
            version == 3 ? (column.format == str4FormatWithoutTable ? SQLITE_NULL : SQLITE_BLOB) : SQLITE_TEXT;
    if (column.stringsStorage != tableStorage) {
        findings.problem(who + ": string_values is " + storageName(column.stringsStorage) + ", " +
                         storageName(tableStorage) + " expected");
        return;
    }
    // Floats from updateFloatColumn: no codes to check.
    if (column.holdsFloats) return;
    if (version == 1 && (column.formatStorage == SQLITE_NULL) == (isString || isStr4))
        findings.problem(who + ": string_format is " + storageName(column.formatStorage) +
                         (isString || isStr4 ? ", an integer expected" : ", NULL expected"));
    if (tableStorage == SQLITE_NULL) {
        if (isStr4) findings.notChecked(who + ": codes of a Str4 column without a string table");
        return;
    }
    if (loadStringTable(&reader, index) != STROV_OK) {
        findings.problem(reader.lastError);
        return;
    }
    if (!column.stringsEndInNul) findings.problem(who + ": the string table does not end with a NUL byte");
    const StringTable &strings = columnStrings(&reader, index);
    if (isStr4 && strings.size() > 4)
        findings.problem(who + ": " + std::to_string(strings.size()) + " strings, at most 4 allowed");

    std::string data, error;
    if (!readColumnData(file, column.id, data, error)) {
        findings.problem(error);
        return;
    }
    if (!holdsRows(stored, static_cast<long long>(data.size()), rows)) {
        findings.problem(who + ": data changed while it was read");
        return;
    }
    const long long count = static_cast<long long>(strings.size());
    long long outside = 0;
    long long firstRow = -1;
    int32_t firstCode = 0;
    for (long long row = 0; row < rows; ++row) {
        int32_t code;
        if (isString)
            std::memcpy(&code, data.data() + 4 * row, 4);
        else
            code = (static_cast<unsigned char>(data[static_cast<size_t>(row >> 2)]) >> (2 * (row & 3))) & 3;
        if (isString && code == missingInt32) continue;
        if (code < 0 || code >= count) {
            if (outside++ == 0) {
                firstRow = row;
                firstCode = code;
            }
        }
    }
    if (outside)
        findings.problem(who + ": " + std::to_string(outside) + " code" + (outside == 1 ? "" : "s") +
                         " outside its table of " + std::to_string(count) + " strings (first: row " +
                         std::to_string(firstRow + 1) + ", code " + std::to_string(firstCode) + ")");
}

/* One stored digest and the names it covers. */
struct Chain {
    std::string label; // how the entry is named in messages
    const char *what;  // "column names", "row labels"
    const MetaEntry *entry;
    const TextBlock *items;
    bool usable = false;
    std::string plain;
};

void prepareChain(Chain &chain, Findings &findings)
{
    if (!chain.entry) {
        findings.problem("metadata: no " + chain.label + " entry (the " + chain.what + " digest)");
        return;
    }
    if (!isDigestText(chain.entry->value)) {
        findings.problem("metadata: " + chain.label + " is \"" + chain.entry->value +
                         "\", not 32 lower-case hexadecimal digits");
        return;
    }
    chain.usable = true;
    chain.plain = plainDigestText(*chain.items);
}

std::string runsText(long long runs)
{
    return std::to_string(runs) + (runs == 1 ? " run" : " runs");
}

void reportMatch(const Chain &columns, const Chain &labels, long long runs, Findings &findings)
{
    findings.ok(std::string(columns.usable && labels.usable ? "column names and row labels"
                            : columns.usable                ? "column names"
                                                            : "row labels") +
                " match their digests as written in " + runsText(runs));
}

/* The count of runs when no chain tells it: the first count from 2 up to
   maximumGuessedRuns at which a chain matches, steady splits first (the
   column names, usually the shorter, before the labels), then every split
   where that is cheap. 0 when none matches; teller gets the chain. */
long long guessRuns(Chain *const chains[2], int &teller, DigestBudget &budget)
{
    for (int c : {0, 1}) {
        if (!chains[c]->usable) continue;
        for (long long runs = 2; runs <= maximumGuessedRuns && !budget.exhausted(); ++runs)
            if (steadySplit(*chains[c]->items, runs, chains[c]->entry->value, budget) == RunOutcome::match) {
                teller = c;
                return runs;
            }
    }
    for (int c : {0, 1}) {
        if (!chains[c]->usable) continue;
        for (long long runs = 2; runs <= maximumGuessedRuns && !budget.exhausted(); ++runs) {
            // Every split costs more with every run added.
            const long long cost = everySplitCost(*chains[c]->items, runs, guessedSplitUnits);
            if (cost > guessedSplitUnits || cost > budget.units) break;
            if (everySplit(*chains[c]->items, runs, chains[c]->entry->value, budget) == RunOutcome::match) {
                teller = c;
                return runs;
            }
        }
    }
    return 0;
}

/* Both chains grow by one link at every end of a run, so they must be split
   into the same number of runs. The count is taken from a chain that tells
   it (usually the labels, written in the first run only); the other chain
   must then match a split into exactly that many runs. */
void checkDigests(const strov_file &file, const TextBlock &labelItems, Findings &findings)
{
    const DatasetFile &dataset = file.dataset;
    TextBlock names;
    for (const ColumnInfo &column : file.columns) names.add(column.name, false);
    const bool v3 = dataset.version == 3;
    Chain columns{v3 ? std::string("col_data ") + v3DigestName : v2ColumnDigestName,
                  "column names",
                  v3 ? findEntry(dataset, file.entries, "col_data", v3DigestName)
                     : findEntry(dataset, file.entries, datasetTable, v2ColumnDigestName),
                  &names,
                  false,
                  {}};
    Chain labels{v3 ? std::string("row_data ") + v3DigestName : v2LabelDigestName,
                 "row labels",
                 v3 ? findEntry(dataset, file.entries, "row_data", v3DigestName)
                    : findEntry(dataset, file.entries, datasetTable, v2LabelDigestName),
                 &labelItems,
                 false,
                 {}};
    prepareChain(columns, findings);
    prepareChain(labels, findings);
    if (!columns.usable && !labels.usable) return;
    Chain *const chains[2] = {&columns, &labels};
    long long padded[2] = {0, 0};
    for (int c = 0; c < 2; ++c)
        if (chains[c]->usable) padded[c] = paddedRuns(*chains[c]->items, chains[c]->entry->value, maximumPaddedRuns);
    if (padded[0] > 0 && padded[0] == padded[1]) {
        reportMatch(columns, labels, padded[0], findings);
        return;
    }
    DigestBudget budget{searchUnits};
    // The labels tell the count before the names do.
    int teller = padded[1] > 0 ? 1 : padded[0] > 0 ? 0 : -1;
    long long runs = teller < 0 ? 0 : padded[teller];
    if (teller < 0) {
        DigestBudget guess{guessUnits};
        runs = guessRuns(chains, teller, guess);
        budget.units -= guessUnits - guess.units;
    }
    if (teller < 0) {
        findings.digestsNotChecked(
            "digests: neither the column names nor the row labels tell how many runs wrote the file, and no "
            "split that verify tries into 2 to " +
            std::to_string(maximumGuessedRuns) + " runs matches");
        return;
    }
    Chain &told = *chains[teller];
    Chain &other = *chains[1 - teller];
    if (!other.usable) {
        reportMatch(columns, labels, runs, findings);
        return;
    }
    bool tooMany = false;
    RunOutcome outcome = splitInto(*other.items, runs, other.entry->value, budget, &tooMany);
    if (outcome == RunOutcome::match) {
        reportMatch(columns, labels, runs, findings);
    } else if (outcome == RunOutcome::noMatch) {
        findings.problem("metadata: " + other.label + " is " + other.entry->value + " but the " + other.what +
                         " give " + other.plain + ", and no split of them into the " + runsText(runs) + " the " +
                         told.what + " tell gives it");
    } else if (tooMany) {
        findings.digestsNotChecked("digests: the " + std::string(told.what) + " tell " + runsText(runs) + "; the " +
                                   std::to_string(other.items->size()) + " " + other.what + " split into them in " +
                                   splitCountText(other.items->size(), runs) + " ways, too many to try within " +
                                   std::to_string(searchBlocks) +
                                   " digest blocks, and no steady split (the first run any number, every later "
                                   "run the same number) gives their digest");
    } else {
        findings.digestsNotChecked("digests: the " + std::string(told.what) + " tell " + runsText(runs) +
                                   "; no split of the " + other.what + " into them found within " +
                                   std::to_string(searchBlocks) + " digest blocks");
    }
}

/* Labels are optional in versions 2 and 3: a file written without them has
   an empty row_data (in version 2 not even its label column) and neither of
   the entries that row labels bring. */
bool writtenWithoutLabels(const strov_file &file)
{
    const DatasetFile &dataset = file.dataset;
    if (dataset.version == 1 || file.labelSummary.count != 0 || labelHeaderEntry(dataset, file.entries)) return false;
    if (dataset.version == 2) return !dataset.hasLabelColumn;
    for (const MetaEntry &entry : file.entries)
        if (entry.table == datasetTable && entry.name == v3LabelWidthName) return false;
    return true;
}

void checkLabels(strov_file &file, long long rows, Findings &findings)
{
    const DatasetFile &dataset = file.dataset;
    const LabelSummary &summary = file.labelSummary;
    if (writtenWithoutLabels(file)) {
        findings.ok("row labels: none, the file was written without them");
        return;
    }
    if (!dataset.hasLabelColumn) {
        findings.problem(rows ? "row_data has no label column: the " + std::to_string(rows) + " rows have no labels"
                              : "row_data has no label column");
        return;
    }
    if (summary.count != rows)
        findings.problem("row_data holds " + std::to_string(summary.count) + " rows, the columns hold " +
                         std::to_string(rows));
    else if (rows > 0 && (summary.minimumId != 1 || summary.maximumId != rows))
        findings.problem("row_data ids run from " + std::to_string(summary.minimumId) + " to " +
                         std::to_string(summary.maximumId) + ", not 1 to " + std::to_string(rows));
    Query nulls(dataset, "SELECT COUNT(*) FROM row_data WHERE label IS NULL;");
    if (nulls.next() && nulls.integer(0) > 0)
        findings.problem(std::to_string(nulls.integer(0)) + " rows of row_data have no label");
    if (nulls.failed()) findings.problem(dataset.path + ": reading row_data: " + nulls.error());
    if (!labelHeaderEntry(dataset, file.entries)) findings.problem("metadata: no row label header entry");
    if (dataset.version != 3) return;
    int widths = 0;
    for (const MetaEntry &entry : file.entries) widths += entry.table == datasetTable && entry.name == v3LabelWidthName;
    if (widths != 1) {
        if (widths == 0)
            findings.problem(std::string("metadata: no ") + v3LabelWidthName + " entry");
        else
            findings.notChecked(std::string(v3LabelWidthName) + ": " + std::to_string(widths) + " entries");
        return;
    }
    const MetaEntry *width = findEntry(dataset, file.entries, datasetTable, v3LabelWidthName);
    Query query(dataset, "SELECT COALESCE(MAX(length(CAST(label AS BLOB))), 0) FROM row_data;");
    std::string longest = query.next() ? std::to_string(query.integer(0)) : "?";
    if (width->value != longest || !width->hasAux || width->aux != longest)
        findings.problem(std::string("metadata: ") + v3LabelWidthName + " is \"" + width->value + "\" (aux \"" +
                         width->aux + "\"), the longest label has " + longest + " bytes");
}

/* The labels for the digest, in id order whatever their count: a reader's
   labels when it loaded them, else read into read. */
const TextBlock *labelsForDigest(const strov_file &file, TextBlock &read, Findings &findings)
{
    if (file.labelsLoaded) return &file.labels;
    std::string error;
    if (!readLabels(file.dataset, -1, read, error)) {
        findings.problem(error);
        return nullptr;
    }
    return &read;
}

void run(strov_file &file, Findings &findings)
{
    DatasetFile &dataset = file.dataset;
    bool schemaWhole = checkSchema(dataset, findings);
    if (dataset.schemaRefused) {
        // Nothing of the file was read, so that nothing it stores runs.
        findings.notChecked("entries, columns, row labels, digests and SQLite's quick_check: the schema is refused");
        return;
    }
    for (const std::string &problem : file.loadProblems) findings.problem(problem);
    checkStandardEntries(dataset, file.entries, findings);
    if (schemaWhole && file.loadProblems.empty()) {
        // A file that tells no row count (ids that are not 1 to their
        // count) is checked against the count most of it holds; the rule's
        // own reason is told when no column or label check names it. Each
        // column and the labels are checked against the count alone, so
        // that each part that disagrees is named.
        const size_t before = findings.problems.size();
        for (size_t i = 0; i < file.columns.size(); ++i) checkColumn(file, i, file.rows, findings);
        checkLabels(file, file.rows, findings);
        if (!file.rowCountProblem.empty() && findings.problems.size() == before) findings.problem(file.rowCountProblem);
        if (!file.rowCountNote.empty()) findings.notChecked(file.rowCountNote);
        TextBlock read;
        if (dataset.version == 1)
            findings.notChecked("digests: version 1 stores none");
        else if (const TextBlock *labels = labelsForDigest(file, read, findings))
            checkDigests(file, *labels, findings);
    } else if (!schemaWhole) {
        findings.notChecked("columns, row labels and digests: the schema is incomplete");
    }
    const std::string hazard = quickCheckHazard(dataset);
    if (!hazard.empty()) {
        findings.notChecked("SQLite's quick_check: " + hazard);
        return;
    }
    Query integrity(dataset, "PRAGMA quick_check;");
    while (integrity.next()) {
        std::string line = integrity.text(0);
        if (line != "ok") findings.problem("SQLite: " + line);
    }
    if (integrity.failed()) findings.problem("SQLite: " + integrity.error());
}

} // namespace

extern "C" {

int strov_verify(strov_file *file)
{
    if (!file) return STROV_ERROR_MISUSE;
    return guarded(file, STROV_ERROR_NOMEM, [&] {
        // A verify that fails leaves no findings of an earlier one.
        file->findings.clear();
        file->findingTexts.clear();
        Findings findings;
        run(*file, findings);
        std::vector<std::string> texts;
        std::vector<int> severities;
        for (const auto &group :
             {std::make_pair(&findings.oks, severityOk), std::make_pair(&findings.unchecked, severityNotChecked),
              std::make_pair(&findings.problems, severityProblem)})
            for (const std::string &text : *group.first) {
                texts.push_back(text);
                severities.push_back(group.second);
            }
        std::vector<strov_finding> list;
        for (size_t i = 0; i < severities.size(); ++i) list.push_back({severities[i], texts[i].c_str()});
        // Moving keeps the texts where list points, and cannot throw.
        file->findingTexts = std::move(texts);
        file->findings = std::move(list);
        if (!findings.problems.empty())
            return failWith(file, STROV_ERROR_CORRUPT,
                            std::to_string(findings.problems.size()) +
                                (findings.problems.size() == 1 ? " problem" : " problems"));
        if (findings.digestsUnsettled)
            return failWith(file, STROV_NOT_CHECKED, "no problem found, but the digests were not checked");
        return succeed(file);
    });
}

int64_t strov_finding_count(const strov_file *file)
{
    return guarded(file, 0, [&]() -> int64_t { return file ? static_cast<int64_t>(file->findings.size()) : 0; });
}

const strov_finding *strov_finding_at(const strov_file *file, int64_t i)
{
    return guarded(file, nullptr, [&]() -> const strov_finding * {
        if (!file || i < 0 || static_cast<uint64_t>(i) >= file->findings.size()) return nullptr;
        return &file->findings[static_cast<size_t>(i)];
    });
}

} // extern "C"
