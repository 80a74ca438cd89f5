/*
 * Works out the one row count that row_data and the column blobs agree on, or a message naming
 * what disagrees. countRows first collects candidates, one from the label rows or up to two from
 * the first column of exact length, then reads the columns again and strikes each candidate that
 * columnLayout says a blob cannot hold. kindOf turns a type code into a length rule, on which the
 * layout test, the exact counts and the message texts all rest, so a new kind has to be handled in
 * each of them. Columns are copied with keep when a message may need them after the source has
 * moved on.
 */
#include "common/row_count_rule.h"

#include <sqlite3.h>
#include <stdarg.h>
#include <string.h>

namespace {

/* How a kind's blob length follows from N. */
enum Shape {
    shapeUnknown,
    shapeFixed, /* width bytes a row */
    shapeBits,  /* ceil(N/8) bytes */
    shapeCodes, /* ceil(N/4) bytes */
    shapeWords, /* whole 32-bit words, at least ceil(N/32) */
};

struct Kind {
    Shape shape;
    int64_t width;
};

Kind kindOf(int version, const ColumnFacts &column)
{
    if (!column.typeIsInteger || !column.dataIsBlob) return {shapeUnknown, 0};
    // The same code can mean another shape by version: 1 is whole words in version 1 but bits in
    // the others, and 5 is 2-bit codes in version 1 but four bytes a row in the others.
    if (version == 1) {
        switch (column.type) {
            case 0:
                return {shapeFixed, 1};
            case 1:
                return {shapeWords, 0};
            case 2:
            case 4:
                return {shapeFixed, 4};
            case 3:
                return {shapeFixed, 8};
            case 5:
                return {shapeCodes, 0};
        }
        return {shapeUnknown, 0};
    }
    switch (column.type) {
        case 1:
            return {shapeBits, 0};
        case 2:
        case 4:
        case 5:
            return {shapeFixed, 4};
        case 3:
            return {shapeFixed, 8};
        case 21:
            return {shapeCodes, 0};
    }
    return {shapeUnknown, 0};
}

int64_t ownLength(const Kind &kind, int64_t rows)
{
    switch (kind.shape) {
        case shapeFixed:
            return kind.width * rows;
        case shapeBits:
            return (rows + 7) / 8;
        // Only shapeCodes gets here, since columnLayout deals with unknown kinds and words first:
        // 5 rows need (5 + 3) / 4 = 2 bytes.
        default:
            return (rows + 3) / 4;
    }
}

/* A column as the messages name it, kept past the source's next step. */
struct KeptColumn {
    ColumnFacts facts;
    char name[81];
};

void keep(KeptColumn &kept, const ColumnFacts &column)
{
    kept.facts = column;
    size_t length = column.name != nullptr ? column.nameLength : 0;
    if (length > sizeof kept.name - 1) length = sizeof kept.name - 1;
    if (length > 0) memcpy(kept.name, column.name, length);
    kept.name[length] = '\0';
    // The source's name pointer dies with its next step, so facts.name points into this struct's
    // own buffer. A plain copy of a KeptColumn would still point into the original.
    kept.facts.name = kept.name;
    kept.facts.nameLength = length;
}

/* What counts of rows a column's blob may hold, as text: "3", "8 or 16",
   "9 to 16", "at most 64", or why it holds none. */
void describe(int version, const ColumnFacts &column, char *out, int size)
{
    const Kind kind = kindOf(version, column);
    const long long length = column.length;
    // An empty blob is left out because its own kind already gives 0 rows. A 24-byte blob of an
    // 8-byte kind reads "3 or 6" in version 2; one of 12 bytes fits only floats and reads "3".
    const bool floats = version == 2 && length % 4 == 0 && length > 0;
    char also[40] = "";
    if (floats && !(kind.shape == shapeFixed && kind.width == 4))
        sqlite3_snprintf(sizeof also, also, " or %lld", length / 4);
    switch (kind.shape) {
        case shapeFixed:
            if (length % kind.width == 0)
                sqlite3_snprintf(size, out, "%lld%s", length / kind.width, also);
            else if (floats)
                sqlite3_snprintf(size, out, "%lld", length / 4);
            else
                sqlite3_snprintf(size, out, "%lld bytes, not a whole number of rows", length);
            return;
        case shapeBits:
        case shapeCodes: {
            // The last byte may be partly used: 2 bytes of bits hold 9 to 16 rows, 2 bytes of
            // codes hold 5 to 8.
            const long long per = kind.shape == shapeBits ? 8 : 4;
            if (length == 0)
                sqlite3_snprintf(size, out, "0");
            else
                sqlite3_snprintf(size, out, "%lld to %lld%s", per * length - per + 1, per * length, also);
            return;
        }
        case shapeWords:
            if (length % 4 != 0)
                sqlite3_snprintf(size, out, "%lld bytes, not whole 32-bit words", length);
            else
                sqlite3_snprintf(size, out, "at most %lld", 8 * length);
            return;
        default:
            sqlite3_snprintf(size, out, "no rows it can be read as");
    }
}

const char *rowsWord(int64_t rows)
{
    return rows == 1 ? "row" : "rows";
}

/* The counts a column's length gives exactly (at most two); false when it
   gives them only within a range. */
bool exactCounts(int version, const ColumnFacts &column, int64_t *counts, int *n)
{
    const Kind kind = kindOf(version, column);
    *n = 0;
    if (column.length == 0) {
        counts[(*n)++] = 0;
        return true;
    }
    if (kind.shape != shapeFixed) return false;
    // Both readings can apply in version 2: 24 bytes of an 8-byte kind give 3 and 6. A length that
    // fits neither, such as 10, leaves no count but still returns true, and countRows then refuses
    // the file.
    if (column.length % kind.width == 0) counts[(*n)++] = column.length / kind.width;
    if (version == 2 && kind.width != 4 && column.length % 4 == 0) counts[(*n)++] = column.length / 4;
    return true;
}

RowCountOutcome refuse(RowCount *count, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    sqlite3_vsnprintf(sizeof count->message, count->message, format, args);
    va_end(args);
    return rowCountRefused;
}

RowCountOutcome failed(RowCount *count, int result)
{
    count->result = result;
    return rowCountFailed;
}

} // namespace

ColumnLayout columnLayout(int version, const ColumnFacts &column, int64_t rows)
{
    const Kind kind = kindOf(version, column);
    // Untold differs from None: a column that says nothing must not strike a candidate.
    if (kind.shape == shapeUnknown) return columnLayoutUntold;
    if (kind.shape == shapeWords)
        return column.length % 4 == 0 && 8 * column.length >= rows ? columnLayoutOwn : columnLayoutNone;
    // The kind's own layout is tried before floats, so a blob that fits both, such as an empty one
    // for 0 rows, is reported as its own.
    if (ownLength(kind, rows) == column.length) return columnLayoutOwn;
    if (version == 2 && column.length == 4 * rows) return columnLayoutFloats;
    return columnLayoutNone;
}

RowCountOutcome countRows(int version, const LabelRows &labels, const ColumnSource &columns, RowCount *count)
{
    // Set before any return, so the path where no column tells anything can return 0 rows as it
    // stands.
    count->rows = 0;
    count->result = SQLITE_OK;
    count->message[0] = '\0';
    char have[96], want[96];
    int64_t candidates[2];
    int candidateCount = 0;
    // Version 1 takes the label count even when it is 0; its columns must then hold 0 rows.
    const bool fromLabels = labels.count > 0 || version == 1;
    KeptColumn source;
    memset(&source, 0, sizeof source);
    ColumnFacts column;
    int rc;

    if (fromLabels) {
        if (labels.count > 0 && !labels.idsAreIntegers)
            return refuse(count, "row_data holds %lld %s whose ids are not 1 to %lld", (long long)labels.count,
                          rowsWord(labels.count), (long long)labels.count);
        // Distinct integer ids from 1 to their count leave no room for a gap: ids 1, 2, 4 have
        // count 3 but maximum 4 and are refused.
        if (labels.count > 0 && (labels.minimumId != 1 || labels.maximumId != labels.count))
            return refuse(count, "row_data ids run from %lld to %lld, not 1 to %lld", (long long)labels.minimumId,
                          (long long)labels.maximumId, (long long)labels.count);
        if (labels.count > INT32_MAX)
            return refuse(count, "row_data holds %lld rows, more than a dataset can hold", (long long)labels.count);
        candidates[candidateCount++] = labels.count;
    } else {
        // The first column that tells its rows exactly gives the candidates.
        bool found = false;
        KeptColumn loose;
        bool anyLoose = false;
        if ((rc = columns.rewind(columns.context)) != SQLITE_OK) return failed(count, rc);
        // Testing found first keeps the source from stepping past the chosen column, and rc then
        // stays SQLITE_ROW, which is why the check below looks at rc only when nothing was found.
        while (!found && (rc = columns.next(columns.context, &column)) == SQLITE_ROW) {
            if (kindOf(version, column).shape == shapeUnknown) continue;
            if (exactCounts(version, column, candidates, &candidateCount)) {
                keep(source, column);
                found = true;
            } else if (!anyLoose) {
                keep(loose, column);
                anyLoose = true;
            }
        }
        if (!found && rc != SQLITE_DONE) return failed(count, rc);
        if (!found) {
            if (!anyLoose) return rowCountTold; // nothing tells any rows: 0
            describe(version, loose.facts, have, sizeof have);
            return refuse(count,
                          "row_data holds no rows and no column tells the row count exactly: column \"%s\" holds %s",
                          loose.name, have);
        }
        if (candidateCount == 0) {
            describe(version, source.facts, have, sizeof have);
            return refuse(count, "column \"%s\" holds %s", source.name, have);
        }
    }

    // Every column must hold one of the candidates; the one that refuses a
    // candidate last is named when none is left.
    bool alive[2] = {true, candidateCount > 1};
    KeptColumn refuser;
    memset(&refuser, 0, sizeof refuser);
    // The search may have stopped partway, and columns before the chosen one must be tested as
    // well.
    if ((rc = columns.rewind(columns.context)) != SQLITE_OK) return failed(count, rc);
    while ((alive[0] || alive[1]) && (rc = columns.next(columns.context, &column)) == SQLITE_ROW) {
        for (int k = 0; k < candidateCount; ++k) {
            if (!alive[k] || columnLayout(version, column, candidates[k]) != columnLayoutNone) continue;
            alive[k] = false;
            keep(refuser, column);
        }
    }
    // SQLITE_ROW is no error here: it means the loop ended early because no candidate was left.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return failed(count, rc);
    // A lone 24-byte version-2 column of an 8-byte kind ends here with 3 and 6. A 1-byte column of
    // 2-bit codes beside it would settle on 3, since 6 rows need 2 bytes.
    if (alive[0] && alive[1]) {
        describe(version, source.facts, have, sizeof have);
        return refuse(count, "column \"%s\" holds %s, and no other column tells which", source.name, have);
    }
    for (int k = 0; k < candidateCount; ++k)
        if (alive[k]) {
            // The limit is applied to the survivor, so an oversized candidate that another column
            // strikes does not refuse the file.
            if (candidates[k] > INT32_MAX)
                return refuse(count, "%lld rows, more than a dataset can hold", (long long)candidates[k]);
            count->rows = candidates[k];
            return rowCountTold;
        }
    // No candidate is left, so at least one column struck one and refuser is filled.
    describe(version, refuser.facts, want, sizeof want);
    if (fromLabels)
        return refuse(count, "row_data holds %lld %s but column \"%s\" holds %s", (long long)labels.count,
                      rowsWord(labels.count), refuser.name, want);
    describe(version, source.facts, have, sizeof have);
    return refuse(count, "column \"%s\" holds %s but column \"%s\" holds %s", source.name, have, refuser.name, want);
}
