#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <new>
#include <sstream>
#include <stdexcept>
#include <stdlib.h>
#include <string.h>

// The Windows builds have no OpenSSL: their reference is the portable MD5.
#ifdef _WIN32
#include <filesystem>
#include <random>

#include "tests/support/reference_md5.h"
#else
#include <ftw.h>
#include <sys/stat.h>

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md5.h>
#endif

namespace strovtest {

// Shared by all tests in the process. collectMessage only appends, so a test that checks the list
// must first clear what earlier calls left.
std::vector<std::string> messages;

void collectMessage(const char *message)
{
    messages.emplace_back(message);
}

#ifdef _WIN32

TempDir::TempDir()
{
    std::random_device seed;
    std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100 && dir_.empty(); ++attempt) {
        std::filesystem::path dir = base / ("strov-test-" + std::to_string(seed()));
        // create_directory returns false when the directory already exists, and the loop then
        // tries another random number. Other errors throw at once.
        if (std::filesystem::create_directory(dir)) dir_ = dir.string();
    }
    if (dir_.empty()) throw std::runtime_error("no temporary directory could be made");
}

TempDir::~TempDir()
{
    // The overload with an error code is used because an exception must not leave a destructor; a
    // failed removal is ignored.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

bool makeDirectory(const std::string &path)
{
    std::error_code error;
    return std::filesystem::create_directory(path, error);
}

#else

TempDir::TempDir()
{
    const char *base = getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/strov-test-XXXXXX";
    // mkdtemp overwrites the X characters in place, so it needs a writable buffer with a
    // terminating null.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = buffer.data();
}

TempDir::~TempDir()
{
    // FTW_DEPTH visits the contents before their directory, which remove() can delete only when
    // empty. FTW_PHYS doesn't follow symbolic links, so a link is removed and its target is left
    // alone.
    nftw(
        dir_.c_str(), [](const char *p, const struct stat *, int, struct FTW *) { return ::remove(p); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

// Returns false also when the path already exists, and doesn't create missing parents.
bool makeDirectory(const std::string &path)
{
    return mkdir(path.c_str(), 0700) == 0;
}

#endif

Cell null()
{
    return Cell{};
}
Cell integer(long long value)
{
    return Cell{SQLITE_INTEGER, std::to_string(value)};
}
Cell real(double value)
{
    char buffer[64];
    // Seventeen significant digits keep any two different finite doubles apart: 0.1 becomes
    // 0.10000000000000001.
    snprintf(buffer, sizeof buffer, "%.17g", value);
    return Cell{SQLITE_FLOAT, buffer};
}
Cell text(const std::string &value)
{
    return Cell{SQLITE_TEXT, value};
}
Cell blob(const std::string &value)
{
    return Cell{SQLITE_BLOB, value};
}

std::string describe(const Cell &cell)
{
    // Indexed by SQLite's type codes, from 1 for INTEGER to 5 for NULL, so cell.type must lie
    // between 0 and 5.
    static const char *names[] = {"?", "INTEGER", "REAL", "TEXT", "BLOB", "NULL"};
    std::ostringstream out;
    out << names[cell.type] << "(";
    for (unsigned char c : cell.bytes) {
        // Bytes outside printable ASCII appear as hex, so a two-byte UTF-8 letter prints as two
        // escapes. A backslash in the data is printed as it is.
        if (c >= 32 && c < 127) {
            out << c;
        } else {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02x", c);
            out << hex;
        }
    }
    out << ")";
    return out.str();
}

// A failure is recorded without stopping the test, and the rows read so far are returned, so
// callers must cope with an empty result. Only the first statement in sql is run.
Rows query(const std::string &file, const std::string &sql)
{
    Rows rows;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << file << ": " << sqlite3_errmsg(db);
        // A failed open usually still yields a handle; it supplies the error text and has to be
        // closed as well.
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
        sqlite3_close(db);
        return rows;
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        std::vector<Cell> row;
        for (int i = 0; i < sqlite3_column_count(stmt); i++) {
            Cell cell;
            cell.type = sqlite3_column_type(stmt, i);
            if (cell.type == SQLITE_FLOAT) {
                // Goes through real() so that the digits match those of an expected cell, as
                // SQLite's own text for the number may be rounded.
                cell = real(sqlite3_column_double(stmt, i));
            } else if (cell.type != SQLITE_NULL) {
                const void *data = cell.type == SQLITE_BLOB ? sqlite3_column_blob(stmt, i)
                                                            : static_cast<const void *>(sqlite3_column_text(stmt, i));
                // The length is asked for after the pointer, because sqlite3_column_text may
                // convert the value and change its byte count. Assigning by length keeps embedded
                // null bytes.
                cell.bytes.assign(static_cast<const char *>(data), sqlite3_column_bytes(stmt, i));
            }
            row.push_back(cell);
        }
        rows.push_back(row);
    }
    // The loop also ends on an error, so anything but SQLITE_DONE means that the rows may be
    // incomplete.
    if (rc != SQLITE_DONE) ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

void exec(sqlite3 *db, const std::string &sql)
{
    char *error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << sql << ": " << (error ? error : "");
    sqlite3_free(error);
}

// Creates the database when the file doesn't exist. A failed ASSERT_EQ returns from this function
// only, and the calling test goes on.
void exec(const std::string &file, const std::string &sql)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    exec(db, sql);
    sqlite3_close(db);
}

std::string printedBy(const std::function<void()> &call)
{
    // Output buffered earlier is flushed before the capture starts, or it would be counted as
    // printed by call. The second flush brings the call's own buffered output into the capture.
    fflush(stdout);
    testing::internal::CaptureStdout();
    call();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// No row, a NULL and an empty text all give the same empty string; use query() to tell them apart.
std::string scalar(const std::string &file, const std::string &sql)
{
    Rows rows = query(file, sql);
    if (rows.empty() || rows[0].empty()) return "";
    return rows[0][0].bytes;
}

void *mallocCopy(const std::string &bytes)
{
    void *block = malloc(bytes.size());
    if (block == nullptr) throw std::bad_alloc();
    memcpy(block, bytes.data(), bytes.size());
    return block;
}

// A file that can't be opened gives an empty string, just like an empty file.
std::string fileBytes(const std::string &file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFileBytes(const std::string &file, const std::string &bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void PrintTo(const Cell &cell, std::ostream *os)
{
    *os << describe(cell);
}

#ifdef _WIN32

std::string referenceMd5(const std::string &bytes)
{
    return portableMd5(bytes);
}

// previousText must hold 32 hex digits. Each group of eight is a little-endian word, so the inner
// loop takes its last byte first: "01020304" becomes 0x04030201.
std::string referenceChainedMd5(const std::string &previousText, const std::string &bytes)
{
    uint32_t previous[4];
    for (int i = 0; i < 4; i++) {
        previous[i] = 0;
        for (int k = 3; k >= 0; k--)
            previous[i] =
                previous[i] << 8 | static_cast<uint32_t>(std::stoi(previousText.substr(8 * i + 2 * k, 2), nullptr, 16));
    }
    return portableMd5(bytes, previous);
}

void referenceMd5Transform(uint32_t state[4], const void *block)
{
    portableMd5Transform(state, static_cast<const unsigned char *>(block));
}

#else

std::string referenceMd5(const std::string &bytes)
{
    unsigned char digest[MD5_DIGEST_LENGTH];
    MD5(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), digest);
    char text[33];
    // Each call writes two digits and a null that the next call overwrites; the last null lands in
    // text[32].
    for (int i = 0; i < 16; i++) snprintf(text + 2 * i, 3, "%02x", digest[i]);
    return text;
}

std::string referenceChainedMd5(const std::string &previousText, const std::string &bytes)
{
    unsigned char previous[16];
    for (int i = 0; i < 16; i++)
        previous[i] = static_cast<unsigned char>(std::stoi(previousText.substr(2 * i, 2), nullptr, 16));
    MD5_CTX context;
    MD5_Init(&context);
    // Replaces the starting state with the earlier digest. The length set by MD5_Init stays zero,
    // so the final padding counts only the new bytes. Copying the bytes directly into the words
    // relies on a little-endian host.
    memcpy(&context.A, previous, 4);
    memcpy(&context.B, previous + 4, 4);
    memcpy(&context.C, previous + 8, 4);
    memcpy(&context.D, previous + 12, 4);
    MD5_Update(&context, bytes.data(), bytes.size());
    unsigned char digest[16];
    MD5_Final(digest, &context);
    char text[33];
    for (int i = 0; i < 16; i++) snprintf(text + 2 * i, 3, "%02x", digest[i]);
    return text;
}

void referenceMd5Transform(uint32_t state[4], const void *block)
{
    MD5_CTX context;
    MD5_Init(&context);
    context.A = state[0];
    context.B = state[1];
    context.C = state[2];
    context.D = state[3];
    // Runs the compression step on one 64-byte block, without the padding or length that MD5_Final
    // would add.
    MD5_Transform(&context, static_cast<const unsigned char *>(block));
    state[0] = context.A;
    state[1] = context.B;
    state[2] = context.C;
    state[3] = context.D;
}

#endif

} // namespace strovtest

namespace strovtest {

std::vector<Table> tablesOf(const std::string &file)
{
    std::vector<Table> tables;
    for (const auto &row : query(file, "SELECT name, sql FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
        Table t;
        t.name = row[0].bytes;
        t.sql = row[1].bytes;
        // Leaves out the creation time, which would make otherwise equal files differ. IS NOT
        // keeps rows whose name is NULL, which <> would drop.
        std::string where = t.name == "meta_data" ? " WHERE name IS NOT 'create_time'" : "";
        // Selecting rowid makes row numbers part of the comparison, and ordering by it fixes the
        // sequence. Each table read here must therefore have a rowid.
        t.rows = query(file, "SELECT rowid, * FROM \"" + t.name + "\"" + where + " ORDER BY rowid");
        tables.push_back(t);
    }
    return tables;
}

// Prints the row count in place of the contents, which keeps the message short when a comparison
// of large tables fails.
void PrintTo(const Table &table, std::ostream *os)
{
    *os << table.name << " (" << table.rows.size() << " rows)";
}

} // namespace strovtest
