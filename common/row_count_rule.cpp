/*
 * Works out how many rows a dataset file holds, or checks a count already taken, from the ids of
 * row_data and the blob lengths of col_data. countRows takes the count from row_data when it has
 * rows; otherwise it walks the columns, turning each length into exact candidates or a range.
 * checkRowsAt walks them once, looking for one that is too short. Both pass over columns of no
 * known kind, and both reset the caller's RowCount on entry, so the outcome returned says how to
 * read it.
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

// The codes differ by version: type 1 is packed words in version 1 but one bit a row otherwise,
// and type 5 is 2-bit codes in version 1 but four bytes a row otherwise. width is 0 unless the
// shape is shapeFixed, so check the shape before dividing by it.
Kind kindOf(int version, const ColumnFacts &column)
{
    if (!column.typeIsInteger || !column.dataIsBlob) return {shapeUnknown, 0};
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

// Callers rule out shapeUnknown and shapeWords first, since the default branch would give them the
// 2-bit length. For 10 rows the results are 40 bytes at width 4, 2 bytes of bits and 3 bytes of
// 2-bit codes.
int64_t ownLength(const Kind &kind, int64_t rows)
{
    switch (kind.shape) {
        case shapeFixed:
            return kind.width * rows;
        case shapeBits:
            return (rows + 7) / 8;
        default:
            return (rows + 3) / 4;
    }
}

/* A column as the messages name it, kept past the source's next step. */
struct KeptColumn {
    ColumnFacts facts;
    char name[81];
};

// The name's bytes are copied, cut to 80, and facts.name is pointed at the copy. That pointer
// leads into kept itself, so a copied KeptColumn would still point at the first one's name.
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
    const Kind kind = kindOf(version, column);
    *n = 0;
    if (column.length == 0) {
        counts[(*n)++] = 0;
        return true;
    }
    if (kind.shape != shapeFixed) return false;
    // A version-2 double column of 24 bytes gives 3 doubles, then 6 floats, an order countRows
    // relies on; 12 bytes give just 3 floats. A length that fits neither, such as 7, gives no
    // count but still returns true, so the column is not taken for a ranged one.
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
    if (kind.shape == shapeUnknown) return columnLayoutUntold;
    // Words are held only to a minimum: 8 bytes have 64 bits and so hold any count up to 64.
    if (kind.shape == shapeWords)
        return column.length % 4 == 0 && 8 * column.length >= rows ? columnLayoutOwn : columnLayoutNone;
    // The own layout is tried before floats, so a version-2 column of a 4-byte kind, where both
    // lengths are equal, counts as own.
    if (ownLength(kind, rows) == column.length) return columnLayoutOwn;
    if (version == 2 && column.length == 4 * rows) return columnLayoutFloats;
    return columnLayoutNone;
}

namespace {

/* The rows a column that gives them only within a range can hold. */
void rangeOf(const Kind &kind, int64_t length, int64_t *low, int64_t *high)
{
    // 2 bytes of bits give 9 to 16 rows, and 2 bytes of 2-bit codes give 5 to 8.
    const int64_t per = kind.shape == shapeBits ? 8 : kind.shape == shapeCodes ? 4 : 0;
    if (per == 0) {
        // Packed words: any count up to their bits.
        *low = 0;
        *high = 8 * length;
        return;
    }
    *low = per * length - per + 1;
    *high = per * length;
}

RowCountOutcome labelIdsRefused(const LabelRows &labels, RowCount *count)
{
    if (!labels.idsAreIntegers)
        return refuse(count, "row_data holds %lld %s whose ids are not 1 to %lld", (long long)labels.count,
                      rowsWord(labels.count), (long long)labels.count);
    return refuse(count, "row_data ids run from %lld to %lld, not 1 to %lld", (long long)labels.minimumId,
                  (long long)labels.maximumId, (long long)labels.count);
}

bool labelIdsRun(const LabelRows &labels)
{
    // With distinct ids, a minimum of 1 and a maximum equal to the count leave no room for a gap.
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
    // Version 1 ends here even with no rows, so its columns are not consulted. The id check is
    // skipped for an empty table, which has no smallest or largest id.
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
        const Kind kind = kindOf(version, column);
        if (kind.shape == shapeUnknown) continue;
        if (exactCounts(version, column, candidates, &candidateCount)) {
            // The candidates are filtered in place and keep their order: a range of 5 to 8 drops
            // the 3 of {3, 6} and settles a 24-byte version-2 double column on 6 floats.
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
        int64_t l, h;
        rangeOf(kind, column.length, &l, &h);
        // The first range is taken as it is; later ones shrink it where they overlap, so 9 to 16
        // and then 9 to 12 leave 9 to 12. One that does not overlap is ignored, so low never
        // passes high.
        if (!anyLoose) {
            anyLoose = true;
            low = l;
            high = h;
        } else if (l <= high && h >= low) {
            if (l > low) low = l;
            if (h < high) high = h;
        }
    }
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
    if (candidateCount == 2) {
        // Doubles, the plain reading, unless more of the other columns hold
        // the count of floats.
        int64_t holding[2] = {0, 0};
        // A second pass from the start compares the two readings over every column of a known
        // kind. The source column fits both and adds one to each side, so it never tips the
        // result.
        if ((rc = columns.rewind(columns.context)) != SQLITE_OK) return failed(count, rc);
        while ((rc = columns.next(columns.context, &column)) == SQLITE_ROW)
            for (int k = 0; k < 2; ++k)
                if (kindOf(version, column).shape != shapeUnknown &&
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
        ColumnFacts asBlob = column;
        // The type alone picks the kind here, so data that is not a blob is still measured by its
        // length instead of being passed over.
        asBlob.dataIsBlob = true;
        const Kind kind = kindOf(version, asBlob);
        if (kind.shape == shapeUnknown || kind.shape == shapeWords) continue;
        int64_t need = ownLength(kind, rows);
        // A version-2 double column may hold floats, so for 10 rows 40 bytes are enough, not 80.
        // Extra bytes pass, where columnLayout wants the exact length.
        if (version == 2 && 4 * rows < need) need = 4 * rows;
        if (column.length >= need) continue;
        KeptColumn kept;
        keep(kept, column);
        return refuse(count, "row_data holds %lld %s but column \"%s\" holds %lld %s, too few for %lld",
                      (long long)rows, rowsWord(rows), kept.name, (long long)column.length,
                      column.length == 1 ? "byte" : "bytes", (long long)rows);
    }
    if (rc != SQLITE_DONE) return failed(count, rc);
    count->rows = rows;
    return rowCountTold;
}
