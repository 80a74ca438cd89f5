/*
 * Decides how many rows a dataset file holds, or why that cannot be told, from the ids of row_data
 * and the blob lengths of its columns. Each column's type becomes a kind, and the kind and length
 * give one count, two counts or a range. countRows settles on a count from these, while
 * checkRowsAt tests a count it is handed. Both pull columns through the caller's ColumnSource and
 * answer by outcome, with the details in the caller's RowCount. A column's facts last only until
 * the next pull, so a name needed later is copied.
 */
#include "common/rules/row_count_rule.h"

#include <sqlite3.h>
#include <stdarg.h>
#include <string.h>

#include "common/rules/format_kinds.h"

namespace {

/* A column's kind, unknown unless its type is an integer and its data a
   BLOB. */
KindShape kindOf(int version, const ColumnFacts &column)
{
    // The type value is looked at only once typeIsInteger says it is one.
    if (!column.typeIsInteger || !column.dataIsBlob) return {kindUnknown, 0};
    return kindShape(version, column.type);
}

/* Version 2: any column may hold one float per row instead. */
KindShape floatsOf(int version)
{
    return version == 2 ? kindShape(version, v23::typeFloat) : KindShape{kindUnknown, 0};
}

/* A column as the messages name it, kept past the source's next step. */
struct KeptColumn {
    ColumnFacts facts;
    char name[81];
};

// The name comes with a length, so the copy adds the NUL that %s needs and cuts at 80 bytes.
// facts.name ends up pointing into this same object, so a plain copy of a KeptColumn would still
// point at the first one's buffer.
void keep(KeptColumn &kept, const ColumnFacts &column)
{
    kept.facts = column;
    size_t length = column.name != nullptr ? column.nameLength : 0;
    if (length > sizeof kept.name - 1) length = sizeof kept.name - 1;
    if (length > 0) memcpy(kept.name, column.name, length);
    kept.name[length] = '\0';
    kept.facts.name = kept.name;
    kept.facts.nameLength = length;
}

const char *rowsWord(int64_t rows)
{
    return rows == 1 ? "row" : "rows";
}

/* The counts a column's length gives exactly (at most two); false when it
   gives them only within a range. */
bool exactCounts(int version, const ColumnFacts &column, int64_t *counts, int *n)
{
    const KindShape kind = kindOf(version, column);
    *n = 0;
    // Zero bytes mean exactly 0 rows even for a packed kind, so this test stands before the layout
    // test.
    if (column.length == 0) {
        counts[(*n)++] = 0;
        return true;
    }
    if (kind.layout != kindFixed) return false;
    const RowsHeld own = rowsHeld(kind, column.length);
    // The count by the column's own kind goes in first, and countRows relies on that order. A
    // version-2 double column of 80 bytes gives 10, then 20 as floats; one of 12 bytes gives only
    // 3, as floats. True with *n at 0 means the length fits no whole rows.
    if (own.low == own.high) counts[(*n)++] = own.low;
    const KindShape floats = floatsOf(version);
    if (floats.layout != kindUnknown && kind.elementSize != floats.elementSize) {
        const RowsHeld asFloats = rowsHeld(floats, column.length);
        if (asFloats.low == asFloats.high) counts[(*n)++] = asFloats.low;
    }
    return true;
}

// The casts to long long at the callers match %lld, as variadic arguments are not converted.
// sqlite3_vsnprintf takes the size before the buffer, and cuts a long message but still ends it
// with a NUL.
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
    const KindShape kind = kindOf(version, column);
    if (kind.layout == kindUnknown) return columnLayoutUntold;
    // The column's own layout is tried first, so floats are reported only where the kind itself
    // does not fit.
    if (holdsRows(kind, column.length, rows)) return columnLayoutOwn;
    if (holdsRows(floatsOf(version), column.length, rows)) return columnLayoutFloats;
    return columnLayoutNone;
}

namespace {

RowCountOutcome labelIdsRefused(const LabelRows &labels, RowCount *count)
{
    if (!labels.idsAreIntegers)
        return refuse(count, "row_data holds %lld %s whose ids are not 1 to %lld", (long long)labels.count,
                      rowsWord(labels.count), (long long)labels.count);
    return refuse(count, "row_data ids run from %lld to %lld, not 1 to %lld", (long long)labels.minimumId,
                  (long long)labels.maximumId, (long long)labels.count);
}

// With distinct integer ids, a minimum of 1 and a maximum equal to the count leave no room for a
// gap: three ids from 1 to 3 can only be 1, 2 and 3.
bool labelIdsRun(const LabelRows &labels)
{
    return labels.idsAreIntegers && labels.minimumId == 1 && labels.maximumId == labels.count;
}

RowCountOutcome tooMany(int64_t rows, RowCount *count)
{
    return refuse(count, "%lld rows, more than a dataset can hold", (long long)rows);
}

} // namespace

RowCountOutcome countRows(int version, const LabelRows &labels, const ColumnSource &columns, RowCount *count)
{
    count->rows = 0;
    count->result = SQLITE_OK;
    count->message[0] = '\0';
    count->note[0] = '\0';
    // Version 1 ends here even with no labels, giving 0 rows, so the column search below serves
    // only the later versions.
    if (labels.count > 0 || version == 1) {
        if (labels.count > 0 && !labelIdsRun(labels)) return labelIdsRefused(labels, count);
        if (labels.count > INT32_MAX)
            return refuse(count, "row_data holds %lld rows, more than a dataset can hold", (long long)labels.count);
        count->rows = labels.count;
        return rowCountTold;
    }

    // The first column gives the count: exactly, or within a range that the
    // packed columns after it narrow down and the first exact count within
    // it fixes. A column that disagrees with the columns before it tells
    // nothing here; its read fails.
    int64_t candidates[2];
    int candidateCount = 0;
    KeptColumn source;
    memset(&source, 0, sizeof source);
    bool found = false, anyLoose = false;
    int64_t low = 0, high = 0;
    ColumnFacts column;
    int rc;
    if ((rc = columns.rewind(columns.context)) != SQLITE_OK) return failed(count, rc);
    while (!found && (rc = columns.next(columns.context, &column)) == SQLITE_ROW) {
        const KindShape kind = kindOf(version, column);
        if (kind.layout == kindUnknown) continue;
        if (exactCounts(version, column, candidates, &candidateCount)) {
            // Filtering in place keeps the order, doubles before floats. With a range of 9 to 16,
            // an 80-byte double column's 10 and 20 shrink to 10 alone, and no tie is left to
            // settle below.
            if (anyLoose) {
                int within = 0;
                for (int k = 0; k < candidateCount; ++k)
                    if (candidates[k] >= low && candidates[k] <= high) candidates[within++] = candidates[k];
                candidateCount = within;
            }
            // A length of no whole rows, or of rows outside the range.
            if (candidateCount == 0) continue;
            keep(source, column);
            found = true;
            break;
        }
        const RowsHeld held = rowsHeld(kind, column.length);
        const int64_t l = held.low, h = held.high;
        // low and high mean something only once anyLoose is set. A bit-packed column of 2 bytes
        // gives 9 to 16; a 2-bit column of 3 bytes, 9 to 12, narrows that to 9 to 12. A range that
        // does not overlap is passed over, so low never exceeds high through narrowing.
        if (!anyLoose) {
            anyLoose = true;
            low = l;
            high = h;
        } else if (l <= high && h >= low) {
            if (l > low) low = l;
            if (h < high) high = h;
        }
    }
    // After a find, rc is still SQLITE_ROW, so only a search that found nothing has to have ended
    // in SQLITE_DONE.
    if (!found && rc != SQLITE_DONE) return failed(count, rc);
    if (!found) {
        if (!anyLoose) return rowCountTold; // nothing tells any rows: 0
        count->rows = high;
        if (count->rows > INT32_MAX) return tooMany(count->rows, count);
        sqlite3_snprintf(sizeof count->note, count->note,
                         "row count %lld: the most rows the bit-packed and 2-bit columns can hold; no column tells "
                         "the count exactly",
                         (long long)count->rows);
        return rowCountTold;
    }
    count->rows = candidates[0];
    // The source column fits both counts and so adds one to each side. Beside an 80-byte double
    // column, an 80-byte int32 column fits 20 rows but not 10, so floats win by 2 to 1. Unknown
    // kinds are left out first, because columnLayout calls them untold, which differs from none
    // and would count for both.
    if (candidateCount == 2) {
        // Doubles, the plain reading, unless more of the other columns hold
        // the count of floats.
        int64_t holding[2] = {0, 0};
        if ((rc = columns.rewind(columns.context)) != SQLITE_OK) return failed(count, rc);
        while ((rc = columns.next(columns.context, &column)) == SQLITE_ROW)
            for (int k = 0; k < 2; ++k)
                if (kindOf(version, column).layout != kindUnknown &&
                    columnLayout(version, column, candidates[k]) != columnLayoutNone)
                    ++holding[k];
        if (rc != SQLITE_DONE) return failed(count, rc);
        if (holding[1] > holding[0]) {
            count->rows = candidates[1];
        } else if (holding[1] == holding[0]) {
            sqlite3_snprintf(sizeof count->note, count->note,
                             "row count %lld: column \"%s\" read as doubles; as floats it would hold %lld rows, "
                             "and no other column tells which",
                             (long long)candidates[0], source.name, (long long)candidates[1]);
        }
    }
    // The limit is tested after the choice between doubles and floats, since that choice can
    // change the count.
    if (count->rows > INT32_MAX) return tooMany(count->rows, count);
    return rowCountTold;
}

RowCountOutcome checkRowsAt(int version, const LabelRows &labels, int64_t rows, const ColumnSource &columns,
                            RowCount *count)
{
    count->rows = 0;
    count->result = SQLITE_OK;
    count->message[0] = '\0';
    count->note[0] = '\0';
    if (labels.count > 0 && (!labelIdsRun(labels) || rows != labels.count)) return labelIdsRefused(labels, count);
    if (rows < 0 || rows > INT32_MAX)
        return refuse(count, "row_data holds %lld rows, more than a dataset can hold", (long long)rows);
    // A column shorter than its kind needs for N rows would have the host
    // write columns of a count the file's own do not hold.
    ColumnFacts column;
    int rc;
    if ((rc = columns.rewind(columns.context)) != SQLITE_OK) return failed(count, rc);
    while ((rc = columns.next(columns.context, &column)) == SQLITE_ROW) {
        // Marking the copy as a BLOB lets kindOf judge the column by its type alone, so a NULL,
        // given as 0 bytes, is measured too instead of being skipped as unknown.
        ColumnFacts asBlob = column;
        asBlob.dataIsBlob = true;
        const KindShape kind = kindOf(version, asBlob);
        if (kind.layout == kindUnknown || kind.layout == kindWords) continue;
        int64_t need = bytesForRows(kind, rows);
        const KindShape floats = floatsOf(version);
        // The smaller need applies: for 10 rows a version-2 double column passes with 40 bytes,
        // not 80, and is refused with 39. Longer data passes, as only a shortage is refused here.
        if (floats.layout != kindUnknown && bytesForRows(floats, rows) < need) need = bytesForRows(floats, rows);
        if (column.length >= need) continue;
        KeptColumn kept;
        keep(kept, column);
        return refuse(count, "row_data holds %lld %s but column \"%s\" holds %lld %s, too few for %lld",
                      (long long)rows, rowsWord(rows), kept.name, (long long)column.length,
                      column.length == 1 ? "byte" : "bytes", (long long)rows);
    }
    if (rc != SQLITE_DONE) return failed(count, rc);
    // rows is set only after the source has run to its end, so a refusal or a failed read leaves
    // it at 0.
    count->rows = rows;
    return rowCountTold;
}
