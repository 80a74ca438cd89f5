/* Version 3's reopen of the whole dataset (10^6 rows, 40 columns, labels)
   against the least a program must read to resume such a file: open it, run
   the three single-value queries of row_data and read the two stored
   digests. Both in the page cache; the reopened run is rolled back, which
   writes nothing. */

#include <dlfcn.h>

#include "bench/direct_sqlite.h"
#include "bench/scenarios.h"

namespace {

/* The one value a query gives, or a Failure. */
void readOne(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *s = prepareDirect(db, sql);
    int rc = sqlite3_step(s);
    sqlite3_finalize(s);
    if (rc != SQLITE_ROW) throw Failure(std::string(sql) + ": " + sqlite3_errmsg(db));
}

void queriesAlone(const std::string &path)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        throw Failure("opening " + path);
    }
    try {
        readOne(db, "SELECT COUNT(*) FROM row_data;");
        readOne(db, "SELECT MIN(id) FROM row_data;");
        readOne(db, "SELECT MAX(id) FROM row_data;");
        readOne(db, "SELECT value FROM meta_data WHERE table_name='col_data' and name = 'field_MD5';");
        readOne(db, "SELECT value FROM meta_data WHERE table_name='row_data' and name = 'field_MD5';");
    } catch (const Failure &) {
        sqlite3_close(db);
        throw;
    }
    sqlite3_close(db);
}

} // namespace

void runReopenScenario(Context &context)
{
    if (!context.v3Missing.empty()) return;
    const int32_t n = 1000000;
    std::string path = temporaryPath(context, "reopen.strov");
    const hostkit::Writer &v = *context.v3;
    /* the reopen is version 3's own: the host kit's writer only starts files */
    void *library = dlopen(context.library3.c_str(), RTLD_NOW | RTLD_LOCAL);
    using Reopen = void *(*)(const char *, void (*)(const char *));
    Reopen reopen = library != nullptr ? reinterpret_cast<Reopen>(dlsym(library, "reopenDataset")) : nullptr;
    if (reopen == nullptr) {
        context.notes.push_back("v3 reopen: no reopenDataset in " + context.library3);
        return;
    }
    try {
        {
            HostData d = makeHostData(n, false);
            Labels labels = makeLabels(n);
            writeWholeDataset(v, path, d, labels);
        }
        std::vector<Contender> contenders(2);
        contenders[0].timed = [&] {
            void *ds = reopen(path.c_str(), benchErrorCallback);
            require(ds != nullptr, "reopenDataset");
            v.abandonDataset(ds);
        };
        contenders[1].timed = [&] { queriesAlone(path); };
        /* a few milliseconds each: more repetitions */
        std::vector<Timing> m = alternate(contenders, 4 * context.repetitions + 1);
        Row row;
        row.scenario = "v3 reopenDataset (and a rollback)";
        row.baseline = "open, the three single-value queries, the two digests";
        row.n = n;
        row.libraryTime = m[0];
        row.baselineTime = m[1];
        pairedRatio(row, m[0], m[1]);
        row.goal = "<= 1.2";
        row.met = row.ratio <= 1.2;
        row.ratioName = "v3_reopen_vs_queries";
        context.rows.push_back(row);
    } catch (const Failure &f) {
        context.notes.push_back(std::string("v3 reopen: ") + f.what());
    }
    removeFile(path);
}
