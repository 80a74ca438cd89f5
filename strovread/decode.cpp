/* strov_read_column and strov_read_column_rows: a column's blob, checked
   against the row count and the string table, decoded into the caller's
   buffer, the whole column or a range of its rows. */

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "strovread/boundary.h"
#include "strovread/file.h"
#include "strovread/format.h"

using namespace strovread;

namespace {

/* Bytes per row of the decoded column: one for booleans and Str4 codes. */
size_t decodedWidth(int kind)
{
    switch (kind) {
        case STROV_KIND_BOOL:
        case STROV_KIND_STR4:
            return 1;
        case STROV_KIND_INT32:
        case STROV_KIND_FLOAT32:
        case STROV_KIND_STRING:
            return 4;
        case STROV_KIND_DOUBLE:
            return 8;
        default:
            return 0;
    }
}

/* Byte v of bit-packed booleans as the eight bytes 0/1 it decodes to. */
struct BitsTable {
    unsigned char bytes[256][8];
};

const BitsTable &bitsTable()
{
    static const BitsTable table = [] {
        BitsTable t;
        for (int v = 0; v < 256; ++v)
            for (int bit = 0; bit < 8; ++bit) t.bytes[v][bit] = (v >> bit) & 1;
        return t;
    }();
    return table;
}

/* Byte v of 2-bit Str4 codes as the four bytes it decodes to, and the set of
   codes it holds (bit c for code c). */
struct Str4Table {
    unsigned char codes[256][4];
    unsigned char present[256];
};

const Str4Table &str4Table()
{
    static const Str4Table table = [] {
        Str4Table t;
        for (int v = 0; v < 256; ++v) {
            t.present[v] = 0;
            for (int k = 0; k < 4; ++k) {
                t.codes[v][k] = (v >> (2 * k)) & 3;
                t.present[v] |= static_cast<unsigned char>(1u << t.codes[v][k]);
            }
        }
        return t;
    }();
    return table;
}

/* Whether any of n 32-bit codes is neither below tableSize nor the missing
   value: one branchless pass, in the widest vectors the processor has. */
#if defined(__GNUC__) && defined(__x86_64__) && defined(__linux__)
__attribute__((target_clones("avx2", "default")))
#endif
bool codesOutside(const unsigned char *codes, size_t n, uint32_t tableSize)
{
    const uint32_t missing = static_cast<uint32_t>(missingInt32);
    uint32_t outside = 0;
    for (size_t row = 0; row < n; ++row) {
        uint32_t code;
        std::memcpy(&code, codes + 4 * row, 4);
        outside |= static_cast<uint32_t>(code >= tableSize) & static_cast<uint32_t>(code != missing);
    }
    return outside != 0;
}

std::string who(const ColumnInfo &column)
{
    return "column " + std::to_string(column.id) + " \"" + column.name + "\"";
}

/* Rows lo to hi - 1 of bit-packed booleans, one byte 0/1 each into out;
   bytes holds the packed bytes from byte base on. A whole byte at a time
   where the rows start on a byte. */
void unpackBits(const unsigned char *bytes, size_t base, size_t lo, size_t hi, unsigned char *out)
{
    const BitsTable &table = bitsTable();
    size_t row = lo;
    for (; row < hi && (row & 7) != 0; ++row) *out++ = (bytes[(row >> 3) - base] >> (row & 7)) & 1;
    for (; hi - row >= 8; row += 8, out += 8) std::memcpy(out, table.bytes[bytes[(row >> 3) - base]], 8);
    for (; row < hi; ++row) *out++ = (bytes[(row >> 3) - base] >> (row & 7)) & 1;
}

/* The same for 2-bit Str4 codes; returns the set of codes met (bit c for
   code c). */
unsigned unpackStr4(const unsigned char *bytes, size_t base, size_t lo, size_t hi, unsigned char *out)
{
    const Str4Table &table = str4Table();
    unsigned present = 0;
    size_t row = lo;
    for (; row < hi && (row & 3) != 0; ++row) {
        *out = (bytes[(row >> 2) - base] >> (2 * (row & 3))) & 3;
        present |= 1u << *out++;
    }
    for (; hi - row >= 4; row += 4, out += 4) {
        const unsigned char byte = bytes[(row >> 2) - base];
        std::memcpy(out, table.codes[byte], 4);
        present |= table.present[byte];
    }
    for (; row < hi; ++row) {
        *out = (bytes[(row >> 2) - base] >> (2 * (row & 3))) & 3;
        present |= 1u << *out++;
    }
    return present;
}

/* One read of rows begin to begin + rows - 1 of a column, as checked
   against the column and the caller's buffer. */
struct RowsRead {
    const ColumnInfo *info;
    size_t index;     /* of the column */
    int kind;         /* STROV_KIND_* */
    KindShape stored; /* how the blob holds the rows */
    bool checksCodes; /* string codes to check against the column's table */
    size_t begin;
    size_t rows;
    size_t size; /* bytes of the decoded rows */
    unsigned char *out;
};

/* The arguments of a read: STROV_OK with read filled in, or the failure. */
int checkRequest(strov_file *file, int64_t column, int64_t first, int64_t count, void *buffer, size_t buffer_size,
                 RowsRead &read)
{
    if (column < 0 || column >= strov_column_count(file))
        return failWith(file, STROV_ERROR_RANGE, "no column " + std::to_string(column));
    const ColumnInfo &info = file->columns[static_cast<size_t>(column)];
    const int kind = strov_column_kind(file, column);
    if (kind == 0)
        return failWith(file, STROV_ERROR_CORRUPT, who(info) + ": unknown type " + std::to_string(info.type));
    if (!rowsWithin(file, first, count))
        return failWith(file, STROV_ERROR_RANGE, who(info) + ": " + rowRangeProblem(file, first, count));
    const size_t width = decodedWidth(kind);
    if (static_cast<unsigned long long>(count) > std::numeric_limits<size_t>::max() / width)
        return failWith(file, STROV_ERROR_RANGE, who(info) + ": too large for this process");
    read.info = &info;
    read.index = static_cast<size_t>(column);
    read.kind = kind;
    read.stored = storedShape(file->dataset.version, info);
    read.rows = static_cast<size_t>(count);
    read.begin = static_cast<size_t>(first);
    read.size = read.rows * width;
    read.out = static_cast<unsigned char *>(buffer);
    read.checksCodes =
        read.rows > 0 && (kind == STROV_KIND_STRING || (kind == STROV_KIND_STR4 && info.stringsStorage != SQLITE_NULL));
    if (!buffer && read.size > 0) return failWith(file, STROV_ERROR_MISUSE, "no buffer given");
    if (buffer_size < read.size)
        return failWith(file, STROV_ERROR_RANGE,
                        who(info) + ": needs a buffer of " + std::to_string(read.size) + " bytes, " +
                            std::to_string(buffer_size) + " given");
    return STROV_OK;
}

/* The column's blob as the file holds it now, whatever the open saw, and of
   the length its kind needs for the file's rows; null with *code after a
   failure. */
Blob *openColumnBlob(strov_file *file, const RowsRead &read, int *code)
{
    const ColumnInfo &info = *read.info;
    bool notBlob = false;
    std::string openFailed;
    Blob *blob = heldDataBlob(file->dataset, info.id, notBlob, openFailed);
    if (!blob) {
        *code = notBlob ? failWith(file, STROV_ERROR_CORRUPT, who(info) + ": data is not a BLOB")
                        : failWith(file, readFailureCode(file->dataset), openFailed);
        return nullptr;
    }
    const unsigned long long have = blob->size();
    if (!holdsRows(read.stored, static_cast<long long>(have), file->rows)) {
        const bool packedWords = read.stored.layout == kindWords;
        *code = failWith(file, STROV_ERROR_CORRUPT,
                         who(info) + ": data is " + std::to_string(have) + " bytes, " +
                             (packedWords ? "too few packed words"
                                          : std::to_string(bytesForRows(read.stored, file->rows)) + " expected") +
                             " for " + std::to_string(file->rows) + " rows");
        return nullptr;
    }
    return blob;
}

/* A read of the blob failed: the handle is not kept, so that the next call
   opens afresh. */
int blobFailed(strov_file *file, Blob &blob)
{
    const int code = failWith(file, STROV_ERROR_CORRUPT, file->dataset.path + ": reading col_data: " + blob.error());
    releaseHeldBlobs(file->dataset, true);
    return code;
}

int codeOutside(strov_file *file, const ColumnInfo &info, size_t row, long long code, size_t tableSize)
{
    return failWith(file, STROV_ERROR_CORRUPT,
                    who(info) + " row " + std::to_string(row + 1) + ": code " + std::to_string(code) +
                        " is outside its table of " + std::to_string(tableSize) + " strings");
}

/* Bit-packed booleans and 2-bit Str4 codes, through a small block of the
   packed bytes, each decoded to a byte. Version-1 packed words are
   little-endian, so their bits fall where the bit-packed bytes of later
   versions put them. */
int readPackedRows(strov_file *file, const RowsRead &read, Blob &blob)
{
    const bool bitPacked = read.stored.layout != kindCodes;
    const size_t perByte = bitPacked ? 8 : 4;
    const size_t begin = read.begin;
    const size_t end = begin + read.rows;
    const size_t lastByte = read.rows == 0 ? 0 : (end + perByte - 1) / perByte;
    unsigned char block[16384];
    unsigned present = 0;
    for (size_t byte = begin / perByte; byte < lastByte;) {
        const size_t n = std::min(sizeof block, lastByte - byte);
        if (!blob.read(block, n, byte)) return blobFailed(file, blob);
        const size_t lo = std::max(begin, byte * perByte);
        const size_t hi = std::min(end, (byte + n) * perByte);
        if (bitPacked)
            unpackBits(block, byte, lo, hi, read.out + (lo - begin));
        else
            present |= unpackStr4(block, byte, lo, hi, read.out + (lo - begin));
        byte += n;
    }
    const size_t count4 = columnStrings(file, read.index).size();
    if (read.checksCodes && (present >> std::min<size_t>(count4, 4)) != 0) {
        size_t row = 0;
        while (read.out[row] < count4) ++row;
        return codeOutside(file, *read.info, begin + row, read.out[row], count4);
    }
    return succeed(file);
}

/* One stored element per decoded one, copied as the blob holds it:
   booleans of a byte (each made 0 or 1), and every fixed-width kind. */
int readStoredRows(strov_file *file, const RowsRead &read, Blob &blob)
{
    const size_t stored = static_cast<size_t>(read.stored.elementSize);
    if (!blob.read(read.out, read.size, read.begin * stored)) return blobFailed(file, blob);
    if (read.kind == STROV_KIND_BOOL)
        for (size_t row = 0; row < read.rows; ++row) read.out[row] = read.out[row] != 0;
    return succeed(file);
}

/* String codes, checked against the table a block at a time (256 KiB, few
   reads of the blob) while the block just read is still in the processor's
   cache: one pass that the compiler can vectorize; the row is looked for
   only when some code is outside the table. */
int readCheckedCodes(strov_file *file, const RowsRead &read, Blob &blob)
{
    const uint32_t tableSize = static_cast<uint32_t>(std::min<size_t>(
        columnStrings(file, read.index).size(), static_cast<size_t>(std::numeric_limits<int32_t>::max())));
    const size_t blockRows = 65536;
    for (size_t done = 0; done < read.rows;) {
        const size_t n = std::min(blockRows, read.rows - done);
        unsigned char *block = read.out + 4 * done;
        if (!blob.read(block, 4 * n, 4 * (read.begin + done))) return blobFailed(file, blob);
        const bool outside = codesOutside(block, n, tableSize);
        for (size_t row = 0; outside && row < n; ++row) {
            int32_t code;
            std::memcpy(&code, block + 4 * row, 4);
            if (code != missingInt32 && (code < 0 || static_cast<uint32_t>(code) >= tableSize))
                return codeOutside(file, *read.info, read.begin + done + row, code, tableSize);
        }
        done += n;
    }
    return succeed(file);
}

/* Rows first to first + count - 1 of a column: strov_read_column is the
   whole range. Only the bytes of those rows are read from the blob, straight
   from SQLite's pages into the caller's buffer (a SELECT would first copy the
   whole blob into a buffer of SQLite's own), and only their codes are
   checked. */
int readRows(strov_file *file, int64_t column, int64_t first, int64_t count, void *buffer, size_t buffer_size)
{
    RowsRead read;
    if (int code = checkRequest(file, column, first, count, buffer, buffer_size, read)) return code;
    // The codes are checked against the table, read before the blob is open.
    if (read.checksCodes)
        if (int code = loadStringTable(file, read.index)) return code;
    int code = STROV_OK;
    Blob *blob = openColumnBlob(file, read, &code);
    if (!blob) return code;
    if (read.stored.layout != kindFixed) return readPackedRows(file, read, *blob);
    if (!read.checksCodes) return readStoredRows(file, read, *blob);
    return readCheckedCodes(file, read, *blob);
}

} // namespace

extern "C" {

size_t strov_column_decoded_size(const strov_file *file, int64_t column)
{
    return guarded(file, 0, [&]() -> size_t {
        size_t width = decodedWidth(strov_column_kind(file, column));
        if (width == 0) return 0;
        unsigned long long rows = static_cast<unsigned long long>(file->rows);
        if (rows > std::numeric_limits<size_t>::max() / width) return 0;
        return static_cast<size_t>(rows) * width;
    });
}

size_t strov_column_element_size(const strov_file *file, int64_t column)
{
    return guarded(file, 0, [&]() -> size_t { return decodedWidth(strov_column_kind(file, column)); });
}

int strov_read_column(strov_file *file, int64_t column, void *buffer, size_t buffer_size)
{
    if (!file) return STROV_ERROR_MISUSE;
    return guarded(file, STROV_ERROR_NOMEM, [&] { return readRows(file, column, 0, file->rows, buffer, buffer_size); });
}

int strov_read_column_rows(strov_file *file, int64_t column, int64_t first, int64_t count, void *buffer,
                           size_t buffer_size)
{
    if (!file) return STROV_ERROR_MISUSE;
    return guarded(file, STROV_ERROR_NOMEM, [&] { return readRows(file, column, first, count, buffer, buffer_size); });
}

} // extern "C"
