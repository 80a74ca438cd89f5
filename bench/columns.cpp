/* One column of each kind through each version, against the same insert done
   directly with SQLite and against write(2) of the same bytes. */

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "bench/direct_sqlite.h"
#include "bench/scenarios.h"

namespace {

// Str and Str4 carry codes together with a list of strings, so they take the insert that has a
// parameter for the list.
enum class Kind { Bool, Int, Double, Float, Str, Str4 };

struct KindInfo {
    Kind kind;
    const char *name;   /* in the ratio names */
    const char *writer; /* the export */
    int typeCode;       /* versions 2 and 3 */
};

const KindInfo kinds[] = {
    {Kind::Bool, "bool", "addBoolColumn", 1},       {Kind::Int, "int", "addIntColumn", 2},
    {Kind::Double, "double", "addDoubleColumn", 3}, {Kind::Float, "float", "addFloatColumn", 4},
    {Kind::Str, "str", "addStrColumn", 5},          {Kind::Str4, "str4", "addStr4Column", 21},
};

// Size of the data blob for n rows. Bool packs 8 values to a byte and Str4 packs 4, both rounded
// up: 9 Bools take (9 + 7) / 8 = 2 bytes, and 5 Str4 codes take (5 + 3) / 4 = 2. n is 64-bit
// because the product can pass the int32_t range: 300,000,000 Doubles are 2,400,000,000 bytes.
int64_t valueBytes(Kind kind, int64_t n)
{
    switch (kind) {
        case Kind::Bool:
            return (n + 7) / 8;
        case Kind::Str4:
            return (n + 3) / 4;
        case Kind::Double:
            return 8 * n;
        default:
            return 4 * n;
    }
}

// Gives the array writeColumn passes for the same kind, so that the library, the direct insert,
// the plain file and the read-back all use the same bytes. The memory stays owned by d.
const void *valuePointer(Kind kind, const HostData &d)
{
    switch (kind) {
        case Kind::Bool:
            return d.bits.data();
        case Kind::Int:
            return d.ints.data();
        case Kind::Double:
            return d.doubles.data();
        case Kind::Float:
            return d.floats.data();
        case Kind::Str:
            return d.strCodes.data();
        case Kind::Str4:
            return d.str4Codes.data();
    }
    return nullptr;
}

// Needs a dataset that startDataset has opened and endDataset has not yet ended. No row count is
// passed, so d must hold the n values the dataset was started with.
void writeColumn(const hostkit::Writer &v, void *ds, Kind kind, const HostData &d)
{
    int32_t ok = 0;
    switch (kind) {
        case Kind::Bool:
            ok = v.addBoolColumn(ds, "column", d.bits.data());
            break;
        case Kind::Int:
            ok = v.addIntColumn(ds, "column", d.ints.data());
            break;
        case Kind::Double:
            ok = v.addDoubleColumn(ds, "column", d.doubles.data());
            break;
        case Kind::Float:
            ok = v.addFloatColumn(ds, "column", d.floats.data());
            break;
        case Kind::Str:
            // The 100 strings here and the 4 for Str4 below are the counts insertDirect packs;
            // they must change together, or the two sides store different lists.
            ok = v.addStrColumn(ds, "column", d.strCodes.data(), d.strings.data(), 100);
            break;
        case Kind::Str4:
            ok = v.addStr4Column(ds, "column", d.str4Codes.data(), d.str4Strings.data(), 4);
            break;
    }
    require(ok == 1, "version-" + std::to_string(v.version()) + " column write");
}

/* The insert the library does, bound straight from the host's arrays. */
void insertDirect(sqlite3 *db, sqlite3_stmt *insert, sqlite3_stmt *insertString, int version, const KindInfo &k,
                  const HostData &d)
{
    bool isString = k.kind == Kind::Str || k.kind == Kind::Str4;
    sqlite3_stmt *s = isString ? insertString : insert;
    int type = k.typeCode;
    // In version 1 an Int is stored as type 2 and anything else as 3; runVersion1 reads the
    // columns back by these two numbers.
    if (version == 1) type = k.kind == Kind::Int ? 2 : 3;
    sqlite3_bind_text(s, 1, "column", -1, SQLITE_STATIC);
    sqlite3_bind_int(s, 2, type);
    // Parameters from the third on depend on the statement, so next counts them. A version-1 Int
    // has data at 3; a version-3 Int has format at 3 and data at 4; a string column has format at
    // 3, the list at 4 and data at 5.
    int next = 3;
    if (version != 1 || isString) sqlite3_bind_int(s, next++, 0);
    // Bound without a copy, so it has to outlive the step and is declared outside the block that
    // fills it.
    std::vector<char> list;
    if (isString) {
        list = k.kind == Kind::Str ? packList(d.strings.data(), 100) : packList(d.str4Strings.data(), 4);
        // The storage class differs as well as the bytes: a Str4 list goes in as text before
        // version 3 and as a blob in version 3, a Str list as a blob in each.
        if (k.kind == Kind::Str4 && version != 3)
            sqlite3_bind_text64(s, next++, list.data(), list.size(), SQLITE_STATIC, SQLITE_UTF8);
        else
            sqlite3_bind_blob64(s, next++, list.data(), list.size(), SQLITE_STATIC);
    }
    sqlite3_bind_blob64(s, next, valuePointer(k.kind, d), static_cast<sqlite3_uint64>(valueBytes(k.kind, d.n)),
                        SQLITE_STATIC);
    stepDirect(db, s);
    // A reset keeps the bindings, so they are cleared before list is destroyed; otherwise the
    // statement would still point at its freed memory.
    sqlite3_clear_bindings(s);
}

// Writes without an fsync, so the time covers handing the bytes to the system, not their way to
// the disk.
void writeFile(const std::string &path, const void *data, int64_t length)
{
    int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    require(fd >= 0, "open " + path);
    const char *p = static_cast<const char *>(data);
    // write may take fewer bytes than asked, so p and length advance by what it took. A length of
    // 0 leaves an empty file.
    while (length > 0) {
        ssize_t written = write(fd, p, static_cast<size_t>(length));
        if (written <= 0) {
            close(fd);
            throw Failure("write " + path);
        }
        p += written;
        length -= written;
    }
    close(fd);
}

// A direct dataset between openDirectDataset and endDirectDataset: the connection, with its
// transaction open, and its two inserts. The handles are plain pointers, so copies share them and
// only one copy may be ended.
struct DirectFile {
    int version = 3;
    sqlite3 *db = nullptr;
    sqlite3_stmt *insert = nullptr;
    sqlite3_stmt *insertString = nullptr;
};

/* Everything up to the insert: not timed, like the library's start. The file
   has the library's page size. */
DirectFile openDirectDataset(const std::string &path, int version, int32_t prefilledRows, int pageSize)
{
    DirectFile f;
    f.version = version;
    f.db = openDirect(path, version, pageSize);
    execDirect(f.db, "BEGIN;");
    execDirect(f.db, colDataSchema(version));
    execDirect(f.db, rowDataSchema(version));
    if (prefilledRows > 0) {
        sqlite3_stmt *row = prepareDirect(f.db, "INSERT INTO row_data (id) VALUES ( ? );");
        for (int32_t id = 1; id <= prefilledRows; ++id) {
            sqlite3_bind_int(row, 1, id);
            stepDirect(f.db, row);
        }
        sqlite3_finalize(row);
    }
    execDirect(f.db, metaDataSchema(version));
    // The inserts compile only once col_data exists; preparing them here also keeps that work out
    // of the timed part.
    f.insert = prepareDirect(f.db, insertColumnText(version));
    f.insertString = prepareDirect(f.db, insertStringColumnText(version));
    return f;
}

/* The end of versions 3 and 2 stores the digests of the one column name
   and of no labels, as the library's does. */
void endDirectDataset(DirectFile &f)
{
    sqlite3_finalize(f.insert);
    sqlite3_finalize(f.insertString);
    if (f.version != 1) {
        unsigned char names[16], labels[16];
        md5Of("column", 6, names);
        md5Of("", 0, labels);
        storeDigestEntries(f.db, f.version, names, labels);
    }
    execDirect(f.db, "END;");
    closeDirect(f.db);
    f = DirectFile();
}

// Turns one measurement into two result rows. timings must follow the order of the contenders: 0
// is the library, 1 the direct insert, 2 the plain write. The second row starts as a copy of the
// first, so only what depends on the baseline is set again.
void addRows(Context &context, const std::string &scenario, int version, const KindInfo &k, int32_t n,
             const std::vector<Timing> &timings, const std::string &note)
{
    double bytes = static_cast<double>(valueBytes(k.kind, n));
    std::string base = "column_v" + std::to_string(version) + "_" + k.name + "_" + shortCount(n);
    Row sqlite;
    sqlite.scenario = scenario + note;
    sqlite.baseline = "SQLite direct, same insert";
    sqlite.n = n;
    sqlite.libraryTime = timings[0];
    sqlite.baselineTime = timings[1];
    pairedRatio(sqlite, timings[0], timings[1]);
    sqlite.bytes = bytes;
    sqlite.goal = "<= 1.05";
    // Has to follow pairedRatio, which is given the row to work on. A ratio of 1.04 meets the
    // goal, 1.06 does not.
    sqlite.met = sqlite.ratio <= 1.05;
    sqlite.ratioName = base + "_vs_sqlite";
    context.rows.push_back(sqlite);
    Row disk = sqlite;
    disk.baseline = "write(2), same bytes";
    disk.baselineTime = timings[2];
    pairedRatio(disk, timings[0], timings[2]);
    disk.goal = "report";
    disk.met = true;
    disk.ratioName = base + "_vs_write";
    context.rows.push_back(disk);
}

/* Versions 2 and 3: each repetition starts a new dataset (not timed), then
   times the column write together with the end, which commits what the write
   left in SQLite's page cache; the baseline times its insert and commit. */
void runStarted(Context &context, int version, const HostData &d, const KindInfo &k)
{
    std::string libPath = temporaryPath(context, "column-lib.strov");
    std::string directPath = temporaryPath(context, "column-direct.db");
    std::string rawPath = temporaryPath(context, "column-raw.bin");
    int32_t n = d.n;
    const hostkit::Writer &v = *(version == 3 ? context.v3 : context.v2);
    // The baseline gets the page size the library picks for n rows, so that the two files do not
    // differ in their number of pages.
    const int pageSize = libraryPageSize(context, v, n);
    void *ds = nullptr;
    DirectFile direct;
    std::vector<Contender> contenders(3);
    contenders[0].setup = [&] {
        ds = v.startDataset(libPath.c_str(), "bench", n, benchErrorCallback);
        require(ds != nullptr, "startDataset");
    };
    contenders[0].timed = [&] {
        writeColumn(v, ds, k.kind, d);
        v.endDataset(ds, false);
        ds = nullptr;
    };
    /* each output is read back once, after its first run */
    const char *query = "SELECT data FROM col_data WHERE name = 'column';";
    const void *bytes = valuePointer(k.kind, d);
    size_t length = static_cast<size_t>(valueBytes(k.kind, n));
    bool checked[3] = {false, false, false};
    auto checkOnce = [&](int which, const std::string &path, const char *sql) {
        // The comparison is made once, but the file is removed after each run, so no repetition
        // starts on the output of an earlier one.
        if (!checked[which]) requireBytes(path, sql, bytes, length);
        checked[which] = true;
        removeFile(path);
    };
    contenders[0].teardown = [&] { checkOnce(0, libPath, query); };
    contenders[1].setup = [&] { direct = openDirectDataset(directPath, version, 0, pageSize); };
    contenders[1].timed = [&] {
        insertDirect(direct.db, direct.insert, direct.insertString, version, k, d);
        endDirectDataset(direct);
    };
    contenders[1].teardown = [&] { checkOnce(1, directPath, query); };
    contenders[2].timed = [&] { writeFile(rawPath, bytes, static_cast<int64_t>(length)); };
    contenders[2].teardown = [&] { checkOnce(2, rawPath, nullptr); };
    int repetitions = context.repetitions;
    std::vector<Timing> timings = alternate(contenders, repetitions);
    addRows(context, "v" + std::to_string(version) + " " + k.writer, version, k, n, timings, "");
}

/* Version 1 pre-fills N rows at the start, one statement per row, which at
   5e7 rows takes minutes; so one dataset per size takes every repetition, and
   the write alone is timed, against the insert alone on a file prepared
   alike (and write(2) of the bytes). */
void runVersion1(Context &context, const HostData &d)
{
    std::string libPath = temporaryPath(context, "column-v1.strov");
    std::string directPath = temporaryPath(context, "column-v1-direct.db");
    std::string rawPath = temporaryPath(context, "column-raw.bin");
    int32_t n = d.n;
    void *ds = context.v1->startDataset(libPath.c_str(), "bench", n, benchErrorCallback);
    require(ds != nullptr, "version-1 startDataset");
    DirectFile direct = openDirectDataset(directPath, 1, n, libraryPageSize(context, *context.v1, n));
    int repetitions = context.repetitions;
    for (const KindInfo &k : kinds) {
        if (k.kind != Kind::Int && k.kind != Kind::Double) continue;
        std::vector<Contender> contenders(3);
        contenders[0].timed = [&] { writeColumn(*context.v1, ds, k.kind, d); };
        contenders[1].timed = [&] { insertDirect(direct.db, direct.insert, direct.insertString, 1, k, d); };
        contenders[2].timed = [&] { writeFile(rawPath, valuePointer(k.kind, d), valueBytes(k.kind, n)); };
        // Only the raw file is checked between runs: the direct rows stay in an open transaction
        // until endDirectDataset, and requireBytes reads through a connection of its own.
        bool checked = false;
        contenders[2].teardown = [&] {
            if (!checked)
                requireBytes(rawPath, nullptr, valuePointer(k.kind, d), static_cast<size_t>(valueBytes(k.kind, n)));
            checked = true;
            removeFile(rawPath);
        };
        // ds and direct are opened by this process, take the column of each repetition and are
        // ended below; an open SQLite connection must not be carried across a fork.
        for (Contender &c : contenders) c.inParent = true;
        std::vector<Timing> timings = alternate(contenders, repetitions);
        addRows(context, std::string("v1 ") + k.writer, 1, k, n, timings, " (call alone)");
    }
    context.v1->endDataset(ds, false);
    endDirectDataset(direct);
    /* every repetition added the same column: the last of each kind is read back */
    for (const std::string &path : {libPath, directPath}) {
        // requireBytes looks at the first row alone, so descending ids put the last repetition's
        // column in front. 4 and 8 are the bytes of an Int and a Double.
        requireBytes(path, "SELECT data FROM col_data WHERE type = 2 ORDER BY id DESC;", d.ints.data(),
                     4 * static_cast<size_t>(n));
        requireBytes(path, "SELECT data FROM col_data WHERE type = 3 ORDER BY id DESC;", d.doubles.data(),
                     8 * static_cast<size_t>(n));
    }
    removeFile(libPath);
    removeFile(directPath);
}

} // namespace

// Builds the host data once per size, so each version writes the same arrays. Results go to
// context.rows; a Failure becomes an entry in context.notes and the run goes on.
void runColumnScenarios(Context &context)
{
    for (int32_t n : context.sizes) {
        HostData d = makeHostData(n, false);
        for (int version : {3, 2}) {
            const std::string &missing = version == 3 ? context.v3Missing : context.v2Missing;
            if (!missing.empty()) continue;
            for (const KindInfo &k : kinds) {
                // Caught per kind, so that one failing kind leaves the others of the version to
                // run.
                try {
                    runStarted(context, version, d, k);
                } catch (const Failure &f) {
                    context.notes.push_back("v" + std::to_string(version) + " " + k.writer + " at " + shortCount(n) +
                                            ": " + f.what());
                }
            }
        }
        if (context.v1Missing.empty()) {
            // Both kinds share one dataset here, so a failure in the first also drops the second.
            try {
                runVersion1(context, d);
            } catch (const Failure &f) {
                context.notes.push_back("v1 columns at " + shortCount(n) + ": " + f.what());
            }
        }
    }
}
