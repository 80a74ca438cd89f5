/* strov_read_column: a column's blob, checked against the row count and the
   string table, decoded into the caller's buffer. */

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

std::string who(const ColumnInfo &column)
{
    return "column " + std::to_string(column.id) + " \"" + column.name + "\"";
}

int readColumn(strov_file *file, int64_t column, void *buffer, size_t buffer_size)
{
    if (column < 0 || column >= strov_column_count(file))
        return failWith(file, STROV_ERROR_RANGE, "no column " + std::to_string(column));
    const ColumnInfo &info = file->columns[static_cast<size_t>(column)];
    const int version = file->dataset.version;
    const int kind = strov_column_kind(file, column);
    if (kind == 0)
        return failWith(file, STROV_ERROR_CORRUPT, who(info) + ": unknown type " + std::to_string(info.type));
    const size_t size = strov_column_decoded_size(file, column);
    const size_t rows = size / decodedWidth(kind);
    if (size == 0 && file->rows > 0)
        return failWith(file, STROV_ERROR_RANGE, who(info) + ": too large for this process");
    if (!buffer && size > 0) return failWith(file, STROV_ERROR_MISUSE, "no buffer given");
    if (buffer_size < size)
        return failWith(file, STROV_ERROR_RANGE,
                        who(info) + ": needs a buffer of " + std::to_string(size) + " bytes, " +
                            std::to_string(buffer_size) + " given");
    {
        // The storage class as the file holds it now, whatever the open saw;
        // then the bytes straight from SQLite's pages into the caller's buffer
        // (or, packed kinds, a block of the packed bytes): a SELECT would
        // first copy the whole blob into a buffer of SQLite's own.
        Query typed(file->dataset, "SELECT typeof(data) FROM col_data WHERE id = " + std::to_string(info.id) + ";");
        if (!typed.next() || typed.text(0) != "blob") {
            if (typed.failed())
                return failWith(file, readFailureCode(file->dataset),
                                file->dataset.path + ": reading col_data: " + typed.error());
            return failWith(file, STROV_ERROR_CORRUPT, who(info) + ": data is not a BLOB");
        }
        Blob blob(file->dataset, info.id);
        if (!blob.ok())
            return failWith(file, readFailureCode(file->dataset),
                            file->dataset.path + ": reading col_data: " + blob.error());
        const bool packedWords = version == 1 && info.type == v1::typePackedBool;
        const long long expected = expectedDataBytes(version, info, file->rows);
        const unsigned long long have = blob.size();
        if (packedWords ? (have % 4 != 0 || have * 8 < rows) : static_cast<long long>(have) != expected)
            return failWith(file, STROV_ERROR_CORRUPT,
                            who(info) + ": data is " + std::to_string(have) + " bytes, " +
                                (packedWords ? "too few packed words" : std::to_string(expected) + " expected") +
                                " for " + std::to_string(file->rows) + " rows");
        unsigned char *out = static_cast<unsigned char *>(buffer);
        const bool packed = kind == STROV_KIND_BOOL || kind == STROV_KIND_STR4;
        // Packed words may run past the rows; only the bytes of the rows are read.
        const size_t packedSize = packedWords ? (rows + 7) / 8 : static_cast<size_t>(have);
        std::vector<unsigned char> packedBytes(packed ? packedSize + 1 : 0);
        if (!blob.read(packed ? packedBytes.data() : out, packed ? packedSize : size))
            return failWith(file, STROV_ERROR_CORRUPT, file->dataset.path + ": reading col_data: " + blob.error());
        const unsigned char *bytes = packedBytes.data();
        if (kind == STROV_KIND_BOOL) {
            if (version == 1 && info.type == v1::typeBoolBytes) {
                for (size_t row = 0; row < rows; ++row) out[row] = bytes[row] != 0;
            } else {
                // Version-1 packed words are little-endian, so their bits fall
                // where the bit-packed bytes of later versions put them.
                const size_t whole = rows / 8;
                for (size_t b = 0; b < whole; ++b) std::memcpy(out + 8 * b, &bitsTable().bytes[bytes[b]], 8);
                for (size_t row = 8 * whole; row < rows; ++row) out[row] = (bytes[row >> 3] >> (row & 7)) & 1;
            }
        } else if (kind == STROV_KIND_STR4) {
            const size_t count = info.strings.size();
            const bool hasTable = info.stringsStorage != SQLITE_NULL;
            const Str4Table &table = str4Table();
            const size_t whole = rows / 4;
            unsigned present = 0;
            for (size_t b = 0; b < whole; ++b) {
                std::memcpy(out + 4 * b, table.codes[bytes[b]], 4);
                present |= table.present[bytes[b]];
            }
            for (size_t row = 4 * whole; row < rows; ++row) {
                out[row] = (bytes[row >> 2] >> (2 * (row & 3))) & 3;
                present |= 1u << out[row];
            }
            if (hasTable && (present >> std::min<size_t>(count, 4)) != 0) {
                size_t row = 0;
                while (out[row] < count) ++row;
                return failWith(file, STROV_ERROR_CORRUPT,
                                who(info) + " row " + std::to_string(row + 1) + ": code " + std::to_string(out[row]) +
                                    " is outside its table of " + std::to_string(count) + " strings");
            }
        } else {
            if (kind == STROV_KIND_STRING) {
                // One pass that the compiler can vectorize; the row is looked
                // for only when some code is outside the table.
                const uint32_t count = static_cast<uint32_t>(
                    std::min<size_t>(info.strings.size(), static_cast<size_t>(std::numeric_limits<int32_t>::max())));
                const uint32_t missing = static_cast<uint32_t>(missingInt32);
                uint32_t outside = 0;
                for (size_t row = 0; row < rows; ++row) {
                    uint32_t code;
                    std::memcpy(&code, out + 4 * row, 4);
                    outside |= static_cast<uint32_t>(code >= count && code != missing);
                }
                for (size_t row = 0; outside && row < rows; ++row) {
                    int32_t code;
                    std::memcpy(&code, out + 4 * row, 4);
                    if (code != missingInt32 && (code < 0 || static_cast<uint32_t>(code) >= count))
                        return failWith(file, STROV_ERROR_CORRUPT,
                                        who(info) + " row " + std::to_string(row + 1) + ": code " +
                                            std::to_string(code) + " is outside its table of " + std::to_string(count) +
                                            " strings");
                }
            }
        }
        return succeed(file);
    }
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

int strov_read_column(strov_file *file, int64_t column, void *buffer, size_t buffer_size)
{
    if (!file) return STROV_ERROR_MISUSE;
    return guarded(file, STROV_ERROR_NOMEM, [&] { return readColumn(file, column, buffer, buffer_size); });
}

} // extern "C"
