// What a host may call from the progress callback of
// setColumnPropertyIntValues, the one callback of this library: the label
// writers, whose single statement needs a savepoint of its own, and a column
// past 32 MiB, which needs another. Every host array ends at an unreadable
// page.

#include <string.h>

#include <functional>

#include "tests/strov2/fixture.h"
#include "tests/support/guarded_memory.h"

using namespace strov2test;

namespace {

using LabelCallbacks2 = Strov2;

std::function<int32_t(int32_t)> onProgress;
std::vector<int32_t> progressCalls;
int32_t progress(int32_t index)
{
    progressCalls.push_back(index);
    return onProgress ? onProgress(index) : 1;
}

Rows labelRows(const std::vector<std::string> &labels)
{
    Rows rows;
    long long id = 1;
    for (const std::string &l : labels) rows.push_back({integer(id++), text(l)});
    return rows;
}

} // namespace

// Labels written from progress(0) and replaced from progress(1); the
// property values are stored around them, and the end stores the digest of
// the labels that replaced the first.
TEST_F(LabelCallbacks2, LabelsFromTheCallbackOfPropertyValues)
{
    progressCalls.clear();
    GuardedTexts first({"a", "b'", ""});
    GuardedTexts second({"x", "", "z\xc3\xa9"});
    GuardedBytes flags = guardedText("\x05");
    GuardedTexts names({"unit"});
    GuardedArray<int32_t> values(3);
    values[0] = 7;
    values[1] = -1;
    values[2] = 9;
    Dataset *ds = startDataset(file.c_str(), "calls", 3, collectMessage);
    ASSERT_NE(ds, nullptr);
    for (const char *name : {"c1", "c2", "c3"})
        ASSERT_EQ(addBoolColumn(ds, name, reinterpret_cast<const unsigned char *>(flags.data()), 0, nullptr), 1);
    ASSERT_EQ(addColumnProperties(ds, names.pointers(), 1), 1);
    std::vector<int32_t> results;
    onProgress = [&](int32_t i) {
        results.push_back(i == 0 ? addRowLabels(ds, "item", first.pointers())
                                 : updateRowLabels(ds, "not read", second.pointers()));
        return 1;
    };
    EXPECT_EQ(setColumnPropertyIntValues(ds, "unit", values.data(), progress), 1);
    onProgress = nullptr;
    EXPECT_EQ(progressCalls, (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(results, (std::vector<int32_t>{1, 1}));
    endDataset(ds, 1, 0);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(query(file, "SELECT id, label FROM row_data ORDER BY id"), labelRows({"x", "", "z\xc3\xa9"}));
    EXPECT_EQ(query(file, "SELECT unit FROM col_data ORDER BY id"), (Rows{{integer(7)}, {null()}, {integer(9)}}));
    EXPECT_EQ(scalar(file, "SELECT value FROM meta_data WHERE name = 'Row Label Header'"), "item");
    // Replacing the labels does not restart the digest: it runs on from the
    // first labels to the second.
    EXPECT_EQ(scalar(file, "SELECT value FROM meta_data WHERE name = 'RowLabelMD5'"), referenceMd5("ab'xz\xc3\xa9"));
    EXPECT_EQ(scalar(file, "PRAGMA integrity_check"), "ok");
}

// A column past 32 MiB from progress(0) is stored whole, and the values
// after it are stored too.
TEST_F(LabelCallbacks2, ALargeColumnFromTheCallbackOfPropertyValues)
{
    progressCalls.clear();
    const int32_t n = 32 * 1024 * 1024 / 4 + 1;
    GuardedArray<int32_t> big(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; i++) big[i] = i * 5 + 1;
    GuardedArray<unsigned char> flags(static_cast<size_t>(n + 7) / 8);
    memset(flags.data(), 0xa5, flags.size());
    GuardedTexts names({"unit"});
    GuardedArray<int32_t> values(2);
    values[0] = 3;
    values[1] = 4;
    Dataset *ds = startDataset(file.c_str(), "large", n, collectMessage);
    ASSERT_NE(ds, nullptr);
    ASSERT_EQ(addBoolColumn(ds, "b1", flags.data(), 0, nullptr), 1);
    ASSERT_EQ(addBoolColumn(ds, "b2", flags.data(), 0, nullptr), 1);
    ASSERT_EQ(addColumnProperties(ds, names.pointers(), 1), 1);
    int32_t columnResult = -1;
    onProgress = [&](int32_t i) {
        if (i == 0) columnResult = addIntColumn(ds, "big", big.data(), 0, nullptr);
        return 1;
    };
    EXPECT_EQ(setColumnPropertyIntValues(ds, "unit", values.data(), progress), 1);
    onProgress = nullptr;
    EXPECT_EQ(columnResult, 1);
    EXPECT_EQ(progressCalls, (std::vector<int32_t>{0, 1}));
    endDataset(ds, 1, 0);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(query(file, "SELECT name, unit FROM col_data ORDER BY id"),
              (Rows{{text("b1"), integer(3)}, {text("b2"), integer(4)}, {text("big"), null()}}));
    Rows data = query(file, "SELECT data FROM col_data WHERE name = 'big'");
    ASSERT_EQ(data.size(), 1u);
    // Compared apart: a difference printed whole would be 32 MiB.
    EXPECT_TRUE(data[0][0] == blob(bytesOf(big.data(), static_cast<size_t>(n) * 4)));
    EXPECT_EQ(scalar(file, "PRAGMA integrity_check"), "ok");
}
