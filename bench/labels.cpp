/* Row labels through each version against SQLite directly (one statement
   prepared per call, bound per row), and the version-1 start, which inserts
   its N row ids one statement per row. */

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "bench/direct_sqlite.h"
#include "bench/scenarios.h"

namespace {

// Appends one result row. pairedRatio has to run before met is set, as met compares the ratio it
// fills in: 1.08 against a limit of 1.10 is met, 1.15 is not. A limit of 0 marks a row that is
// only reported, and such a row counts as met.
void addRow(Context &context, const std::string &scenario, const std::string &baseline, int32_t n,
            const Timing &library, const Timing &base, double bytes, const std::string &goal, double limit,
            const std::string &ratioName)
{
    Row row;
    row.scenario = scenario;
    row.baseline = baseline;
    row.n = n;
    row.libraryTime = library;
    row.baselineTime = base;
    pairedRatio(row, library, base);
    row.bytes = bytes;
    row.goal = goal;
    row.met = limit <= 0 || row.ratio <= limit;
    row.ratioName = ratioName;
    context.rows.push_back(row);
}

/* The direct file a version's labels go into, at the library's page size:
   its tables, version 3's start entries, and for version 1 its pre-filled
   row ids. */
sqlite3 *openLabelFile(const std::string &path, int version, int32_t n, int pageSize)
{
    sqlite3 *db = openDirect(path, version, pageSize);
    // The transaction is still open on return. insertLabelsDirect ends it and closes the
    // connection, so each file opened here needs exactly one such call.
    execDirect(db, "BEGIN;");
    execDirect(db, colDataSchema(version));
    execDirect(db, rowDataSchema(version));
    if (version == 1) {
        sqlite3_stmt *row = prepareDirect(db, "INSERT INTO row_data (id) VALUES ( ? );");
        // Ids run from 1 to n without gaps; the version 1 UPDATE in insertLabelsDirect finds its
        // rows by them.
        for (int32_t id = 1; id <= n; ++id) {
            sqlite3_bind_int(row, 1, id);
            stepDirect(db, row);
        }
        sqlite3_finalize(row);
    }
    execDirect(db, metaDataSchema(version));
    if (version == 3) writeStartEntriesVersion3(db, "bench");
    return db;
}

/* The library's work done directly, one bound statement per label: for
   version 3 its entries, and for versions 3 and 2 the label digest and the
   two digest entries of the end. */
void insertLabelsDirect(sqlite3 *db, int version, const Labels &labels, int32_t n)
{
    unsigned char names[16], digest[16];
    md5Of("", 0, names);
    if (version == 3) {
        insertLabelsVersion3(db, "label", labels.pointers.data(), n, 1, digest);
    } else {
        execDirect(db, "ALTER TABLE row_data ADD COLUMN label TEXT;");
        // Version 1 already has its rows, so labels are updated into them by id; for version 2 the
        // insert itself creates the row.
        const char *sql =
            version == 1 ? "UPDATE row_data SET label = ? WHERE id = ?;" : "INSERT INTO row_data (label) VALUES ( ? );";
        sqlite3_stmt *s = prepareDirect(db, sql);
        std::vector<char> all;
        for (int32_t i = 0; i < n; ++i) {
            const char *label = labels.pointers[static_cast<size_t>(i)];
            // SQLITE_STATIC makes SQLite use the label's bytes in place without copying them, so
            // the Labels block must outlive the statement. The length -1 means up to the
            // terminator.
            sqlite3_bind_text(s, 1, label, -1, SQLITE_STATIC);
            if (version == 1) sqlite3_bind_int(s, 2, i + 1);
            stepDirect(db, s);
            // The digest covers the labels joined without terminators, so "ab" and "c" are hashed
            // as "abc". Version 1 collects nothing here, and its digest is not stored.
            if (version == 2) all.insert(all.end(), label, label + strlen(label));
        }
        sqlite3_finalize(s);
        md5Of(all.data(), all.size(), digest);
    }
    if (version != 1) storeDigestEntries(db, version, names, digest);
    // The commit and the close belong to the timed part, just as endDataset does on the library's
    // side.
    execDirect(db, "END;");
    closeDirect(db);
}

/* The host's progress callback: counts the labels it is told of. */
int32_t progressCalls = 0;
// Ignores its argument and counts in a global, as the signature has no room for a pointer to the
// caller's state.
int32_t countProgress(int32_t)
{
    ++progressCalls;
    return 1;
}

// Builds the contenders, runs each once in this process to check the files they write, and only
// then times them through alternate. The lambdas capture this frame's locals by reference, so they
// must not outlive the call. In a timed run the child works on its own copies of those locals, so
// the dataset and connection it opens never reach the parent.
void runLabels(Context &context, int version, const Labels &labels, int32_t n, int repetitions)
{
    std::string libPath = temporaryPath(context, "labels-lib.strov");
    std::string directPath = temporaryPath(context, "labels-direct.db");
    void *ds = nullptr;
    sqlite3 *db = nullptr;
    const char *const *texts = labels.pointers.data();
    std::vector<Contender> contenders(2);
    // The writer is dereferenced unchecked, so the caller has to skip versions that could not be
    // loaded.
    const hostkit::Writer &v = *(version == 3 ? context.v3 : version == 2 ? context.v2 : context.v1);
    const int pageSize = libraryPageSize(context, v, n);
    contenders[0].setup = [&] {
        ds = v.startDataset(libPath.c_str(), "bench", n, benchErrorCallback);
        require(ds != nullptr, "startDataset");
    };
    contenders[0].timed = [&] {
        require(v.addRowLabels(ds, "label", texts, nullptr) == 1, "addRowLabels");
        v.endDataset(ds, false);
        ds = nullptr;
    };
    contenders[0].teardown = [&] { removeFile(libPath); };
    contenders[1].setup = [&] { db = openLabelFile(directPath, version, n, pageSize); };
    contenders[1].timed = [&] { insertLabelsDirect(db, version, labels, n); };
    contenders[1].teardown = [&] { removeFile(directPath); };
    /* version 3 with a progress callback: one statement per label */
    if (version == 3) {
        // The copy shares setup, teardown and the library's file path with the first contender;
        // only the timed part is replaced.
        contenders.push_back(contenders[0]);
        contenders[2].timed = [&] {
            // The check run below leaves the count at n in the parent, and every child inherits
            // it. Without this reset a timed run would end at 2n and fail the comparison.
            progressCalls = 0;
            require(v.addRowLabels(ds, "label", texts, countProgress) == 1, "addRowLabels with progress");
            require(progressCalls == n, "a progress call per label");
            v.endDataset(ds, false);
            ds = nullptr;
        };
    }
    /* one untimed run of each first: the labels are read back, and version
       3's two files compared table by table */
    contenders[0].setup();
    // This is a call in the parent, not through alternate, so the file stays on disk for the
    // checks that follow. A Failure here ends the version before anything is timed.
    contenders[0].timed();
    requireLabels(libPath, labels.pointers);
    contenders[1].setup();
    contenders[1].timed();
    requireLabels(directPath, labels.pointers);
    if (version == 3) {
        std::string difference = compareSqliteFiles(libPath, directPath);
        if (!difference.empty()) throw Failure("the library's file and the direct one differ: " + difference);
        // The progress run writes to the same path, so the first file has to go before it starts.
        // The direct file stays, as it is compared a second time.
        contenders[0].teardown();
        contenders[2].setup();
        contenders[2].timed();
        difference = compareSqliteFiles(libPath, directPath);
        if (!difference.empty())
            throw Failure("the library's file with progress and the direct one differ: " + difference);
    }
    // Removes the library's file whichever contender wrote it last, since both use one path.
    contenders[0].teardown();
    contenders[1].teardown();
    // Timings come back in the order of contenders: library, direct, and for version 3 the
    // progress run.
    std::vector<Timing> timings = alternate(contenders, repetitions);
    double bytes = 0;
    // Counts label bytes without their terminators, as the amount behind the MB/s column.
    for (int32_t i = 0; i < n; ++i) bytes += static_cast<double>(strlen(texts[i]));
    addRow(context, "v" + std::to_string(version) + " addRowLabels + end",
           "SQLite direct, one statement, bound per row, same work", n, timings[0], timings[1], bytes, "<= 1.10", 1.10,
           "labels_v" + std::to_string(version) + "_" + shortCount(n) + "_vs_sqlite");
    if (version == 3)
        addRow(context, "v3 addRowLabels with progress + end", "SQLite direct, one statement, bound per row, same work",
               n, timings[2], timings[1], bytes, "report", 0, "labels_v3_progress_" + shortCount(n) + "_vs_sqlite");
    // A second row from the same timings, held to the stricter limit. Its ratio name carries no
    // size, so it is added for one row count only.
    if (version == 3 && n == 1000000)
        addRow(context, "v3 addRowLabels + end (goal)", "SQLite direct, one statement, bound per row, same work", n,
               timings[0], timings[1], bytes, "<= 0.45", 0.45, "v3_labels_vs_perrow");
}

/* What version 1's start does, done directly: the same statements, with the
   row ids through one prepared statement or one parsed statement each. */
void startDirectVersion1(const std::string &path, int32_t n, bool parsedPerRow, int pageSize)
{
    sqlite3 *db = openDirect(path, 1, pageSize);
    execDirect(db, "BEGIN;");
    execDirect(db, colDataSchema(1));
    execDirect(db, rowDataSchema(1));
    // Both branches insert the same ids. This one has SQLite parse a new text for each row, the
    // other parses once and binds, so the difference between the two is the cost of parsing.
    if (parsedPerRow) {
        char sql[64];
        for (int32_t id = 1; id <= n; ++id) {
            snprintf(sql, sizeof sql, "INSERT INTO row_data (id) VALUES ( %d );", id);
            execDirect(db, sql);
        }
    } else {
        sqlite3_stmt *row = prepareDirect(db, "INSERT INTO row_data (id) VALUES ( ? );");
        for (int32_t id = 1; id <= n; ++id) {
            sqlite3_bind_int(row, 1, id);
            stepDirect(db, row);
        }
        sqlite3_finalize(row);
    }
    execDirect(db, metaDataSchema(1));
    sqlite3_stmt *meta = prepareDirect(db, "INSERT INTO meta_data (name, value) VALUES ( ?, ?);");
    const char *entries[3][2] = {{"name", "bench"}, {"provider", "Wendrake"}, {"version", "1.0"}};
    for (auto &entry : entries) {
        sqlite3_bind_text(meta, 1, entry[0], -1, SQLITE_STATIC);
        sqlite3_bind_text(meta, 2, entry[1], -1, SQLITE_STATIC);
        stepDirect(db, meta);
    }
    sqlite3_finalize(meta);
    // These two statements are prepared and finalized without a step: their parsing is part of the
    // work compared, but they insert nothing.
    sqlite3_finalize(prepareDirect(db, insertColumnText(1)));
    sqlite3_finalize(prepareDirect(db, insertStringColumnText(1)));
    execDirect(db, "END;");
    closeDirect(db);
}

} // namespace

void runLabelScenarios(Context &context)
{
    /* --quick: a tenth of the rows, to stay under a minute, except for
       version 3's goal line */
    const int32_t labelRows = context.quick ? 100000 : 1000000;
    Labels labels = makeLabels(labelRows);
    // In a quick run version 3 still needs a million labels, because its goal row is added at that
    // count only. In a full run the first set already has that size and this one stays empty.
    Labels fullLabels = context.quick ? makeLabels(1000000) : Labels();
    struct Entry {
        int version;
        const std::string &missing;
    };
    const Entry versions[] = {{3, context.v3Missing}, {2, context.v2Missing}, {1, context.v1Missing}};
    for (const Entry &e : versions) {
        if (!e.missing.empty()) continue;
        /* version 1 pre-fills its rows at each start: fewer repetitions */
        int repetitions = e.version == 1 ? context.repetitions : context.repetitions;
        try {
            if (e.version == 3 && context.quick)
                runLabels(context, 3, fullLabels, 1000000, repetitions);
            else
                runLabels(context, e.version, labels, labelRows, repetitions);
        } catch (const Failure &f) {
            // A Failure costs only the version it came from; it becomes a note under the table and
            // the loop goes on.
            context.notes.push_back("v" + std::to_string(e.version) + " labels: " + f.what());
        }
    }
}

// Times the library's start against the same statements issued directly, prepared once or parsed
// per row. There are no setups, since opening the file is itself part of what is measured.
void runVersion1StartScenario(Context &context)
{
    if (!context.v1Missing.empty()) return;
    const int32_t n = context.quick ? 100000 : 1000000;
    std::string libPath = temporaryPath(context, "start-v1.strov");
    std::string preparedPath = temporaryPath(context, "start-prepared.db");
    std::string parsedPath = temporaryPath(context, "start-parsed.db");
    std::vector<Contender> contenders(3);
    contenders[0].timed = [&] {
        void *ds = context.v1->startDataset(libPath.c_str(), "bench", n, benchErrorCallback);
        require(ds != nullptr, "version-1 startDataset");
        context.v1->endDataset(ds, false);
    };
    contenders[0].teardown = [&] { removeFile(libPath); };
    int pageSize = 0;
    // pageSize is captured by reference, so the run uses the value assigned inside the try block
    // below and not the 0 it holds here.
    contenders[1].timed = [&] { startDirectVersion1(preparedPath, n, false, pageSize); };
    contenders[1].teardown = [&] { removeFile(preparedPath); };
    contenders[2].timed = [&] { startDirectVersion1(parsedPath, n, true, pageSize); };
    contenders[2].teardown = [&] { removeFile(parsedPath); };
    try {
        pageSize = libraryPageSize(context, *context.v1, n);
        std::vector<Timing> timings = alternate(contenders, context.repetitions);
        // Both rows share the library's timings and differ in the baseline. Zero bytes leaves the
        // MB/s column at "-".
        addRow(context, "v1 startDataset + endDataset", "SQLite direct, prepared once", n, timings[0], timings[1], 0,
               "<= 1.20", 1.20, "start_v1_" + shortCount(n) + "_vs_prepared");
        addRow(context, "v1 startDataset + endDataset", "SQLite direct, one parsed statement per row", n, timings[0],
               timings[2], 0, "report", 0, "start_v1_" + shortCount(n) + "_vs_parsed");
    } catch (const Failure &f) {
        context.notes.push_back(std::string("v1 start: ") + f.what());
    }
}
