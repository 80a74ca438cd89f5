/*
 * Turns a CSV file into a dataset file through the library of one format version, working in a
 * temporary file that is renamed to the output only once complete. runImport loads the library,
 * reads the CSV into a table and passes both to importTable, which stores the row labels, then the
 * data columns in order, ends the run, reads the file back, syncs it and renames it. Worker
 * threads convert the columns meanwhile. Writer holds the open run and PendingOutput the file to
 * delete on failure, which the signal handler finds through two global buffers.
 */
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "tools/strov/column_kinds.h"
#include "tools/strov/commands.h"
#include "tools/strov/csv_table.h"
#include "tools/strov/library_api.h"
#include "tools/strov/progress.h"

namespace strovtool {

namespace {

// The half-written file, removed on every way out including a signal.
char pendingFile[4096];
// createPending refuses names of 4096 characters or more, so the longest has 4095; with the 8
// characters of "-journal" and the NUL that takes 4104 of these 4112 bytes, and the name is not
// cut.
char pendingJournal[4096 + 16];

// Makes only calls that POSIX allows inside a signal handler, which is why the names sit in plain
// arrays and not in std::string. With the default action restored, raising the signal again ends
// the process by that signal, so a parent process sees the interruption and not an ordinary exit.
extern "C" void removePendingAndDie(int signalNumber)
{
    if (pendingFile[0]) {
        unlink(pendingFile);
        unlink(pendingJournal);
    }
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

// Owns the temporary file from the moment path is set until kept is set after the rename. Any
// other return from importTable, or an exception passing through it, deletes the file and its
// SQLite journal.
struct PendingOutput {
    std::string path;
    bool kept = false;
    ~PendingOutput()
    {
        if (!kept && !path.empty()) {
            unlink(path.c_str());
            unlink((path + "-journal").c_str());
        }
        // Cleared after the unlinks, so that a signal arriving between them still finds the names.
        pendingFile[0] = '\0';
    }
};

// Puts the temporary file in the output's own directory, because rename cannot cross file systems.
// "out/a.db" gives the pattern "out/.a.db.strov-XXXXXX", "a.db" gives "./.a.db.strov-XXXXXX", and
// "/a.db", whose directory part is empty, gives "/.a.db.strov-XXXXXX".
bool createPending(const std::string &output, PendingOutput &pending, std::string &error)
{
    size_t slash = output.rfind('/');
    std::string directory = slash == std::string::npos ? "." : output.substr(0, slash);
    std::string base = slash == std::string::npos ? output : output.substr(slash + 1);
    std::string pattern = (directory.empty() ? std::string() : directory) + "/." + base + ".strov-XXXXXX";
    if (pattern.size() >= sizeof pendingFile) {
        error = output + ": path too long";
        return false;
    }
    // mkstemp replaces the X characters in place, so it needs a writable, NUL-terminated copy of
    // the pattern.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) {
        error = "cannot create a file beside " + output + ": " + std::strerror(errno);
        return false;
    }
    // Only the name is needed from here on: the library opens the file by its path.
    close(fd);
    pending.path = name.data();
    // Both names are filled in before the handlers are installed, since the handler reads them.
    std::snprintf(pendingFile, sizeof pendingFile, "%s", pending.path.c_str());
    std::snprintf(pendingJournal, sizeof pendingJournal, "%s-journal", pending.path.c_str());
    std::signal(SIGINT, removePendingAndDie);
    std::signal(SIGTERM, removePendingAndDie);
    std::signal(SIGHUP, removePendingAndDie);
    return true;
}

// Has C linkage because the library calls it through a function pointer. startWriter hands it to
// versions 3 and 2; the version-1 call takes no such callback.
extern "C" void printLibraryMessage(const char *message)
{
    std::fprintf(stderr, "strov: %s\n", message);
}

// runImport resolves only the function table that belongs to version and leaves the other two
// zeroed, so each call into the library must branch on version first. A null dataset means that no
// run is open.
struct Writer {
    int version = 3;
    Version3Api v3{};
    Version2Api v2{};
    Version1Api v1{};
    void *dataset = nullptr;
};

bool startWriter(Writer &writer, const std::string &path, const std::string &name, int32_t rows)
{
    switch (writer.version) {
    case 3: writer.dataset = writer.v3.startDataset(path.c_str(), name.c_str(), rows, printLibraryMessage); break;
    case 2: writer.dataset = writer.v2.startDataset(path.c_str(), name.c_str(), rows, printLibraryMessage); break;
    default: writer.dataset = writer.v1.startDataset(path.c_str(), name.c_str(), rows); break;
    }
    return writer.dataset != nullptr;
}

// Bool and Str4 columns travel in bytes, Int columns and String codes in ints, and the two string
// kinds also pass their string table and its length. The values must have been prepared for this
// same version: importTable asks for the byte-per-boolean form only when version is 1.
bool addColumn(Writer &writer, const char *name, const ColumnValues &values)
{
    void *dataset = writer.dataset;
    const int32_t count = static_cast<int32_t>(values.strings.size());
    const char *const *strings = values.strings.data();
    switch (values.kind) {
    case Kind::Bool:
        if (writer.version == 3)
            return writer.v3.addBoolColumn(dataset, name, values.bytes.data(), 0);
        if (writer.version == 2)
            return writer.v2.addBoolColumn(dataset, name, values.bytes.data(), 0, nullptr);
        return writer.v1.addBoolColumn(dataset, name, values.bytes.data(), nullptr);
    case Kind::Int:
        if (writer.version == 3)
            return writer.v3.addIntColumn(dataset, name, values.ints.data(), 0);
        if (writer.version == 2)
            return writer.v2.addIntColumn(dataset, name, values.ints.data(), 0, nullptr);
        return writer.v1.addIntColumn(dataset, name, values.ints.data(), nullptr);
    case Kind::Double:
        if (writer.version == 3)
            return writer.v3.addDoubleColumn(dataset, name, values.doubles.data(), 0);
        if (writer.version == 2)
            return writer.v2.addDoubleColumn(dataset, name, values.doubles.data(), 0, nullptr);
        return writer.v1.addDoubleColumn(dataset, name, values.doubles.data(), nullptr);
    case Kind::String:
        if (writer.version == 3)
            return writer.v3.addStrColumn(dataset, name, values.ints.data(), strings, count, 0);
        if (writer.version == 2)
            return writer.v2.addStrColumn(dataset, name, values.ints.data(), strings, count, 0, nullptr);
        return writer.v1.addStrColumn(dataset, name, values.ints.data(), strings, count, 0, nullptr);
    case Kind::Str4:
        if (writer.version == 3)
            return writer.v3.addStr4Column(dataset, name, values.bytes.data(), strings, count, 0);
        if (writer.version == 2)
            return writer.v2.addStr4Column(dataset, name, values.bytes.data(), strings, count, 0, nullptr);
        return writer.v1.addStr4Column(dataset, name, values.bytes.data(), strings, count, 0, nullptr);
    }
    return false;
}

bool addLabels(Writer &writer, const char *header, const char *const *labels)
{
    if (writer.version == 3)
        return writer.v3.addRowLabels(writer.dataset, header, labels, showLabelWritten);
    if (writer.version == 2)
        return writer.v2.addRowLabels(writer.dataset, header, labels);
    return writer.v1.addRowLabels(writer.dataset, header, labels);
}

void endWriter(Writer &writer, bool vacuum)
{
    if (writer.version == 3)
        writer.v3.endDataset(writer.dataset, vacuum ? 1 : 0);
    else if (writer.version == 2)
        writer.v2.endDataset(writer.dataset, 1, vacuum ? 1 : 0);
    else
        writer.v1.endDataset(writer.dataset);
    // The handle is dropped here so that a later abandonWriter does not touch a run that has
    // ended.
    writer.dataset = nullptr;
}

/* Gives up the run: version 3 discards it; the older libraries can only
   commit, and the caller then deletes the file. */
void abandonWriter(Writer &writer)
{
    // Reached with no open run when memory runs out before startWriter or after endWriter.
    if (!writer.dataset)
        return;
    if (writer.version == 3) {
        writer.v3.rollback(writer.dataset);
        writer.dataset = nullptr;
    } else {
        endWriter(writer, false);
    }
}

/* Prepares the data columns on worker threads; take(k) waits for column k.
   The destructor stops the workers and waits for them, on every path. */
class ColumnPreparation {
public:
    // Keeps references to table and indexes, so both must outlive this object. Slot k belongs to
    // indexes[k], not to column k of the table.
    ColumnPreparation(const CsvTable &table, const std::vector<size_t> &indexes, size_t rows, bool bytePerBoolean)
        : table_(table), indexes_(indexes), rows_(rows), bytePerBoolean_(bytePerBoolean), slots_(indexes.size())
    {
        // hardware_concurrency may return 0, and there may be no data columns; either way one
        // thread is started. With 8 processors and 3 columns there are 3 threads.
        size_t threads = std::max<size_t>(1, std::min<size_t>(std::thread::hardware_concurrency(), indexes.size()));
        for (size_t i = 0; i < threads; ++i)
            workers_.emplace_back([this] { work(); });
    }

    ~ColumnPreparation()
    {
        // Moves the counter past the last column, so that each worker returns when it next asks
        // for work. A column already being converted is finished first, and the joins wait for it.
        next_ = indexes_.size();
        for (std::thread &worker : workers_)
            worker.join();
    }

    ColumnPreparation(const ColumnPreparation &) = delete;
    ColumnPreparation &operator=(const ColumnPreparation &) = delete;

    // Moves the values out of the slot, so each column can be taken once. False means that the
    // worker ran out of memory on it.
    bool take(size_t k, ColumnValues &values)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [&] { return slots_[k].done; });
        values = std::move(slots_[k].values);
        return !slots_[k].failed;
    }

private:
    struct Slot {
        ColumnValues values;
        bool done = false;
        bool failed = false;
    };

    void work()
    {
        for (;;) {
            // The atomic increment gives each column to exactly one worker. Workers do not wait
            // for take, so finished columns stay in their slots until the main thread reaches
            // them.
            size_t k = next_++;
            if (k >= indexes_.size())
                return;
            ColumnValues values;
            bool failed = false;
            // An exception leaving a thread function would end the whole process, so running out
            // of memory is carried to take in the slot's failed flag.
            try {
                prepareColumn(table_.columns[indexes_[k]], rows_, bytePerBoolean_, values);
            } catch (const std::bad_alloc &) {
                failed = true;
            }
            {
                // The lock covers only the hand-over; the conversion above runs without it, so the
                // workers do not hold each other up.
                std::lock_guard<std::mutex> lock(mutex_);
                slots_[k].values = std::move(values);
                slots_[k].done = true;
                slots_[k].failed = failed;
            }
            ready_.notify_all();
        }
    }

    const CsvTable &table_;
    const std::vector<size_t> &indexes_;
    size_t rows_;
    bool bytePerBoolean_;
    std::vector<Slot> slots_;
    std::atomic<size_t> next_{0};
    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<std::thread> workers_;
};

// Clears ok on failure and never sets it, so one flag can collect the outcome of several queries.
// Finalizing a null statement, as after a failed prepare, does nothing.
long long queryNumber(sqlite3 *db, const char *sql, bool &ok)
{
    sqlite3_stmt *statement = nullptr;
    long long value = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
        value = sqlite3_column_int64(statement, 0);
    else
        ok = false;
    sqlite3_finalize(statement);
    return value;
}

/* endDataset reports nothing when its commit fails, so the tool reads back
   what a reader needs before the file gets its final name. */
bool checkCommitted(const std::string &path, int version, size_t columns, size_t rows, std::string &error)
{
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    bool ok = rc == SQLITE_OK;
    long long columnCount = ok ? queryNumber(db, "SELECT COUNT(*) FROM col_data;", ok) : -1;
    long long rowCount = ok ? queryNumber(db, "SELECT COUNT(label) FROM row_data;", ok) : -1;
    // Version 1 has no digest query here, so it starts with the count that the final test expects.
    long long digests = 2;
    if (ok && version == 3)
        digests = queryNumber(db, "SELECT COUNT(*) FROM meta_data WHERE table_name IN ('col_data', 'row_data') AND "
                                  "name = 'field_MD5';", ok);
    else if (ok && version == 2)
        digests = queryNumber(db, "SELECT COUNT(*) FROM meta_data WHERE type = 1 AND name IN ('ColNameMD5', "
                                  "'RowLabelMD5');", ok);
    // Fetched before the close, because the message belongs to the connection. It stays empty when
    // the queries worked and only the counts are wrong.
    std::string reason = ok ? "" : (db ? sqlite3_errmsg(db) : "out of memory");
    sqlite3_close(db);
    if (ok && columnCount == static_cast<long long>(columns) && rowCount == static_cast<long long>(rows) &&
        digests == 2)
        return true;
    error = "the dataset was not stored completely" + (reason.empty() ? std::string() : ": " + reason);
    return false;
}

// Called before the rename, so that the output's name is not given to contents that have yet to
// reach the disk.
bool syncFile(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

// "data/prices.csv" gives "prices" and "a.tar.gz" gives "a.tar"; a name whose only dot comes
// first, such as ".csv", is kept whole.
std::string defaultName(const std::string &input)
{
    size_t slash = input.rfind('/');
    std::string base = slash == std::string::npos ? input : input.substr(slash + 1);
    size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0)
        base.resize(dot);
    return base;
}

// Returns the exit status, so callers can report and return in one statement. It also runs before
// startProgress, so endProgress must accept a display that was not started.
int fail(const std::string &message)
{
    endProgress();
    std::fprintf(stderr, "strov: %s\n", message.c_str());
    return 1;
}

// The order of the locals matters: preparation is destroyed before dataIndexes, which it refers
// to, and before pending. On a failed step the writer is abandoned explicitly before the return,
// so the library has let go of the file when pending deletes it.
int importTable(const ImportOptions &options, Writer &writer, CsvTable &table)
{
    // The number of columns stands for "no label column". With columns id, price, id and --labels
    // id, the first match sets 0 and the third column then finds an index other than 3, which is
    // the error.
    size_t labelIndex = table.columns.size();
    if (!options.labelColumn.empty()) {
        for (size_t i = 0; i < table.columns.size(); ++i) {
            if (table.columns[i].name != options.labelColumn)
                continue;
            if (labelIndex != table.columns.size())
                return fail("--labels " + options.labelColumn + ": more than one column has this name");
            labelIndex = i;
        }
        if (labelIndex == table.columns.size())
            return fail("--labels " + options.labelColumn + ": " + options.input + " has no such column");
    }
    const size_t rows = table.rowCount;

    std::vector<const char *> labels(rows);
    std::vector<char> numbers;
    std::string header = "row";
    if (labelIndex < table.columns.size()) {
        header = table.columns[labelIndex].name;
        for (size_t row = 0; row < rows; ++row)
            labels[row] = cellText(table.columns[labelIndex], row);
    } else {
        // Offsets are kept first and turned into pointers in a second pass, because numbers may
        // move while it grows. Labels "1" to "9" take 2 bytes each, so "10" starts at offset 18.
        std::vector<size_t> starts(rows);
        for (size_t row = 0; row < rows; ++row) {
            starts[row] = numbers.size();
            std::string number = std::to_string(row + 1);
            numbers.insert(numbers.end(), number.begin(), number.end());
            numbers.push_back('\0');
        }
        for (size_t row = 0; row < rows; ++row)
            labels[row] = numbers.data() + starts[row];
    }

    PendingOutput pending;
    std::string error;
    if (!createPending(options.output, pending, error))
        return fail(error);
    std::string name = options.name.empty() ? defaultName(options.input) : options.name;
    if (!startWriter(writer, pending.path, name, static_cast<int32_t>(rows)))
        return fail("the library could not start " + options.output);

    // With three columns and the second as labels this holds 0 and 2, so data column k = 1 is
    // column 2 of the table.
    std::vector<size_t> dataIndexes;
    for (size_t i = 0; i < table.columns.size(); ++i)
        if (i != labelIndex)
            dataIndexes.push_back(i);
    const size_t dataColumns = dataIndexes.size();

    // Columns are inferred and converted on worker threads while this thread
    // hands the labels and then each column, in order, to the library (the
    // library is only ever called from this thread).
    ColumnPreparation preparation(table, dataIndexes, rows, writer.version == 1);

    setLabelTotal(rows);
    if (!addLabels(writer, header.c_str(), labels.data())) {
        abandonWriter(writer);
        return fail("the row labels were not stored; " + options.output + " was not written");
    }
    // take blocks until column k is ready, so columns reach the library in CSV order whichever
    // worker finishes first.
    for (size_t k = 0; k < dataColumns; ++k) {
        ColumnValues values;
        if (!preparation.take(k, values)) {
            abandonWriter(writer);
            return fail("out of memory; " + options.output + " was not written");
        }
        CsvColumn &column = table.columns[dataIndexes[k]];
        if (!addColumn(writer, column.name.c_str(), values)) {
            abandonWriter(writer);
            return fail("column \"" + column.name + "\" (" + kindName(values.kind) + ") was not stored; " +
                        options.output + " was not written");
        }
        showColumnsWritten(k + 1, dataColumns);
        // The string table points into the cells: they go only now.
        values = ColumnValues();
        // Swapping with an empty vector gives the memory back, which clear would not do, so the
        // CSV text shrinks as columns are stored.
        std::vector<char>().swap(column.text);
        std::vector<uint32_t>().swap(column.starts);
    }
    endWriter(writer, options.vacuum);
    endProgress();
    // Until the rename below succeeds, every failure returns with kept still false, so the
    // temporary file is deleted and whatever already stood at the output path is left alone.
    if (!checkCommitted(pending.path, writer.version, dataColumns, rows, error))
        return fail(error + "; " + options.output + " was not written");
    if (!syncFile(pending.path))
        return fail("cannot write " + options.output + ": " + std::strerror(errno));
    if (std::rename(pending.path.c_str(), options.output.c_str()) != 0)
        return fail("cannot write " + options.output + ": " + std::strerror(errno));
    pending.kept = true;
    return 0;
}

}  // namespace

int runImport(const ImportOptions &options)
{
    if (options.vacuum && options.format == 1)
        return fail("--vacuum: the version-1 library does not compact files");
    // Declared outside the try block, so that the handler for std::bad_alloc can still reach a run
    // that importTable had opened.
    Writer writer;
    writer.version = options.format;
    LoadedLibrary library;
    std::string error;
    if (!loadLibrary(options.format, options.library, library, error))
        return fail(error);
    bool resolved = options.format == 3   ? resolveVersion3(library, writer.v3, error)
                    : options.format == 2 ? resolveVersion2(library, writer.v2, error)
                                          : resolveVersion1(library, writer.v1, error);
    if (!resolved)
        return fail(error);

    startProgress();
    CsvTable table;
    try {
        if (!readCsv(options.input, table, showRowsRead, error))
            return fail(error);
        showRowsRead(table.rowCount);
        return importTable(options, writer, table);
    } catch (const std::bad_alloc &) {
        abandonWriter(writer);
        return fail("out of memory; " + options.output + " was not written");
    }
}

}  // namespace strovtool
