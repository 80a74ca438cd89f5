/* A whole dataset of 40 mixed columns, row labels and metadata, through the
   libraries, against HDF5 (one dataset per column in one file), against the
   layout users reach for first (one SQLite table with a row per data row and
   the strings themselves in it, inserted row by row), and for version 3
   against the floor, the fastest direct SQLite program we have that writes a
   file of the same content, and against the same program with the library's
   settings. Each is timed in the page cache and durable (fsync'd). Also here:
   the peak memory of each, and the 40 columns alone at 10^6 and 10^7 rows. */

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include <hdf5.h>

#include "bench/direct_sqlite.h"
#include "bench/free_memory.h"
#include "bench/scenarios.h"

namespace {

// Tag by which the writers and checkers below pick a column's host array, library call, stored
// code and SQL or HDF5 type. Columns of one kind share one host array, so the ten Int columns hold
// the same bytes under different names. A new kind needs a case in every switch here, and packList
// calls if it carries strings.
enum class Kind { Bool, Int, Double, Float, Str, Str4 };

/* 40 columns: 10 int, 10 double, 8 float, 6 string, 3 bool, 3 Str4. */
std::vector<Kind> layout()
{
    // The order fixes which name gets which kind: c00 to c09 are Int, c10 to c19 Double, c20 to
    // c27 Float, c28 to c33 Str, c34 to c36 Bool and c37 to c39 Str4. Writers and checkers each
    // call this again and pair by index, so it must give the same list on every call.
    std::vector<Kind> kinds;
    kinds.insert(kinds.end(), 10, Kind::Int);
    kinds.insert(kinds.end(), 10, Kind::Double);
    kinds.insert(kinds.end(), 8, Kind::Float);
    kinds.insert(kinds.end(), 6, Kind::Str);
    kinds.insert(kinds.end(), 3, Kind::Bool);
    kinds.insert(kinds.end(), 3, Kind::Str4);
    return kinds;
}

// Runs parallel to metaValues, entry k naming value k. The writers take the count as a literal 5,
// so a sixth entry has to change those too.
const char *metaNames[] = {"source", "instrument", "operator", "site", "comment"};
const char *metaValues[] = {"bench", "simulated", "nobody", "here", "a whole dataset"};

std::string columnName(size_t i)
{
    // The two-digit padding makes the names equally long, c00 to c39. The buffer holds even the
    // longest size_t: the letter, 20 digits and the terminator make 22 bytes.
    char name[24];
    snprintf(name, sizeof name, "c%02zu", i);
    return name;
}

/* Where a library's run spends its time, in seconds. */
struct Phases {
    double start = 0, columns = 0, labels = 0, end = 0;
};

/* Starts the dataset, writes the 40 columns, and with labels the row labels
   and the 5 metadata entries, and ends it; with phases, timing each. */
void writeLibrary(const hostkit::Writer &v, const std::string &path, const HostData &d, const Labels *labels,
                  Phases *phases = nullptr)
{
    // Each lap ends one phase and starts the next at the same clock reading, so the four phases
    // cover the run without gaps. The member pointer says which field to fill; with phases null
    // the readings are simply dropped.
    double mark = now();
    auto lap = [&](double Phases::*phase) {
        const double t = now();
        if (phases != nullptr) phases->*phase = t - mark;
        mark = t;
    };
    void *ds = v.startDataset(path.c_str(), "bench", d.n, benchErrorCallback);
    require(ds != nullptr, "startDataset");
    lap(&Phases::start);
    std::vector<Kind> kinds = layout();
    for (size_t i = 0; i < kinds.size(); ++i) {
        std::string name = columnName(i);
        // Starting at 0 makes a kind without a case fail the check after the switch instead of
        // passing as written.
        int32_t ok = 0;
        switch (kinds[i]) {
            case Kind::Bool:
                ok = v.addBoolColumn(ds, name.c_str(), d.bits.data());
                break;
            case Kind::Int:
                ok = v.addIntColumn(ds, name.c_str(), d.ints.data());
                break;
            case Kind::Double:
                ok = v.addDoubleColumn(ds, name.c_str(), d.doubles.data());
                break;
            case Kind::Float:
                ok = v.addFloatColumn(ds, name.c_str(), d.floats.data());
                break;
            case Kind::Str:
                // 100 is the number of strings in the list, as 4 is for Str4 below. The direct and
                // HDF5 writers pack the same counts, and the contents compared later agree only
                // while these stay equal.
                ok = v.addStrColumn(ds, name.c_str(), d.strCodes.data(), d.strings.data(), 100);
                break;
            case Kind::Str4:
                ok = v.addStr4Column(ds, name.c_str(), d.str4Codes.data(), d.str4Strings.data(), 4);
                break;
        }
        require(ok == 1, "version-" + std::to_string(v.version()) + " column " + name);
    }
    lap(&Phases::columns);
    // runColumnScaleScenario passes null to time the columns alone; the metadata is then left out
    // together with the labels, and the labels phase is close to zero.
    if (labels != nullptr) {
        require(v.addRowLabels(ds, "label", labels->pointers.data(), nullptr) == 1, "addRowLabels");
        require(v.setDatasetMetaData(ds, metaNames, metaValues, 5) == 1,
                v.version() == 3 ? "addMetaData" : "setDatasetMetaData");
    }
    lap(&Phases::labels);
    v.endDataset(ds, false);
    lap(&Phases::end);
}

/* The phases of the library's durable run, timed inside one program over the
   repetitions (their medians), as a note: where the next lever is. */
void notePhases(Context &context, const hostkit::Writer &v, const std::string &path, const HostData &d,
                const Labels &labels)
{
    // One list per phase, and each median is taken by itself. The five figures can therefore come
    // from different runs and need not add up to the median of a whole run.
    std::vector<double> start, columns, labelTimes, end, sync;
    for (int r = 0; r < context.repetitions; ++r) {
        Phases p;
        writeLibrary(v, path, d, &labels, &p);
        const double before = now();
        // The sync is timed outside writeLibrary, since Phases ends with endDataset. The true asks
        // for the directory as well, as in the durable contenders.
        makeDurable(path, true);
        sync.push_back(now() - before);
        start.push_back(p.start);
        columns.push_back(p.columns);
        labelTimes.push_back(p.labels);
        end.push_back(p.end);
        // Each repetition has to create the file anew, so the previous one goes first; this is
        // outside both the phases and the sync time.
        removeFile(path);
    }
    char text[256];
    snprintf(text, sizeof text,
             "v%d whole dataset at %s, phases (medians of %d runs in one process): start %.1f ms, columns %.1f ms, "
             "labels and metadata %.1f ms, end %.1f ms, sync %.1f ms",
             v.version(), shortCount(d.n).c_str(), context.repetitions, median(start) * 1e3, median(columns) * 1e3,
             median(labelTimes) * 1e3, median(end) * 1e3, median(sync) * 1e3);
    context.notes.push_back(text);
}

/* The bytes of column i as every contender stores them. */
std::pair<const void *, size_t> columnBytes(Kind kind, const HostData &d)
{
    // Widened before the multiplication so the byte counts are computed as size_t: at 10^7 rows a
    // Double column is 80,000,000 bytes. The packed kinds use their vector's own size instead,
    // because eight Bool rows or four Str4 rows share a byte.
    size_t n = static_cast<size_t>(d.n);
    switch (kind) {
        case Kind::Bool:
            return {d.bits.data(), d.bits.size()};
        case Kind::Int:
            return {d.ints.data(), 4 * n};
        case Kind::Double:
            return {d.doubles.data(), 8 * n};
        case Kind::Float:
            return {d.floats.data(), 4 * n};
        case Kind::Str:
            return {d.strCodes.data(), 4 * n};
        case Kind::Str4:
            return {d.str4Codes.data(), d.str4Codes.size()};
    }
    // Reached just for a value outside the enum. Leaving out a default case lets the compiler warn
    // when a new kind is not handled.
    return {nullptr, 0};
}

// The number writeDirectVersion3 binds beside each column's name. It has to be the one the library
// stores for that kind, because the scenario compares the two files and drops the version's
// results when they differ.
int typeCode(Kind kind)
{
    switch (kind) {
        case Kind::Bool:
            return 1;
        case Kind::Int:
            return 2;
        case Kind::Double:
            return 3;
        case Kind::Float:
            return 4;
        case Kind::Str:
            return 5;
        case Kind::Str4:
            return 21;
    }
    return 0;
}

/* How a direct program writes the file: its page size, and its labels
   labelBatch rows per statement (0: all in one statement over the host's
   array). */
struct DirectWay {
    int pageSize;
    int labelBatch;
};

/* What writeLibrary stores for version 3, written straight with SQLite
   through the same VFS and pragmas, the columns bound from the host's arrays
   as they are. With the largest page size and the labels in one statement,
   this is the floor: the fastest program writing this content that we have
   (measured: pages of 64 KiB beat 16 and 32 KiB; a larger page cache, an
   in-memory or no journal, exclusive locking and labels 100 or 1000 per
   statement were no faster). */
void writeDirectVersion3(const std::string &path, const HostData &d, const Labels &labels, const DirectWay &way)
{
    // The page size is given at opening, ahead of the schema, because SQLite settles it when the
    // database gets its first content; a later change would need a VACUUM.
    sqlite3 *db = openDirect(path, 3, way.pageSize);
    // One transaction spans everything up to END. Without it SQLite would commit each statement by
    // itself, and the program would no longer be a floor.
    execDirect(db, "BEGIN;");
    execDirect(db, colDataSchema(3));
    execDirect(db, rowDataSchema(3));
    execDirect(db, metaDataSchema(3));
    writeStartEntriesVersion3(db, "bench");
    // Two statements because a string column has one more parameter, its packed string list,
    // placed before the data.
    sqlite3_stmt *insert = prepareDirect(db, insertColumnText(3));
    sqlite3_stmt *insertString = prepareDirect(db, insertStringColumnText(3));
    std::vector<char> strList = packList(d.strings.data(), 100);
    std::vector<char> str4List = packList(d.str4Strings.data(), 4);
    std::vector<Kind> kinds = layout();
    // Collects the names in layout order without separators, c00c01 up to c39, 120 characters in
    // all. Their MD5 becomes one of the two digests stored at the end, so order and spelling both
    // count.
    std::string allNames;
    for (size_t i = 0; i < kinds.size(); ++i) {
        std::string name = columnName(i);
        allNames += name;
        bool isString = kinds[i] == Kind::Str || kinds[i] == Kind::Str4;
        sqlite3_stmt *s = isString ? insertString : insert;
        // SQLITE_TRANSIENT makes SQLite copy the name: the string dies at the end of this pass,
        // while the binding stays on the statement until the next column rebinds it.
        sqlite3_bind_text(s, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(s, 2, typeCode(kinds[i]));
        sqlite3_bind_int(s, 3, 0);
        // The data's position depends on the kind: for c00 it is parameter 4, while for c28 the
        // list takes 4 and the data moves to 5.
        int next = 4;
        if (isString) {
            const std::vector<char> &list = kinds[i] == Kind::Str ? strList : str4List;
            sqlite3_bind_blob64(s, next++, list.data(), list.size(), SQLITE_STATIC);
        }
        auto bytes = columnBytes(kinds[i], d);
        // SQLITE_STATIC binds the host's array without a copy, which for a Double column at 10^6
        // rows spares 8,000,000 bytes. The array must stay unchanged until the statement is
        // finalized or rebound.
        sqlite3_bind_blob64(s, next, bytes.first, bytes.second, SQLITE_STATIC);
        stepDirect(db, s);
    }
    sqlite3_finalize(insert);
    sqlite3_finalize(insertString);
    // Both are left unset here: md5Of fills names, and digest comes out of insertLabelsVersion3.
    // The labels therefore have to be written before storeDigestEntries stores the pair.
    unsigned char names[16], digest[16];
    md5Of(allNames.data(), allNames.size(), names);
    insertLabelsVersion3(db, "label", labels.pointers.data(), d.n, way.labelBatch, digest);
    // The value is parameter 1 and the name parameter 2, the reverse of the meta insert in
    // writeRowTable. Both are text, so swapping them would raise no SQL error.
    sqlite3_stmt *meta = prepareDirect(db, "INSERT INTO meta_data (value, table_name, name) VALUES ( ?, 'STROV', ?);");
    for (int k = 0; k < 5; ++k) {
        sqlite3_bind_text(meta, 1, metaValues[k], -1, SQLITE_STATIC);
        sqlite3_bind_text(meta, 2, metaNames[k], -1, SQLITE_STATIC);
        stepDirect(db, meta);
    }
    sqlite3_finalize(meta);
    storeDigestEntries(db, 3, names, digest);
    // This is the commit. The digests go in before it, so columns, labels, metadata and digests
    // appear in the file together.
    execDirect(db, "END;");
    closeDirect(db);
}

/* Every column's bytes of a library or direct file. */
void checkColumns(const std::string &path, const HostData &d)
{
    std::vector<Kind> kinds = layout();
    for (size_t i = 0; i < kinds.size(); ++i) {
        // The name is pasted into the SQL unescaped, which works because columnName gives a letter
        // and digits and no quote. Column 7 is looked up as 'c07'.
        std::string sql = "SELECT data FROM col_data WHERE name = '" + columnName(i) + "';";
        auto bytes = columnBytes(kinds[i], d);
        requireBytes(path, sql.c_str(), bytes.first, bytes.second);
    }
}

/* Every column's bytes and every label. */
void checkDatasetFile(const std::string &path, const HostData &d, const Labels &labels)
{
    checkColumns(path, d);
    requireLabels(path, labels.pointers);
}

// HDF5 calls report failure by a negative herr_t, and zero or more is success.
void check(herr_t status, const char *what)
{
    require(status >= 0, what);
}

// Creates a one-dimensional dataset of count elements and writes it whole. The type serves for
// both file and memory, so HDF5 converts nothing. The default creation properties give a
// contiguous, unfiltered layout, and checkHdf5 relies on that when it takes the storage size as
// the data's length.
void writeHdf5Bytes(hid_t file, const std::string &name, hid_t type, const void *data, hsize_t count)
{
    hid_t space = H5Screate_simple(1, &count, nullptr);
    hid_t set = H5Dcreate2(file, name.c_str(), type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    require(set >= 0, "H5Dcreate2");
    check(H5Dwrite(set, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, data), "H5Dwrite");
    H5Dclose(set);
    H5Sclose(space);
}

/* One dataset per column in one file; the packed kinds as their bytes,
   string columns as codes plus their list, labels as fixed-width strings
   (the conversion is the host's work and is timed), metadata as attributes. */
void writeHdf5(const std::string &path, const HostData &d, const Labels &labels)
{
    // H5F_ACC_TRUNC replaces a file left at this path, so a repeated run does not meet datasets of
    // the same name.
    hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    require(file >= 0, "H5Fcreate");
    // Counts elements, not bytes, and suits just the kinds with one element per row. The packed
    // kinds pass their byte count with a one-byte type.
    hsize_t n = static_cast<hsize_t>(d.n);
    std::vector<char> strList = packList(d.strings.data(), 100);
    std::vector<char> str4List = packList(d.str4Strings.data(), 4);
    std::vector<Kind> kinds = layout();
    for (size_t i = 0; i < kinds.size(); ++i) {
        std::string name = columnName(i);
        switch (kinds[i]) {
            case Kind::Bool:
                writeHdf5Bytes(file, name, H5T_NATIVE_UINT8, d.bits.data(), d.bits.size());
                break;
            case Kind::Int:
                writeHdf5Bytes(file, name, H5T_NATIVE_INT32, d.ints.data(), n);
                break;
            case Kind::Double:
                writeHdf5Bytes(file, name, H5T_NATIVE_DOUBLE, d.doubles.data(), n);
                break;
            case Kind::Float:
                writeHdf5Bytes(file, name, H5T_NATIVE_FLOAT, d.floats.data(), n);
                break;
            case Kind::Str:
                writeHdf5Bytes(file, name, H5T_NATIVE_INT32, d.strCodes.data(), n);
                writeHdf5Bytes(file, name + "_strings", H5T_NATIVE_CHAR, strList.data(), strList.size());
                break;
            case Kind::Str4:
                writeHdf5Bytes(file, name, H5T_NATIVE_UINT8, d.str4Codes.data(), d.str4Codes.size());
                writeHdf5Bytes(file, name + "_strings", H5T_NATIVE_CHAR, str4List.data(), str4List.size());
                break;
        }
    }
    // The width is that of the longest label. It starts at 1 because HDF5 refuses a string type of
    // size 0, which empty labels alone would otherwise give.
    size_t width = 1;
    for (const char *label : labels.pointers) width = std::max(width, strlen(label));
    std::vector<char> fixed(width * labels.pointers.size(), '\0');
    // strncpy fills the rest of each slot with NULs, so the block has no stray bytes: labels "a"
    // and "bcd" give width 3 and the six bytes a, NUL, NUL, b, c, d. A label of full width has no
    // terminator and must be read by its width.
    for (size_t i = 0; i < labels.pointers.size(); ++i) strncpy(&fixed[i * width], labels.pointers[i], width);
    hid_t labelType = H5Tcopy(H5T_C_S1);
    H5Tset_size(labelType, width);
    writeHdf5Bytes(file, "row_labels", labelType, fixed.data(), labels.pointers.size());
    H5Tclose(labelType);
    hid_t scalar = H5Screate(H5S_SCALAR);
    for (int k = 0; k < 5; ++k) {
        hid_t type = H5Tcopy(H5T_C_S1);
        // The attribute's size includes the terminating NUL, unlike the label slots: "bench" takes
        // 6 bytes.
        H5Tset_size(type, strlen(metaValues[k]) + 1);
        hid_t attribute = H5Acreate2(file, metaNames[k], type, scalar, H5P_DEFAULT, H5P_DEFAULT);
        require(attribute >= 0, "H5Acreate2");
        check(H5Awrite(attribute, type, metaValues[k]), "H5Awrite");
        H5Aclose(attribute);
        H5Tclose(type);
    }
    H5Sclose(scalar);
    // The close is checked too, since HDF5 may hold data back until then and a failed write can
    // first show here.
    check(H5Fclose(file), "H5Fclose");
}

/* Reads every dataset of the HDF5 file back and compares it with what was
   written. */
void checkHdf5(const std::string &path, const HostData &d, const Labels &labels)
{
    hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    require(file >= 0, "H5Fopen " + path);
    // Reads a dataset in its own stored type, so the bytes come back unconverted and can be
    // compared directly. The size test stands first in the condition: H5Dread runs only when the
    // buffer is known to have the expected length.
    auto same = [&](const std::string &name, const void *data, size_t length) {
        hid_t set = H5Dopen2(file, name.c_str(), H5P_DEFAULT);
        require(set >= 0, "H5Dopen2 " + name);
        hid_t type = H5Dget_type(set);
        std::vector<char> read(H5Dget_storage_size(set));
        bool ok = read.size() == length && H5Dread(set, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, read.data()) >= 0 &&
                  memcmp(read.data(), data, length) == 0;
        H5Tclose(type);
        H5Dclose(set);
        if (!ok) {
            // The throw leaves checkHdf5 at once and skips the close at its end, so the file is
            // closed here first.
            H5Fclose(file);
            throw Failure(path + ": dataset " + name + " read back differs");
        }
    };
    std::vector<Kind> kinds = layout();
    std::vector<char> strList = packList(d.strings.data(), 100);
    std::vector<char> str4List = packList(d.str4Strings.data(), 4);
    for (size_t i = 0; i < kinds.size(); ++i) {
        auto bytes = columnBytes(kinds[i], d);
        same(columnName(i), bytes.first, bytes.second);
        if (kinds[i] == Kind::Str) same(columnName(i) + "_strings", strList.data(), strList.size());
        if (kinds[i] == Kind::Str4) same(columnName(i) + "_strings", str4List.data(), str4List.size());
    }
    // Rebuilds the label block just as writeHdf5 does, since the comparison covers the padding
    // too. The two pieces of code have to change together.
    size_t width = 1;
    for (const char *label : labels.pointers) width = std::max(width, strlen(label));
    std::vector<char> fixed(width * labels.pointers.size(), '\0');
    for (size_t i = 0; i < labels.pointers.size(); ++i) strncpy(&fixed[i * width], labels.pointers[i], width);
    same("row_labels", fixed.data(), fixed.size());
    H5Fclose(file);
}

/* One table, a row per data row and a column per data column, with the
   strings themselves in the cells, one prepared insert bound per row. */
void writeRowTable(const std::string &path, const HostData &d, const Labels &labels)
{
    sqlite3 *db = openDirect(path, 3);
    execDirect(db, "BEGIN;");
    std::vector<Kind> kinds = layout();
    // Three texts grow side by side so that names and parameters stay aligned. The label is
    // parameter 1 and column i is parameter i + 2, 41 in all. The id is left out of the insert, so
    // SQLite numbers the rows from 1, which checkRowTable expects.
    std::string create = "CREATE TABLE data ( id INTEGER PRIMARY KEY, label TEXT";
    std::string insert = "INSERT INTO data ( label";
    std::string marks = "?";
    for (size_t i = 0; i < kinds.size(); ++i) {
        const char *type = kinds[i] == Kind::Double || kinds[i] == Kind::Float ? " REAL"
                           : kinds[i] == Kind::Str || kinds[i] == Kind::Str4   ? " TEXT"
                                                                               : " INT";
        create += ", " + columnName(i) + type;
        insert += ", " + columnName(i);
        marks += ", ?";
    }
    create += " );";
    insert += " ) VALUES ( " + marks + " );";
    execDirect(db, create.c_str());
    execDirect(db, "CREATE TABLE meta ( name TEXT, value TEXT );");
    sqlite3_stmt *meta = prepareDirect(db, "INSERT INTO meta ( name, value ) VALUES ( ?, ? );");
    for (int k = 0; k < 5; ++k) {
        sqlite3_bind_text(meta, 1, metaNames[k], -1, SQLITE_STATIC);
        sqlite3_bind_text(meta, 2, metaValues[k], -1, SQLITE_STATIC);
        stepDirect(db, meta);
    }
    sqlite3_finalize(meta);
    sqlite3_stmt *s = prepareDirect(db, insert.c_str());
    for (int32_t r = 0; r < d.n; ++r) {
        size_t row = static_cast<size_t>(r);
        sqlite3_bind_text(s, 1, labels.pointers[row], -1, SQLITE_STATIC);
        for (size_t i = 0; i < kinds.size(); ++i) {
            int p = static_cast<int>(i) + 2;
            switch (kinds[i]) {
                case Kind::Bool:
                    // Bools are packed eight to a byte, lowest bit first: row 13 is bit 5 of byte
                    // 1.
                    sqlite3_bind_int(s, p, (d.bits[row / 8] >> (row % 8)) & 1);
                    break;
                case Kind::Int:
                    sqlite3_bind_int(s, p, d.ints[row]);
                    break;
                case Kind::Double:
                    sqlite3_bind_double(s, p, d.doubles[row]);
                    break;
                case Kind::Float:
                    // The float widens to double without loss, and SQLite stores REAL as a double,
                    // so checkRowTable can compare with == and needs no tolerance.
                    sqlite3_bind_double(s, p, d.floats[row]);
                    break;
                case Kind::Str:
                    sqlite3_bind_text(s, p, d.strings[static_cast<size_t>(d.strCodes[row])], -1, SQLITE_STATIC);
                    break;
                case Kind::Str4:
                    // Str4 codes take two bits each, four rows to a byte, lowest bits first: row 7
                    // is in byte 1, shifted right by 6. The mask 3 keeps the index within the four
                    // strings.
                    sqlite3_bind_text(s, p, d.str4Strings[(d.str4Codes[row / 4] >> (2 * (row % 4))) & 3], -1,
                                      SQLITE_STATIC);
                    break;
            }
        }
        stepDirect(db, s);
    }
    sqlite3_finalize(s);
    execDirect(db, "END;");
    closeDirect(db);
}

/* Reads every row of the row-per-record table back and compares each cell. */
void checkRowTable(const std::string &path, const HostData &d, const Labels &labels)
{
    sqlite3 *db = nullptr;
    // Opened read-only, so a missing file is an error here instead of being created empty.
    require(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK, "opening " + path);
    sqlite3_stmt *s = nullptr;
    // SELECT * gives the columns in the order of CREATE TABLE: id at 0, label at 1 and column i at
    // i + 2. The ORDER BY lets the counter r stand for the host's row index.
    if (sqlite3_prepare_v2(db, "SELECT * FROM data ORDER BY id;", -1, &s, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        throw Failure(path + ": no data table");
    }
    std::vector<Kind> kinds = layout();
    int32_t r = 0;
    bool ok = true;
    // ok is tested before the next step, so the scan stops at the first difference. r has been
    // raised by then: a mismatch in host row 4 is reported as row 5, which is that row's id.
    for (; ok && sqlite3_step(s) == SQLITE_ROW; ++r) {
        size_t row = static_cast<size_t>(r);
        auto text = [&](int c) { return reinterpret_cast<const char *>(sqlite3_column_text(s, c)); };
        // r < d.n is tested first, so a table with too many rows ends the scan before the host's
        // arrays are read past their end. Too few rows are caught by the count after the loop.
        ok = r < d.n && sqlite3_column_int64(s, 0) == r + 1 && strcmp(text(1), labels.pointers[row]) == 0;
        for (size_t i = 0; ok && i < kinds.size(); ++i) {
            int c = static_cast<int>(i) + 2;
            switch (kinds[i]) {
                case Kind::Bool:
                    ok = sqlite3_column_int(s, c) == ((d.bits[row / 8] >> (row % 8)) & 1);
                    break;
                case Kind::Int:
                    ok = sqlite3_column_int(s, c) == d.ints[row];
                    break;
                case Kind::Double:
                    ok = sqlite3_column_double(s, c) == d.doubles[row];
                    break;
                case Kind::Float:
                    ok = sqlite3_column_double(s, c) == d.floats[row];
                    break;
                case Kind::Str:
                    ok = strcmp(text(c), d.strings[static_cast<size_t>(d.strCodes[row])]) == 0;
                    break;
                case Kind::Str4:
                    ok = strcmp(text(c), d.str4Strings[(d.str4Codes[row / 4] >> (2 * (row % 4))) & 3]) == 0;
                    break;
            }
        }
    }
    // Statement and connection are released before the verdict, so the throw below leaks neither;
    // the statement goes first because sqlite3_close refuses while one is open.
    sqlite3_finalize(s);
    sqlite3_close(db);
    if (!ok || r != d.n) throw Failure(path + ": row " + std::to_string(r) + " read back differs");
}

/* The floor and the library's own settings at 10^6 rows. */
const DirectWay floorWay = {65536, 0};
// Dereferences context.v3, so call it just when v3Missing is empty. The 100 is the number of
// labels per statement.
DirectWay sameSettingsWay(const Context &context, int32_t n)
{
    return {libraryPageSize(context, *context.v3, n), 100};
}

} // namespace

// Gives other scenarios the internal writeLibrary, with labels and metadata and without phase
// timing.
void writeWholeDataset(const hostkit::Writer &writer, const std::string &path, const HostData &d, const Labels &labels)
{
    writeLibrary(writer, path, d, &labels);
}

// Builds the data itself, so that memory is part of the peak of each contender alike. The row
// count is fixed here and not taken from the parent, so it must match the n of the scenario that
// reports the result. Returns 0 on success and 1 on a Failure, an unknown name included; the file
// is removed either way.
int wholeDatasetChild(Context &context, const std::string &contender)
{
    const int32_t n = 1000000;
    HostData d = makeHostData(n, false);
    Labels labels = makeLabels(n);
    std::string path = temporaryPath(context, "memory-" + contender + ".db");
    try {
        if (contender == "whole-v3" || contender == "whole-v2") {
            writeLibrary(*(contender == "whole-v3" ? context.v3 : context.v2), path, d, &labels);
        } else if (contender == "whole-direct-4k") {
            writeDirectVersion3(path, d, labels, {4096, 100});
        } else if (contender == "whole-v3-durable-timed" || contender == "whole-hdf5-durable-timed" ||
                   contender == "whole-floor-durable-timed") {
            // One durable run of a pair, timed as a program of its own would
            // time it: against the harness's children, for the same pair.
            const bool hdf5 = contender == "whole-hdf5-durable-timed";
            // Stops HDF5 from printing its error stack; failures still arrive through the return
            // values, which the writers check.
            H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
            // Writes out dirty pages left by earlier work, so the timed fsync does not have to
            // compete with them. The host data is already built too, and the clock covers just the
            // write and its sync.
            sync();
            holdFreeMemory();
            const double start = now();
            if (contender == "whole-v3-durable-timed")
                writeLibrary(*context.v3, path, d, &labels);
            else if (hdf5)
                writeHdf5(path, d, labels);
            else
                writeDirectVersion3(path, d, labels, floorWay);
            // The directory is synced for the SQLite files and not for HDF5, the same choice as
            // the directory flags in runWholeDatasetScenario.
            makeDurable(path, !hdf5);
            // Standard output gets the bare seconds for a calling script to read; error text goes
            // to stderr.
            printf("%.6f\n", now() - start);
        } else {
            throw Failure("no contender " + contender);
        }
    } catch (const Failure &f) {
        fprintf(stderr, "memory child %s: %s\n", contender.c_str(), f.what());
        removeFile(path);
        return 1;
    }
    removeFile(path);
    return 0;
}

// For each version present, every contender writes its file once and the files are checked. Then
// the page-cache and durable runs are timed in alternation and turned into rows by index. A
// Failure at any step becomes a note and ends that version alone. The memory peaks follow at the
// end, whatever the versions gave.
void runWholeDatasetScenario(Context &context)
{
    /* the goal lines are version 3's at 1e6 rows, --quick included */
    const int32_t n = 1000000;
    // The data and labels are built once and captured by reference in the lambdas below, so they
    // have to outlive both versions' runs.
    HostData d = makeHostData(n, false);
    Labels labels = makeLabels(n);
    std::string libPath = temporaryPath(context, "whole-lib.strov");
    std::string hdfPath = temporaryPath(context, "whole.h5");
    std::string tablePath = temporaryPath(context, "whole-table.db");
    std::string floorPath = temporaryPath(context, "whole-floor.db");
    std::string samePath = temporaryPath(context, "whole-same.db");
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    for (int version : {3, 2}) {
        if (!(version == 3 ? context.v3Missing : context.v2Missing).empty()) continue;
        const hostkit::Writer &writer = *(version == 3 ? context.v3 : context.v2);
        auto library = [&] { writeLibrary(writer, libPath, d, &labels); };
        /* page cache, then the same durable: the file (and for SQLite its
           directory) fsync'd before the clock stops */
        struct Entry {
            std::function<void()> write;
            std::string path;
            bool directory;
        };
        // The order matters, because the rows below pick timings by position: 0 library, 1 HDF5, 2
        // row table, and for version 3 also 3 floor and 4 same settings.
        std::vector<Entry> entries = {{library, libPath, true},
                                      {[&] { writeHdf5(hdfPath, d, labels); }, hdfPath, false},
                                      {[&] { writeRowTable(tablePath, d, labels); }, tablePath, true}};
        // The page size 0 is filled in inside the try, before the first write. The lambda for
        // samePath captures this variable by reference and so sees the later value; a capture by
        // copy would keep the 0.
        DirectWay same = {0, 100};
        if (version == 3) {
            entries.push_back({[&] { writeDirectVersion3(floorPath, d, labels, floorWay); }, floorPath, true});
            entries.push_back({[&] { writeDirectVersion3(samePath, d, labels, same); }, samePath, true});
        }
        std::vector<Contender> contenders;
        // Appends the whole list twice, first for the page cache and then durable, so with k
        // entries the durable run of entry i is at k + i. Version 3 has k = 5, durable runs at 5
        // to 9 and the repeat at 10; version 2 has k = 3, durable runs at 3 to 5 and the repeat at
        // 6.
        for (int durable = 0; durable < 2; ++durable)
            for (const Entry &e : entries) {
                Contender c;
                // Entry and flag are captured by value, since durable changes with the loop. The
                // copied entry's own writer still refers to the data, labels and paths outside.
                c.timed = [e, durable] {
                    e.write();
                    if (durable != 0) makeDurable(e.path, e.directory);
                };
                // Removal is kept out of the timed part, so deleting a large file does not count
                // as writing it.
                c.teardown = [e] { removeFile(e.path); };
                contenders.push_back(c);
            }
        /* the library's durable run once more: its pairs with the first show
           the noise of the run */
        const size_t again = contenders.size();
        // The index entries.size() is the first durable contender, the library's own.
        contenders.push_back(contenders[entries.size()]);
        try {
            if (version == 3) same = sameSettingsWay(context, n);
            /* every output read back once, before the timing */
            for (const Entry &e : entries) e.write();
            // A difference found by these checks throws before any timing, so no row is reported
            // for a contender whose file is wrong.
            checkHdf5(hdfPath, d, labels);
            checkRowTable(tablePath, d, labels);
            checkDatasetFile(libPath, d, labels);
            if (version == 3) {
                for (const std::string &direct : {floorPath, samePath}) {
                    checkDatasetFile(direct, d, labels);
                    // An empty string means no difference was found. This is what justifies
                    // calling the direct programs the same content in the rows below.
                    std::string difference = compareSqliteFiles(libPath, direct);
                    if (!difference.empty())
                        throw Failure("the library's file and " + direct + " differ: " + difference);
                }
            }
            // The checked files are deleted so that the first timed run of each contender creates
            // its file just as the later ones do.
            for (const Entry &e : entries) removeFile(e.path);
            std::vector<Timing> m = alternate(contenders, context.repetitions);
            notePhases(context, writer, libPath, d, labels);
            size_t k = entries.size();
            std::string scenario = "v" + std::to_string(version) + " whole dataset, 40 columns";
            std::string name = "dataset_v" + std::to_string(version) + "_" + shortCount(n);
            // Turns two entries of m into a row, library first. A limit of 0 marks a row that is
            // reported without a goal and counts as met.
            auto line = [&](size_t lib, size_t base, const std::string &suffix, const std::string &baseline,
                            const std::string &goal, double limit, const std::string &ratioName) {
                Row row;
                row.scenario = scenario + suffix;
                row.baseline = baseline;
                row.n = n;
                row.libraryTime = m[lib];
                row.baselineTime = m[base];
                // Has to come before met is set, because it supplies row.ratio. A ratio is library
                // over baseline, so 0.10 means the library took a tenth of the time.
                pairedRatio(row, m[lib], m[base]);
                row.goal = goal;
                row.met = limit <= 0 || row.ratio <= limit;
                row.ratioName = ratioName;
                context.rows.push_back(row);
            };
            const std::string hdf5 = "HDF5, one dataset per column";
            const std::string table = "SQLite, one table, a row per data row, the strings themselves in it";
            line(0, 1, "", hdf5, "<= 2", 2, name + "_vs_hdf5");
            line(0, 2, "", table, "< 0.10 (10x faster)", 0.10, name + "_vs_row_table");
            // Both sides are the library's durable run, so the distance of this ratio from 1 shows
            // how much of the other durable ratios may be noise.
            line(k, again, ", durable", "the same, run again (A/A: the noise of this run)", "report", 0,
                 name + "_durable_a_vs_a");
            if (version == 3) {
                line(k, k + 1, ", durable", hdf5 + ", durable", "<= 1.5", 1.5, "v3_whole_vs_hdf5_durable");
                line(k, k + 3, ", durable",
                     "floor: SQLite direct, same content, 64 KiB pages, labels in one statement, durable", "<= 1.10",
                     1.10, "v3_whole_vs_floor");
                line(k, k + 4, ", durable",
                     "SQLite direct, same content, the library's settings (" + std::to_string(same.pageSize / 1024) +
                         " KiB pages), labels 100 per statement, durable",
                     "report", 0, "v3_whole_vs_same_settings");
                line(k, k + 2, ", durable", table + ", durable", "<= 0.20", 0.20, "v3_whole_vs_rowtable_durable");
                line(0, 3, "", "floor, page cache", "report", 0, name + "_vs_floor");
            } else {
                line(k, k + 1, ", durable", hdf5 + ", durable", "<= 2.0", 2.0, "v2_whole_vs_hdf5_durable");
                line(k, k + 2, ", durable", table + ", durable", "report", 0, name + "_vs_row_table_durable");
            }
        } catch (const Failure &f) {
            context.notes.push_back("v" + std::to_string(version) + " whole dataset: " + f.what());
        }
    }
    runWholeDatasetPeaks(context, n);
}

// Every ratio is taken against one measurement of the 4 KiB direct program, so that child runs
// first, and without it there is nothing to report. A failed library child costs just its own row.
void runWholeDatasetPeaks(Context &context, int32_t n)
{
    /* each whole dataset in a child of its own, against the direct program
       with the settings the libraries had before their pages grew: 4 KiB
       pages, labels 100 per statement */
    long before = childPeak(context, "whole-direct-4k", n);
    if (before < 0) {
        context.notes.push_back("whole dataset peaks: the 4 KiB child failed");
        return;
    }
    struct Entry {
        int version;
        const std::string &missing;
    };
    const Entry entries[] = {{3, context.v3Missing}, {2, context.v2Missing}};
    for (const Entry &e : entries) {
        if (!e.missing.empty()) continue;
        // Must spell a name that wholeDatasetChild knows, here whole-v3 or whole-v2.
        std::string contender = "whole-v" + std::to_string(e.version);
        long peak = childPeak(context, contender, n);
        if (peak < 0) {
            context.notes.push_back("whole dataset peaks: the " + contender + " child failed");
            continue;
        }
        char text[128];
        // childPeak gives KiB, so dividing by 1024 gives MiB. The ratio below uses the unrounded
        // KiB values, not these printed figures.
        snprintf(text, sizeof text, "%.0f MiB peak, the 4 KiB program %.0f MiB", peak / 1024.0, before / 1024.0);
        Row row;
        row.scenario = "v" + std::to_string(e.version) + " whole dataset peak memory";
        row.baseline = "SQLite direct, same content, 4 KiB pages, labels 100 per statement";
        row.n = n;
        row.ratio = static_cast<double>(peak) / static_cast<double>(before);
        row.memory = text;
        row.goal = e.version == 3 ? "<= 1.10" : "report";
        // Version 2 has no limit and counts as met; version 3 may use up to 10 percent more than
        // the 4 KiB program.
        row.met = e.version != 3 || row.ratio <= 1.10;
        row.ratioName = "v" + std::to_string(e.version) + "_whole_peak_vs_4k_pages";
        context.rows.push_back(row);
    }
}

void runColumnScaleScenario(Context &context)
{
    /* the 40 columns alone (start, columns, end) in the page cache, at 1e6
       and 1e7 rows, --quick included: the goal is the cost per row */
    if (!context.v3Missing.empty()) return;
    const int32_t sizes[2] = {1000000, 10000000};
    // Declared outside the try because the row is built after it, when the host data has already
    // been released.
    std::vector<Timing> timings;
    std::string path = temporaryPath(context, "scale-lib.strov");
    try {
        // Both sizes are held in memory together because the runs alternate between them. The
        // contenders keep pointers into this array, so it must live until alternate returns.
        HostData data[2] = {makeHostData(sizes[0], false), makeHostData(sizes[1], false)};
        std::vector<Contender> contenders(2);
        for (int s = 0; s < 2; ++s) {
            // Each size is written and checked once before the timing. Both use the same path, so
            // the file is removed before the other size writes its own.
            writeLibrary(*context.v3, path, data[s], nullptr);
            checkColumns(path, data[s]);
            removeFile(path);
            // A pointer for this size, captured by value: s has moved on by the time the lambda
            // runs.
            const HostData *d = &data[s];
            contenders[static_cast<size_t>(s)].timed = [&context, &path, d] {
                writeLibrary(*context.v3, path, *d, nullptr);
            };
            contenders[static_cast<size_t>(s)].teardown = [&path] { removeFile(path); };
        }
        timings = alternate(contenders, context.repetitions);
    } catch (const Failure &f) {
        context.notes.push_back(std::string("v3 columns at 1e6 and 1e7: ") + f.what());
        return;
    }
    Row row;
    row.scenario = "v3 40 columns + end, per row";
    row.baseline = "the same at 1e6 rows";
    row.n = sizes[1];
    row.libraryTime = timings[1];
    row.baselineTime = timings[0];
    // Per row: each pair's ratio scaled by the sizes.
    pairedRatio(row, timings[1], timings[0]);
    // The cast avoids an integer division, which would give 0 instead of 0.1. If the large run
    // takes 11 times as long as the small one, the cost per row is 11 * 0.1 = 1.1 times as high,
    // within the goal of 1.15.
    const double scale = static_cast<double>(sizes[0]) / sizes[1];
    row.ratio *= scale;
    // The bounds are scaled with the ratio, or it would fall outside its own range. The goal is
    // tested after this, on the value per row.
    row.ratioLow *= scale;
    row.ratioHigh *= scale;
    row.goal = "<= 1.15";
    row.met = row.ratio <= 1.15;
    row.ratioName = "v3_columns_1e7_vs_1e6";
    context.rows.push_back(row);
}
