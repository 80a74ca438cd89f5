// The page size of version-2 files, and the page cache of the runs that write
// them: the file keeps asking every program that opens it for 20000 pages,
// while the run's own cache stays at the 80 MB those pages were at 4 KiB.

#include "tests/strov2/fixture.h"

using namespace strov2test;

namespace {

using PageSize2 = Strov2;

// The connection's page cache in bytes of pages.
long long cacheBytes(Dataset *ds)
{
    // SQLite reports a positive cache size in pages and a negative one in KiB. So 5000 pages of
    // 16384 bytes and a setting of -80000 both come to 81,920,000 bytes. A failed query gives 0,
    // which matches none of the expected sizes.
    sqlite3_stmt *s = nullptr;
    long long pages = 0, size = 0;
    if (sqlite3_prepare_v2(ds->db, "SELECT cache_size, page_size FROM pragma_cache_size, pragma_page_size", -1, &s,
                           nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW) {
        pages = sqlite3_column_int64(s, 0);
        size = sqlite3_column_int64(s, 1);
    }
    sqlite3_finalize(s);
    return pages >= 0 ? pages * size : -pages * 1024;
}

const long long fourKiBCache = 20000LL * 4096;

} // namespace

TEST_F(PageSize2, ANewFilesPagesFollowItsRowCountAndItsRunsCacheStaysAt80MB)
{
    // The step lies between 9999 and 10000 rows: below it pages are 4 KiB, from there on 16 KiB.
    struct Case {
        int32_t rows;
        int pageSize;
    } cases[] = {{0, 4096}, {10, 4096}, {9999, 4096}, {10000, 16384}, {100000, 16384}, {1000000, 16384}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + " rows");
        TempDir here;
        std::string path = here.path("set.strov");
        messages.clear();
        // The extra element keeps the data pointer valid for the case with zero rows.
        std::vector<int32_t> values(static_cast<size_t>(c.rows) + 1, 5);
        Dataset *ds = startDataset(path.c_str(), "pages", c.rows, collectMessage);
        ASSERT_NE(ds, nullptr);
        EXPECT_EQ(cacheBytes(ds), fourKiBCache);
        EXPECT_EQ(addIntColumn(ds, "n", values.data(), 0, nullptr), 1);
        // Compaction rewrites the whole file, so the checks below also show that page size and
        // stored cache size survive it.
        endDataset(ds, 1, 1);
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(scalar(path, "PRAGMA page_size"), std::to_string(c.pageSize));
        // The stored figure is a page count and stays at 20000 for both page sizes, although at 16
        // KiB the run itself used the equivalent of only 5000.
        EXPECT_EQ(scalar(path, "PRAGMA default_cache_size"), "20000");

        // A reopened run counts the same cache in the file's pages.
        ds = reopenDataset(path.c_str(), collectMessage);
        ASSERT_NE(ds, nullptr);
        EXPECT_EQ(cacheBytes(ds), fourKiBCache);
        EXPECT_EQ(addIntColumn(ds, "m", values.data(), 0, nullptr), 1);
        endDataset(ds, 0, 1);
        EXPECT_EQ(scalar(path, "PRAGMA page_size"), std::to_string(c.pageSize));
        EXPECT_EQ(scalar(path, "PRAGMA default_cache_size"), "20000");
        EXPECT_EQ(scalar(path, "PRAGMA integrity_check"), "ok");
    }
}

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
        // The order matters: on an existing database a new page size takes effect only when VACUUM
        // rebuilds the file. The cache size is then stored in the file for later connections.
        exec(path, "PRAGMA page_size=" + std::to_string(pageSize) + "; VACUUM; PRAGMA default_cache_size=100;");
        ds = reopenDataset(path.c_str(), collectMessage);
        ASSERT_NE(ds, nullptr);
        // The 80 MB is an upper limit and not a target: 100 pages are 409,600 bytes at 4 KiB and
        // 6,553,600 at 64 KiB, both below it, so the file's own setting is kept.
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

// Guards the small page size for small files. The schema table and the four others need at least a
// page each, so 16 KiB pages would take 80 KiB before any content.
TEST_F(PageSize2, ATenRowFileStaysWithin64KiB)
{
    const int32_t n = 10;
    std::vector<int32_t> ints(n, 3);
    std::vector<double> doubles(n, 0.25);
    std::vector<std::string> labelTexts;
    std::vector<const char *> labels;
    for (int32_t i = 0; i < n; i++) labelTexts.push_back("row " + std::to_string(i));
    // A second loop, because adding strings can move the earlier ones and leave their pointers
    // dangling.
    for (const std::string &t : labelTexts) labels.push_back(t.c_str());
    Dataset *ds = startDataset(file.c_str(), "small", n, collectMessage);
    ASSERT_NE(ds, nullptr);
    for (int k = 0; k < 40; k++) {
        std::string name = "c" + std::to_string(k);
        // Even k adds doubles and odd k integers: 20 columns of 80 bytes and 20 of 40, or 2400
        // bytes of values in all.
        EXPECT_EQ(k % 2 ? addIntColumn(ds, name.c_str(), ints.data(), 0, nullptr)
                        : addDoubleColumn(ds, name.c_str(), doubles.data(), 0, nullptr),
                  1);
    }
    EXPECT_EQ(addRowLabels(ds, "label", labels.data()), 1);
    endDataset(ds, 1, 0);
    EXPECT_LE(fileBytes(file).size(), 65536u);
}
