// The page size of version-2 files, and the page cache of the runs that write
// them: a new file keeps SQLite's default pages, so the 20000 pages of cache
// it asks every program that opens it for are 80 MB at 4 KiB; a reopened
// file of larger pages keeps them, and its run's own cache stays at those
// 80 MB.

#include "tests/strov2/fixture.h"

using namespace strov2test;

namespace {

using PageSize2 = Strov2;

// The connection's page cache in bytes of pages.
long long cacheBytes(Dataset *ds)
{
    // One row holds both settings, so a single step reads them. When the query fails, pages and
    // size stay 0 and the result is 0 bytes, which matches none of the sizes the tests expect.
    sqlite3_stmt *s = nullptr;
    long long pages = 0, size = 0;
    if (sqlite3_prepare_v2(ds->db, "SELECT cache_size, page_size FROM pragma_cache_size, pragma_page_size", -1, &s,
                           nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW) {
        pages = sqlite3_column_int64(s, 0);
        size = sqlite3_column_int64(s, 1);
    }
    sqlite3_finalize(s);
    // SQLite reports a cache set in pages as a positive number and one set in KiB as a negative
    // one. 20000 pages of 4096 bytes give 81920000, and so does -80000, as 80000 * 1024.
    return pages >= 0 ? pages * size : -pages * 1024;
}

// 81920000 bytes: 20000 pages of 4 KiB, 5000 pages of 16 KiB or 1250 pages of 64 KiB.
const long long fourKiBCache = 20000LL * 4096;

} // namespace

// The expected page size is read from a plain connection and not written as a number, so the test
// also holds where SQLite is built with another default.
TEST_F(PageSize2, ANewFileKeepsSQLitesDefaultPagesWhateverItsRowCount)
{
    // What SQLite gives a file that asks for no size.
    sqlite3 *plain = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &plain), SQLITE_OK);
    sqlite3_stmt *s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(plain, "PRAGMA page_size", -1, &s, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    const long long defaultPageSize = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    sqlite3_close(plain);

    // The sizes run from no rows to a million, with 9999 and 10000 side by side, and each must
    // give the same page size.
    for (int32_t rows : {0, 10, 9999, 10000, 100000, 1000000}) {
        SCOPED_TRACE(std::to_string(rows) + " rows");
        TempDir here;
        std::string path = here.path("set.strov");
        // Messages of one round would otherwise fail the check for silence in the next.
        messages.clear();
        // One element more than the rows, because data() of an empty vector may be null, and at 0
        // rows the call should still get a real pointer.
        std::vector<int32_t> values(static_cast<size_t>(rows) + 1, 5);
        Dataset *ds = startDataset(path.c_str(), "pages", rows, collectMessage);
        ASSERT_NE(ds, nullptr);
        // The run obeys the file's own hint.
        EXPECT_EQ(cacheBytes(ds), 20000 * defaultPageSize);
        EXPECT_EQ(addIntColumn(ds, "n", values.data(), 0, nullptr), 1);
        endDataset(ds, 1, 1);
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(scalar(path, "PRAGMA page_size"), std::to_string(defaultPageSize));
        // default_cache_size is kept in the file, while cache_size belongs to one connection. This
        // is therefore the hint that the next program to open the file receives.
        EXPECT_EQ(scalar(path, "PRAGMA default_cache_size"), "20000");

        ds = reopenDataset(path.c_str(), collectMessage);
        ASSERT_NE(ds, nullptr);
        EXPECT_EQ(cacheBytes(ds), 20000 * defaultPageSize);
        EXPECT_EQ(addIntColumn(ds, "m", values.data(), 0, nullptr), 1);
        endDataset(ds, 0, 1);
        EXPECT_EQ(scalar(path, "PRAGMA page_size"), std::to_string(defaultPageSize));
        EXPECT_EQ(scalar(path, "PRAGMA default_cache_size"), "20000");
        EXPECT_EQ(scalar(path, "PRAGMA integrity_check"), "ok");
    }
}

// The first run writes a file of default pages, which is then rebuilt with larger ones and
// reopened. Taken literally, the stored hint of 20000 pages would mean 327680000 bytes at 16 KiB
// and 1310720000 at 64 KiB, so the run has to lower its own cache.
TEST_F(PageSize2, AReopenedFileOfLargerPagesKeepsThemAndItsRunsCacheStaysAt80MB)
{
    // Made at 16 KiB by an older run, or at 64 KiB by another program.
    for (int pageSize : {16384, 65536}) {
        SCOPED_TRACE(pageSize);
        TempDir here;
        std::string path = here.path("set.strov");
        messages.clear();
        const int32_t rows = 100000;
        std::vector<int32_t> values(rows, 9);
        Dataset *ds = startDataset(path.c_str(), "larger", rows, collectMessage);
        ASSERT_NE(ds, nullptr);
        ASSERT_EQ(addIntColumn(ds, "first", values.data(), 0, nullptr), 1);
        endDataset(ds, 1, 0);
        exec(path, "PRAGMA page_size=" + std::to_string(pageSize) + "; VACUUM;");
        ds = reopenDataset(path.c_str(), collectMessage);
        ASSERT_NE(ds, nullptr);
        EXPECT_EQ(cacheBytes(ds), fourKiBCache);
        EXPECT_EQ(addIntColumn(ds, "second", values.data(), 0, nullptr), 1);
        endDataset(ds, 0, 1);
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(scalar(path, "PRAGMA page_size"), std::to_string(pageSize));
        // The lower cache belongs to the run's connection alone; the hint in the file must not be
        // rewritten.
        EXPECT_EQ(scalar(path, "PRAGMA default_cache_size"), "20000");
        EXPECT_EQ(scalar(path, "SELECT COUNT(*) FROM col_data"), "2");
        EXPECT_EQ(scalar(path, "PRAGMA integrity_check"), "ok");
    }
}

// The limit only lowers a cache. 100 pages are 409600 bytes at 4 KiB and 6553600 at 64 KiB, both
// below fourKiBCache, so the run must take them as they are.
TEST_F(PageSize2, AReopenedFileKeepsItsPageSizeAndASmallerCacheStays)
{
    // Written at 4 KiB by an older run, and at 64 KiB by another program.
    for (int pageSize : {4096, 65536}) {
        SCOPED_TRACE(pageSize);
        TempDir here;
        std::string path = here.path("set.strov");
        messages.clear();
        const int32_t rows = 100000;
        std::vector<int32_t> values(rows, 9);
        Dataset *ds = startDataset(path.c_str(), "kept", rows, collectMessage);
        ASSERT_NE(ds, nullptr);
        ASSERT_EQ(addIntColumn(ds, "first", values.data(), 0, nullptr), 1);
        endDataset(ds, 1, 0);
        exec(path, "PRAGMA page_size=" + std::to_string(pageSize) + "; VACUUM; PRAGMA default_cache_size=100;");
        ds = reopenDataset(path.c_str(), collectMessage);
        ASSERT_NE(ds, nullptr);
        EXPECT_EQ(cacheBytes(ds), 100LL * pageSize);
        EXPECT_EQ(addIntColumn(ds, "second", values.data(), 0, nullptr), 1);
        endDataset(ds, 0, 1);
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(scalar(path, "PRAGMA page_size"), std::to_string(pageSize));
        EXPECT_EQ(scalar(path, "PRAGMA default_cache_size"), "100");
        EXPECT_EQ(scalar(path, "SELECT COUNT(*) FROM col_data"), "2");
        EXPECT_EQ(scalar(path, "PRAGMA integrity_check"), "ok");
    }
}

TEST_F(PageSize2, ATenRowFileStaysWithin64KiB)
{
    // The values themselves are few: 20 double columns of 80 bytes and 20 int columns of 40 make
    // 2400 bytes. What the limit really measures is the overhead of pages, 16 of them at 4 KiB.
    const int32_t n = 10;
    std::vector<int32_t> ints(n, 3);
    std::vector<double> doubles(n, 0.25);
    std::vector<std::string> labelTexts;
    std::vector<const char *> labels;
    for (int32_t i = 0; i < n; i++) labelTexts.push_back("row " + std::to_string(i));
    // The pointers are taken in a second pass, because a growing labelTexts moves its strings and
    // would leave earlier c_str() pointers dangling.
    for (const std::string &t : labelTexts) labels.push_back(t.c_str());
    Dataset *ds = startDataset(file.c_str(), "small", n, collectMessage);
    ASSERT_NE(ds, nullptr);
    for (int k = 0; k < 40; k++) {
        std::string name = "c" + std::to_string(k);
        EXPECT_EQ(k % 2 ? addIntColumn(ds, name.c_str(), ints.data(), 0, nullptr)
                        : addDoubleColumn(ds, name.c_str(), doubles.data(), 0, nullptr),
                  1);
    }
    EXPECT_EQ(addRowLabels(ds, "label", labels.data()), 1);
    endDataset(ds, 1, 0);
    EXPECT_LE(fileBytes(file).size(), 65536u);
}
