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

/* Rows first to first + count - 1 of a column: strov_read_column is the
   whole range. Only the bytes of those rows are read from the blob, and only
   their codes are checked. */
int readRows(strov_file *file, int64_t column, int64_t first, int64_t count, void *buffer, size_t buffer_size)
{
    if (column < 0 || column >= strov_column_count(file))
        return failWith(file, STROV_ERROR_RANGE, "no column " + std::to_string(column));
    const ColumnInfo &info = file->columns[static_cast<size_t>(column)];
    const int version = file->dataset.version;
    const int kind = strov_column_kind(file, column);
    if (kind == 0)
        return failWith(file, STROV_ERROR_CORRUPT, who(info) + ": unknown type " + std::to_string(info.type));
    if (!rowsWithin(file, first, count))
        return failWith(file, STROV_ERROR_RANGE, who(info) + ": " + rowRangeProblem(file, first, count));
    const size_t width = decodedWidth(kind);
    if (static_cast<unsigned long long>(count) > std::numeric_limits<size_t>::max() / width)
        return failWith(file, STROV_ERROR_RANGE, who(info) + ": too large for this process");
    const size_t rows = static_cast<size_t>(count);
    const size_t begin = static_cast<size_t>(first);
    const size_t size = rows * width;
    if (!buffer && size > 0) return failWith(file, STROV_ERROR_MISUSE, "no buffer given");
    if (buffer_size < size)
        return failWith(file, STROV_ERROR_RANGE,
                        who(info) + ": needs a buffer of " + std::to_string(size) + " bytes, " +
                            std::to_string(buffer_size) + " given");
    // The codes are checked against the table, read before the blob is open.
    const bool checksCodes =
        rows > 0 && (kind == STROV_KIND_STRING || (kind == STROV_KIND_STR4 && info.stringsStorage != SQLITE_NULL));
    if (checksCodes)
        if (int code = loadStringTable(file, static_cast<size_t>(column))) return code;

    // The storage class as the file holds it now, whatever the open saw;
    // then the bytes straight from SQLite's pages into the caller's buffer
    // (packed kinds, through a small block of the packed bytes): a SELECT
    // would first copy the whole blob into a buffer of SQLite's own.
    bool notBlob = false;
    std::string openFailed;
    Blob *held = heldDataBlob(file->dataset, info.id, notBlob, openFailed);
    if (!held) {
        if (notBlob) return failWith(file, STROV_ERROR_CORRUPT, who(info) + ": data is not a BLOB");
        return failWith(file, readFailureCode(file->dataset), openFailed);
    }
    Blob &blob = *held;
    const bool packedWords = version == 1 && info.type == v1::typePackedBool;
    const long long expected = expectedDataBytes(version, info, file->rows);
    const unsigned long long have = blob.size();
    const unsigned long long allRows = static_cast<unsigned long long>(file->rows);
    if (packedWords ? (have % 4 != 0 || have * 8 < allRows) : static_cast<long long>(have) != expected)
        return failWith(file, STROV_ERROR_CORRUPT,
                        who(info) + ": data is " + std::to_string(have) + " bytes, " +
                            (packedWords ? "too few packed words" : std::to_string(expected) + " expected") + " for " +
                            std::to_string(file->rows) + " rows");
    const std::string readFailed = file->dataset.path + ": reading col_data: ";
    // A handle that failed a read is not kept: the next call opens afresh.
    auto blobFailed = [&] {
        const int code = failWith(file, STROV_ERROR_CORRUPT, readFailed + blob.error());
        releaseHeldBlobs(file->dataset, true);
        return code;
    };
    unsigned char *out = static_cast<unsigned char *>(buffer);
    const bool bitPacked = kind == STROV_KIND_BOOL && !(version == 1 && info.type == v1::typeBoolBytes);
    if (bitPacked || kind == STROV_KIND_STR4) {
        // Version-1 packed words are little-endian, so their bits fall where
        // the bit-packed bytes of later versions put them.
        const size_t perByte = bitPacked ? 8 : 4;
        const size_t end = begin + rows;
        const size_t lastByte = rows == 0 ? 0 : (end + perByte - 1) / perByte;
        unsigned char block[16384];
        unsigned present = 0;
        for (size_t byte = begin / perByte; byte < lastByte;) {
            const size_t n = std::min(sizeof block, lastByte - byte);
            if (!blob.read(block, n, byte)) return blobFailed();
            const size_t lo = std::max(begin, byte * perByte);
            const size_t hi = std::min(end, (byte + n) * perByte);
            if (bitPacked)
                unpackBits(block, byte, lo, hi, out + (lo - begin));
            else
                present |= unpackStr4(block, byte, lo, hi, out + (lo - begin));
            byte += n;
        }
        if (checksCodes && (present >> std::min<size_t>(info.strings.size(), 4)) != 0) {
            const size_t count4 = info.strings.size();
            size_t row = 0;
            while (out[row] < count4) ++row;
            return failWith(file, STROV_ERROR_CORRUPT,
                            who(info) + " row " + std::to_string(begin + row + 1) + ": code " +
                                std::to_string(out[row]) + " is outside its table of " + std::to_string(count4) +
                                " strings");
        }
        return succeed(file);
    }
    // One stored element per decoded one: booleans of a byte, and every
    // fixed-width kind as it is stored.
    const size_t stored = kind == STROV_KIND_BOOL ? 1 : width;
    if (!checksCodes) {
        if (!blob.read(out, size, begin * stored)) return blobFailed();
        if (kind == STROV_KIND_BOOL)
            for (size_t row = 0; row < rows; ++row) out[row] = out[row] != 0;
        return succeed(file);
    }
    // String codes, checked against the table a block at a time (256 KiB,
    // few reads of the blob) while the block just read is still in the
    // processor's cache: one pass that the compiler can vectorize; the row is
    // looked for only when some code is outside the table.
    const uint32_t tableSize = static_cast<uint32_t>(
        std::min<size_t>(info.strings.size(), static_cast<size_t>(std::numeric_limits<int32_t>::max())));
    const size_t blockRows = 65536;
    for (size_t done = 0; done < rows;) {
        const size_t n = std::min(blockRows, rows - done);
        unsigned char *block = out + 4 * done;
        if (!blob.read(block, 4 * n, 4 * (begin + done))) return blobFailed();
        const bool outside = codesOutside(block, n, tableSize);
        for (size_t row = 0; outside && row < n; ++row) {
            int32_t code;
            std::memcpy(&code, block + 4 * row, 4);
            if (code != missingInt32 && (code < 0 || static_cast<uint32_t>(code) >= tableSize))
                return failWith(file, STROV_ERROR_CORRUPT,
                                who(info) + " row " + std::to_string(begin + done + row + 1) + ": code " +
                                    std::to_string(code) + " is outside its table of " + std::to_string(tableSize) +
                                    " strings");
        }
        done += n;
    }
    return succeed(file);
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
