/*
 * Writes dataset files of three format versions with plain SQLite calls, and reads files back to
 * check or compare them. A caller opens a file with openDirect, creates the tables from the schema
 * texts, runs prepared inserts through stepDirect, adds the digest entries for versions 2 and 3,
 * and closes. No function here begins or ends a transaction, so that is up to the caller.
 * Statements must be finalized before closeDirect, since sqlite3_close refuses a connection that
 * still has one. Errors are thrown as Failure, and the checks use read-only connections of their
 * own.
 */
#include "bench/direct_sqlite.h"

#include <fcntl.h>
/* MD5 through OpenSSL, so the baselines owe nothing to the library's code */
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md5.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "bench/harness.h"
#include "common/writing/label_table.h"

sqlite3 *openDirect(const std::string &path, int version, int pageSize)
{
    removeFile(path);
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        // sqlite3_open gives a handle even when it fails. The message belongs to that handle, so
        // it is copied before the close.
        std::string message = sqlite3_errmsg(db);
        sqlite3_close(db);
        throw Failure("opening " + path + ": " + message);
    }
    if (pageSize > 0) {
        /* SQLite would keep the cache's page count of the old size */
        std::string sql = "PRAGMA page_size=" + std::to_string(pageSize) + "; PRAGMA cache_size=-2000;";
        execDirect(db, sql.c_str());
    }
    execDirect(db, "PRAGMA encoding=\"UTF-8\";");
    execDirect(db, "PRAGMA synchronous=OFF;");
    execDirect(db, "PRAGMA count_changes=OFF;");
    if (version == 2) execDirect(db, "PRAGMA default_cache_size=20000;");
    /* as the library: version 2's 20000 pages held to the 80 MB they are at 4 KiB */
    if (version == 2 && pageSize > 4096) {
        // 20000 * 4096 is 81,920,000 bytes, which still fits an int; with 16384-byte pages that
        // makes 5000 pages, with 65536-byte pages 1250. cache_size holds for this connection only
        // and leaves the default stored in the file at 20000.
        std::string sql = "PRAGMA cache_size=" + std::to_string(20000 * 4096 / pageSize) + ";";
        execDirect(db, sql.c_str());
    }
    return db;
}

// Starts and ends a dataset without columns at a temporary path, then asks SQLite for the page
// size of the file. Each call does this anew, so it belongs outside timed code.
int libraryPageSize(const Context &context, const hostkit::Writer &writer, int32_t n)
{
    std::string path = temporaryPath(context, "page-size.strov");
    void *ds = writer.startDataset(path.c_str(), "pages", n, benchErrorCallback);
    require(ds != nullptr, "startDataset");
    writer.endDataset(ds, false);
    sqlite3 *db = nullptr;
    int size = 0;
    sqlite3_stmt *s = nullptr;
    // The first step that fails ends the chain and leaves size at 0. Finalize and close accept
    // null, so the cleanup runs in either case, before the require that may throw.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "PRAGMA page_size;", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        size = sqlite3_column_int(s, 0);
    sqlite3_finalize(s);
    sqlite3_close(db);
    removeFile(path);
    require(size > 0, "reading the page size of " + path);
    return size;
}

void execDirect(sqlite3 *db, const char *sql)
{
    char *message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message != nullptr ? message : "?";
        sqlite3_free(message);
        throw Failure(std::string(sql) + ": " + text);
    }
}

// The caller owns the result and has to finalize it; on an error SQLite leaves the statement null,
// so there is nothing to finalize.
sqlite3_stmt *prepareDirect(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
        throw Failure(std::string(sql) + ": " + sqlite3_errmsg(db));
    return statement;
}

// The reset comes before the throw, so the statement can be used again either way. It keeps the
// bindings, and it reports the step's error again, so sqlite3_errmsg still describes it.
void stepDirect(sqlite3 *db, sqlite3_stmt *statement)
{
    int rc = sqlite3_step(statement);
    sqlite3_reset(statement);
    if (rc != SQLITE_DONE) throw Failure(std::string("step: ") + sqlite3_errmsg(db));
}

void closeDirect(sqlite3 *db)
{
    sqlite3_close(db);
}

// SQLite keeps these texts in the file and compareSqliteFiles compares them, so even a changed
// space counts as a difference. AUTOINCREMENT in versions 1 and 2 makes SQLite add its
// sqlite_sequence table; version 3 does without.
const char *colDataSchema(int version)
{
    switch (version) {
        case 1:
            return "CREATE TABLE col_data ( id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, type INT, "
                   "string_format INT, string_values TEXT, data BLOB );";
        case 2:
            return "CREATE TABLE col_data ( id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, type INT, format INT, "
                   "string_values BLOB, data BLOB );";
        default:
            return "CREATE TABLE col_data ( id INTEGER PRIMARY KEY, name TEXT, type INT, format INT, "
                   "string_values BLOB, data BLOB );";
    }
}

// INT PRIMARY KEY in version 1 is not an alias of the rowid, so SQLite keeps a separate index and
// each row is written to both. INTEGER PRIMARY KEY in the others is the rowid itself.
const char *rowDataSchema(int version)
{
    switch (version) {
        case 1:
            return "CREATE TABLE row_data ( id INT PRIMARY KEY );";
        case 2:
            return "CREATE TABLE row_data ( id INTEGER PRIMARY KEY AUTOINCREMENT );";
        default:
            return "CREATE TABLE row_data ( id INTEGER PRIMARY KEY, label TEXT);";
    }
}

const char *metaDataSchema(int version)
{
    switch (version) {
        case 1:
            return "CREATE TABLE meta_data ( name  TEXT, value, TEXT);";
        case 2:
            return "CREATE TABLE meta_data (type INT, name TEXT, value TEXT);";
        default:
            return "CREATE TABLE meta_data (table_name TEXT, name TEXT, value TEXT, aux BLOB);";
    }
}

// insertDirect binds by position: name, type, then format except in version 1, and data last.
const char *insertColumnText(int version)
{
    if (version == 1) return "INSERT INTO col_data ( name, type, data) VALUES ( ?, ?, ? );";
    return "INSERT INTO col_data ( name, type, format, data) VALUES ( ?, ?, ?, ? );";
}

const char *insertStringColumnText(int version)
{
    if (version == 1)
        return "INSERT INTO col_data ( name, type, string_format, string_values, data) VALUES ( ?, ?, ?, ?, ? );";
    return "INSERT INTO col_data ( name, type, format, string_values, data) VALUES ( ?, ?, ?, ?, ? );";
}

// The texts "ab" and "" give 4 bytes: a, b, NUL, NUL. A count of 0 gives an empty list.
std::vector<char> packList(const char *const *texts, int32_t count)
{
    std::vector<char> list;
    for (int32_t i = 0; i < count; ++i) {
        const char *t = texts[i];
        while (*t != '\0') list.push_back(*t++);
        list.push_back('\0');
    }
    return list;
}

void md5Of(const void *data, size_t length, unsigned char digest[16])
{
    MD5_CTX c;
    MD5_Init(&c);
    MD5_Update(&c, data, length);
    MD5_Final(digest, &c);
}

namespace {

std::string digestText(const unsigned char digest[16])
{
    // 32 hex digits and a NUL. Each snprintf writes two digits and a NUL that the next one
    // overwrites; the last starts at 30 and puts its NUL at 32. A byte of 10 becomes "0a".
    char text[33];
    for (int i = 0; i < 16; ++i) snprintf(text + 2 * i, 3, "%02x", digest[i]);
    return text;
}

} // namespace

// Both digests go through one statement, names first. The parameter order depends on the version:
// version 3 takes the value first, the other form the name first.
void storeDigestEntries(sqlite3 *db, int version, const unsigned char names[16], const unsigned char labels[16])
{
    const char *sql = version == 3 ? "INSERT INTO meta_data (value, table_name, name) VALUES ( ?, ?, ?);"
                                   : "INSERT INTO meta_data (type, name, value) VALUES ( 1, ?, ?);";
    sqlite3_stmt *s = prepareDirect(db, sql);
    const unsigned char *digests[2] = {names, labels};
    const char *tables[2] = {"col_data", "row_data"};
    const char *names2[2] = {"ColNameMD5", "RowLabelMD5"};
    for (int k = 0; k < 2; ++k) {
        std::string text = digestText(digests[k]);
        if (version == 3) {
            // text ends with this pass of the loop while the binding stays, so SQLite makes its
            // own copy; the literals need none.
            sqlite3_bind_text(s, 1, text.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(s, 2, tables[k], -1, SQLITE_STATIC);
            sqlite3_bind_text(s, 3, "field_MD5", -1, SQLITE_STATIC);
        } else {
            sqlite3_bind_text(s, 1, names2[k], -1, SQLITE_STATIC);
            sqlite3_bind_text(s, 2, text.c_str(), -1, SQLITE_TRANSIENT);
        }
        stepDirect(db, s);
    }
    sqlite3_finalize(s);
}

void makeDurable(const std::string &path, bool directory)
{
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0 || fsync(fd) != 0) {
        if (fd >= 0) close(fd);
        throw Failure("fsync " + path);
    }
    close(fd);
    if (!directory) return;
    // For "out/a.db" the parent is "out"; a path without a slash lies in the current directory.
    size_t slash = path.find_last_of('/');
    std::string parent = slash == std::string::npos ? "." : path.substr(0, slash);
    fd = open(parent.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0 || fsync(fd) != 0) {
        if (fd >= 0) close(fd);
        throw Failure("fsync " + parent);
    }
    close(fd);
}

namespace {

// Read-only, so a check can neither create nor change the file. A Query on it must be declared
// later, so that it is destroyed first and its statement is finalized before the close.
struct ReadOnly {
    sqlite3 *db = nullptr;
    explicit ReadOnly(const std::string &path)
    {
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            throw Failure("opening " + path + " to compare: " + sqlite3_errmsg(db));
    }
    ~ReadOnly() { sqlite3_close(db); }
};

struct Query {
    sqlite3_stmt *s = nullptr;
    Query(sqlite3 *db, const std::string &sql) { s = prepareDirect(db, sql.c_str()); }
    ~Query() { sqlite3_finalize(s); }
};

/* The tables of a file with their CREATE texts, by name. */
std::vector<std::pair<std::string, std::string>> tablesOf(sqlite3 *db)
{
    // Sorting by name makes the order of creation irrelevant. sqlite_sequence is listed too where
    // AUTOINCREMENT is used, so its counters get compared; indexes are not listed.
    Query q(db, "SELECT name, sql FROM sqlite_master WHERE type = 'table' ORDER BY name;");
    std::vector<std::pair<std::string, std::string>> tables;
    while (sqlite3_step(q.s) == SQLITE_ROW)
        tables.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(q.s, 0)),
                            reinterpret_cast<const char *>(sqlite3_column_text(q.s, 1)));
    return tables;
}

// The storage class is compared first, so an integer 1 and a real 1.0 differ. Reals are compared
// by their bits, so 0.0 and -0.0 differ as well.
bool sameValue(sqlite3_stmt *a, sqlite3_stmt *b, int column)
{
    int type = sqlite3_column_type(a, column);
    if (type != sqlite3_column_type(b, column)) return false;
    switch (type) {
        case SQLITE_NULL:
            return true;
        case SQLITE_INTEGER:
            return sqlite3_column_int64(a, column) == sqlite3_column_int64(b, column);
        case SQLITE_FLOAT: {
            double x = sqlite3_column_double(a, column), y = sqlite3_column_double(b, column);
            return memcmp(&x, &y, sizeof x) == 0;
        }
        default: {
            const void *x = sqlite3_column_blob(a, column);
            int length = sqlite3_column_bytes(a, column);
            const void *y = sqlite3_column_blob(b, column);
            // SQLite returns a null pointer for an empty blob, so memcmp is skipped at length 0.
            return length == sqlite3_column_bytes(b, column) && (length == 0 || memcmp(x, y, length) == 0);
        }
    }
}

} // namespace

std::string compareSqliteFiles(const std::string &a, const std::string &b)
{
    ReadOnly first(a), second(b);
    auto tables = tablesOf(first.db);
    if (tables != tablesOf(second.db)) return "the tables or their CREATE texts differ";
    for (const auto &table : tables) {
        bool meta = table.first == "meta_data";
        // rowid is selected by name because * leaves it out where no column is an alias of it. IS
        // NOT keeps entries whose name is NULL, which != would drop.
        std::string sql = "SELECT rowid, * FROM \"" + table.first + "\"" +
                          (meta ? " WHERE name IS NOT 'create_time'" : "") + " ORDER BY rowid;";
        Query x(first.db, sql), y(second.db, sql);
        for (int64_t row = 0;; ++row) {
            int rx = sqlite3_step(x.s), ry = sqlite3_step(y.s);
            if (rx != ry) return table.first + ": a different number of rows";
            if (rx != SQLITE_ROW) break;
            for (int c = 0; c < sqlite3_column_count(x.s); ++c)
                if (!sameValue(x.s, y.s, c))
                    return table.first + ": row " + std::to_string(row) + " differs in column " +
                           sqlite3_column_name(x.s, c);
        }
    }
    return "";
}

void requireBytes(const std::string &path, const char *sql, const void *data, size_t length)
{
    std::vector<char> read;
    if (sql == nullptr) {
        FILE *f = fopen(path.c_str(), "rb");
        require(f != nullptr, "reading back " + path);
        // One byte more than expected makes a longer file show: with a length of 8, a file of 9 or
        // more bytes reads as 9 and fails the size comparison.
        read.resize(length + 1);
        size_t got = fread(read.data(), 1, read.size(), f);
        fclose(f);
        read.resize(got);
    } else {
        ReadOnly file(path);
        Query q(file.db, sql);
        require(sqlite3_step(q.s) == SQLITE_ROW, std::string("reading back ") + path + " with " + sql);
        const char *blob = static_cast<const char *>(sqlite3_column_blob(q.s, 0));
        read.assign(blob, blob + sqlite3_column_bytes(q.s, 0));
    }
    if (read.size() != length || (length > 0 && memcmp(read.data(), data, length) != 0))
        throw Failure(path + ": the data read back differ from what was written");
}

void requireLabels(const std::string &path, const std::vector<const char *> &labels)
{
    ReadOnly file(path);
    Query q(file.db, "SELECT label FROM row_data ORDER BY id;");
    size_t i = 0;
    // i counts the rows read. The bound is tested before labels[i], so a surplus row throws here,
    // as a NULL label does; missing rows are caught by the count after the loop.
    for (; sqlite3_step(q.s) == SQLITE_ROW; ++i) {
        const char *text = reinterpret_cast<const char *>(sqlite3_column_text(q.s, 0));
        if (i >= labels.size() || text == nullptr || strcmp(text, labels[i]) != 0)
            throw Failure(path + ": label " + std::to_string(i) + " read back differs");
    }
    if (i != labels.size()) throw Failure(path + ": " + std::to_string(i) + " labels read back");
}

// The entries keep a fixed order because compareSqliteFiles walks meta_data by rowid. create_time
// is the one it leaves out, as it depends on the clock.
void writeStartEntriesVersion3(sqlite3 *db, const char *name)
{
    sqlite3_stmt *s = prepareDirect(db, "INSERT INTO meta_data (value, table_name, name) VALUES ( ?, 'STROV', ?);");
    const char *entries[4][2] = {{"name", name}, {"provider", "Wendrake"}, {"version", "3"}, {"minor_version", "2"}};
    for (auto &entry : entries) {
        sqlite3_bind_text(s, 1, entry[1], -1, SQLITE_STATIC);
        sqlite3_bind_text(s, 2, entry[0], -1, SQLITE_STATIC);
        stepDirect(db, s);
    }
    sqlite3_finalize(s);
    execDirect(db, "INSERT INTO meta_data (value, table_name, name) VALUES( datetime('now', 'localtime'), 'STROV', "
                   "'create_time');");
}

void insertLabelsVersion3(sqlite3 *db, const char *header, const char *const *labels, int32_t n, int batch,
                          unsigned char digest[16])
{
    sqlite3_stmt *entry =
        prepareDirect(db, "INSERT INTO meta_data (value, table_name, name, aux) VALUES ( ?, 'STROV', ?, ?);");
    // The third parameter stays unbound here, so aux is NULL in the header entry.
    sqlite3_bind_text(entry, 1, header, -1, SQLITE_STATIC);
    sqlite3_bind_text(entry, 2, "row_label_header", -1, SQLITE_STATIC);
    stepDirect(db, entry);
    MD5_CTX c;
    MD5_Init(&c);
    size_t width = 0;
    int32_t i = 0;
    bool digested = false;
    if (batch == 0) {
        if (registerLabelTable(db) != SQLITE_OK) throw Failure("registering the label table");
        MD5Context start;
        MD5Init(&start);
        LabelSource source = labelSource(labels, n, start, 0);
        sqlite3_stmt *all = prepareDirect(db, "INSERT INTO row_data (label) SELECT label FROM strov_label_rows(?1);");
        // SQLite gets only the address of source, and the function updates its digest and width
        // during the step, so source has to live until the step is done.
        sqlite3_bind_pointer(all, 1, &source, labelSourceType, nullptr);
        stepDirect(db, all);
        sqlite3_finalize(all);
        // The digest and width were taken as the rows went in, as the
        // library takes them.
        MD5Final(digest, &source.digest);
        width = static_cast<size_t>(source.width);
        // With i at n neither loop below inserts a row. batch has to become 1 as well: at 0 the
        // test i + batch <= n would stay true without i moving on.
        i = n;
        digested = true;
        batch = 1;
    }
    std::string sql = "INSERT INTO row_data (label) VALUES ( ? )";
    for (int k = 1; k < batch; ++k) sql += ",( ? )";
    sql += ";";
    sqlite3_stmt *many = prepareDirect(db, sql.c_str());
    sqlite3_stmt *one = prepareDirect(db, "INSERT INTO row_data (label) VALUES ( ? );");
    // Whole batches first, the rest row by row: 10 labels with a batch of 4 give two statements of
    // 4 rows and two single rows. A batch must stay within SQLite's limit of parameters per
    // statement.
    for (; i + batch <= n; i += batch) {
        for (int k = 0; k < batch; ++k) {
            size_t length = strlen(labels[i + k]);
            sqlite3_bind_text64(many, k + 1, labels[i + k], length, SQLITE_STATIC, SQLITE_UTF8);
            // The digest runs over the texts without their NULs, so "ab" and "c" count as "abc".
            // The width is the longest label in bytes, not in characters.
            MD5_Update(&c, labels[i + k], length);
            width = std::max(width, length);
        }
        stepDirect(db, many);
    }
    for (; i < n; ++i) {
        size_t length = strlen(labels[i]);
        sqlite3_bind_text64(one, 1, labels[i], length, SQLITE_STATIC, SQLITE_UTF8);
        MD5_Update(&c, labels[i], length);
        width = std::max(width, length);
        stepDirect(db, one);
    }
    sqlite3_finalize(many);
    sqlite3_finalize(one);
    if (!digested) MD5_Final(digest, &c);
    // The width is stored as decimal digits twice, as text in value and as a blob without a NUL in
    // aux. Without labels it is "0".
    std::string digits = std::to_string(width);
    sqlite3_bind_text(entry, 1, digits.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(entry, 2, "row_label_max_char_width", -1, SQLITE_STATIC);
    sqlite3_bind_blob(entry, 3, digits.data(), static_cast<int>(digits.size()), SQLITE_TRANSIENT);
    stepDirect(db, entry);
    sqlite3_finalize(entry);
}
