// What a host may do from the progress callback of addRowLabels and of the
// aux setters: rewrite or release the label just stored, and call back into
// the library. Every host array ends at an unreadable page, and a released
// label is made unreadable, so that a read past an array or after a release
// faults in every build.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "strovread/strovread.h"
#include "tests/strov3/fixture.h"
#include "tests/support/guarded_memory.h"

using namespace strov3test;

namespace {

// The callback the library calls, and what it does.
std::function<int32_t(int32_t)> onProgress;
std::vector<int32_t> progressCalls;
int32_t progress(int32_t index)
{
    progressCalls.push_back(index);
    return onProgress ? onProgress(index) : 1;
}

std::string concatenated(const std::vector<std::string> &texts)
{
    std::string out;
    for (const std::string &t : texts) out += t;
    return out;
}

Rows labelRows(const std::vector<std::string> &labels)
{
    Rows rows;
    long long id = 1;
    for (const std::string &l : labels) rows.push_back({integer(id++), text(l)});
    return rows;
}

std::string rowDigest(const std::string &file)
{
    return scalar(file, "SELECT value FROM meta_data WHERE table_name = 'row_data' AND name = 'field_MD5'");
}

Rows labelEntries(const std::string &file)
{
    return query(file, "SELECT name, value, aux FROM meta_data WHERE table_name = 'STROV' AND name LIKE 'row_label%' "
                       "ORDER BY rowid");
}

// What the reader's verify says of the file.
int verified(const std::string &file)
{
    strov_error error;
    strov_file *opened = strov_open(file.c_str(), &error);
    EXPECT_NE(opened, nullptr) << error.message;
    if (opened == nullptr) return -1;
    int result = strov_verify(opened);
    for (int64_t i = 0; i < strov_finding_count(opened); i++) {
        const strov_finding *finding = strov_finding_at(opened, i);
        if (finding->severity != 0) ADD_FAILURE() << finding->text;
    }
    strov_close(opened);
    return result;
}

class LabelCallbacks3 : public Strov3 {
protected:
    void SetUp() override
    {
        Strov3::SetUp();
        progressCalls.clear();
        onProgress = nullptr;
    }
    void TearDown() override { onProgress = nullptr; }
};

std::vector<int32_t> indexes(int32_t count)
{
    std::vector<int32_t> out;
    for (int32_t i = 0; i < count; i++) out.push_back(i);
    return out;
}

} // namespace

// One buffer for every label: the host writes label i + 1 into it once told
// that label i is stored. The rows, the width and the digest are those of the
// labels the host meant, and the reader finds the file sound.
TEST_F(LabelCallbacks3, LabelsStreamedThroughOneBuffer)
{
    const std::vector<std::string> texts = {"ab", "wxyz", "", "c\xc3\xa9", "q"};
    const int32_t n = static_cast<int32_t>(texts.size());
    GuardedBytes buffer = guardedText(texts[0], 4);
    GuardedArray<const char *> labels(texts.size());
    for (int32_t i = 0; i < n; i++) labels[i] = buffer.data();
    onProgress = [&](int32_t i) {
        if (i + 1 < n) {
            memset(buffer.data(), 'Z', buffer.size());
            memcpy(buffer.data(), texts[i + 1].c_str(), texts[i + 1].size() + 1);
        }
        return 1;
    };
    GuardedArray<int32_t> values(texts.size());
    for (int32_t i = 0; i < n; i++) values[i] = 10 * i;

    Dataset *ds = startDataset(file.c_str(), "streamed", n, collectMessage);
    ASSERT_NE(ds, nullptr);
    ASSERT_EQ(addIntColumn(ds, "n", values.data(), 0), 1);
    EXPECT_EQ(addRowLabels(ds, "item", labels.data(), progress), 1);
    endDataset(ds, 0);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(progressCalls, indexes(n));
    EXPECT_EQ(query(file, "SELECT id, label FROM row_data ORDER BY id"), labelRows(texts));
    EXPECT_EQ(labelEntries(file), (Rows{{text("row_label_header"), text("item"), null()},
                                        {text("row_label_max_char_width"), text("4"), blob("4")}}));
    EXPECT_EQ(rowDigest(file), referenceMd5(concatenated(texts)));
    EXPECT_EQ(verified(file), STROV_OK);
}

// The host releases label i once told it is stored: nothing of it is read
// afterwards, by the rows, the digest or the width. Pages made unreadable
// fault in every build; freed heap blocks are caught by the sanitizers and
// valgrind.
TEST_F(LabelCallbacks3, LabelsReleasedOnceStored)
{
    const std::vector<std::string> texts = {"first", "", "a longer label", "x'y", "\xe2\x82\xac"};
    const int32_t n = static_cast<int32_t>(texts.size());
    for (bool heap : {false, true}) {
        SCOPED_TRACE(heap ? "freed heap blocks" : "unreadable pages");
        progressCalls.clear();
        GuardedTexts guarded(texts);
        GuardedArray<const char *> heapLabels(texts.size());
        for (int32_t i = 0; i < n; i++) heapLabels[i] = heap ? strdup(texts[i].c_str()) : nullptr;
        onProgress = [&](int32_t i) {
            if (heap)
                free(const_cast<char *>(heapLabels[i]));
            else
                guarded.block(i).release();
            return 1;
        };
        Dataset *ds = startDataset(file.c_str(), "released", n, collectMessage);
        ASSERT_NE(ds, nullptr);
        EXPECT_EQ(addRowLabels(ds, "item", heap ? heapLabels.data() : guarded.pointers(), progress), 1);
        endDataset(ds, 0);
        if (!heap) {
            for (int32_t i = 0; i < n; i++) guarded.block(i).restore();
        }
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(progressCalls, indexes(n));
        EXPECT_EQ(query(file, "SELECT id, label FROM row_data ORDER BY id"), labelRows(texts));
        EXPECT_EQ(labelEntries(file), (Rows{{text("row_label_header"), text("item"), null()},
                                            {text("row_label_max_char_width"), text("14"), blob("14")}}));
        EXPECT_EQ(rowDigest(file), referenceMd5(concatenated(texts)));
        EXPECT_EQ(verified(file), STROV_OK);
    }
}

// A second label call from progress(1) of a, b, c appends x, y, z after b,
// with or without a callback of its own; its entries come between the outer
// call's header and width, and the digest follows the rows.
TEST_F(LabelCallbacks3, LabelsAddedFromTheCallbackOfLabels)
{
    for (bool innerProgress : {false, true}) {
        SCOPED_TRACE(innerProgress ? "inner call told of its labels" : "inner call without a callback");
        progressCalls.clear();
        GuardedTexts outer({"a", "b", "c"});
        GuardedTexts inner({"x", "yy", "z"});
        Dataset *ds = startDataset(file.c_str(), "nested", 3, collectMessage);
        ASSERT_NE(ds, nullptr);
        int32_t innerResult = -1;
        std::vector<int32_t> innerCalls;
        onProgress = [&](int32_t i) {
            if (progressCalls.size() == 2 && i == 1) {
                innerResult = addRowLabels(ds, "inner", inner.pointers(), innerProgress ? progress : nullptr);
                innerCalls.assign(progressCalls.begin() + 2, progressCalls.end());
            }
            return 1;
        };
        EXPECT_EQ(addRowLabels(ds, "outer", outer.pointers(), progress), 1);
        EXPECT_EQ(innerResult, 1);
        EXPECT_EQ(innerCalls, innerProgress ? indexes(3) : std::vector<int32_t>{});
        endDataset(ds, 0);
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(query(file, "SELECT id, label FROM row_data ORDER BY id"),
                  labelRows({"a", "b", "x", "yy", "z", "c"}));
        EXPECT_EQ(labelEntries(file), (Rows{{text("row_label_header"), text("outer"), null()},
                                            {text("row_label_header"), text("inner"), null()},
                                            {text("row_label_max_char_width"), text("2"), blob("2")},
                                            {text("row_label_max_char_width"), text("1"), blob("1")}}));
        EXPECT_EQ(rowDigest(file), referenceMd5("abxyyzc"));
        EXPECT_EQ(scalar(file, "PRAGMA integrity_check"), "ok");
    }
}

// Entries, aux fields and their values written from progress(0) of labels,
// and labels and entries from progress(0) of an aux setter, which is told
// before its statement is reset.
TEST_F(LabelCallbacks3, MetadataAndAuxFieldsFromTheCallbacks)
{
    GuardedTexts labels({"r1", "r2"});
    GuardedTexts weights({"heavy", "light"});
    GuardedTexts later({"m", "n"});
    Dataset *ds = startDataset(file.c_str(), "calls", 2, collectMessage);
    ASSERT_NE(ds, nullptr);
    std::vector<int32_t> results;
    onProgress = [&](int32_t i) {
        if (progressCalls.size() == 1 && i == 0) {
            results.push_back(addMetaData(ds, "told", "at label 0"));
            results.push_back(setMetaData(ds, "STROV", "own", "entry", nullptr, 0, 0));
            results.push_back(addAuxField(ds, "row_data", "weight"));
            results.push_back(setAuxFieldStringValues(ds, "row_data", "weight", weights.pointers(), 2, nullptr));
        }
        return 1;
    };
    EXPECT_EQ(addRowLabels(ds, "item", labels.pointers(), progress), 1);
    EXPECT_EQ(results, (std::vector<int32_t>{1, 1, 1, 1}));

    progressCalls.clear();
    results.clear();
    onProgress = [&](int32_t i) {
        if (progressCalls.size() == 1 && i == 0) {
            results.push_back(addRowLabels(ds, "later", later.pointers(), nullptr));
            results.push_back(addMetaData(ds, "told", "at value 0"));
        }
        return 1;
    };
    EXPECT_EQ(addAuxField(ds, "row_data", "mark"), 1);
    EXPECT_EQ(setAuxFieldStringValues(ds, "row_data", "mark", weights.pointers(), 2, progress), 1);
    EXPECT_EQ(results, (std::vector<int32_t>{1, 1}));
    EXPECT_EQ(progressCalls, indexes(2));
    endDataset(ds, 0);
    EXPECT_TRUE(messages.empty());
    // Only rows 1 and 2 existed when the weights were set; mark's values
    // were stored before and after the rows of "later" were added.
    EXPECT_EQ(query(file, "SELECT id, label, weight, mark FROM row_data ORDER BY id"),
              (Rows{{integer(1), text("r1"), text("heavy"), text("heavy")},
                    {integer(2), text("r2"), null(), text("light")},
                    {integer(3), text("m"), null(), null()},
                    {integer(4), text("n"), null(), null()}}));
    EXPECT_EQ(query(file, "SELECT table_name, name, value FROM meta_data WHERE name IN ('told', 'own', 'aux_field', "
                          "'field_max_char_width') ORDER BY rowid"),
              (Rows{{text("STROV"), text("told"), text("at label 0")},
                    {text("STROV"), text("own"), text("entry")},
                    {text("row_data"), text("aux_field"), text("weight")},
                    {text("row_data"), text("field_max_char_width"), text("weight")},
                    {text("row_data"), text("aux_field"), text("mark")},
                    {text("STROV"), text("told"), text("at value 0")},
                    {text("row_data"), text("field_max_char_width"), text("mark")}}));
    EXPECT_EQ(rowDigest(file), referenceMd5("r1r2mn"));
}

// A column past 32 MiB goes in through a savepoint of its own: written from
// progress(0) of labels it is stored whole, and the labels go on after it.
TEST_F(LabelCallbacks3, ALargeColumnFromTheCallbackOfLabels)
{
    const int32_t n = 32 * 1024 * 1024 / 4 + 1;
    GuardedArray<int32_t> values(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; i++) values[i] = i * 7 - 3;
    GuardedBytes label = guardedText("row");
    GuardedArray<const char *> labels(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; i++) labels[i] = label.data();
    Dataset *ds = startDataset(file.c_str(), "large", n, collectMessage);
    ASSERT_NE(ds, nullptr);
    int32_t columnResult = -1;
    onProgress = [&](int32_t i) {
        if (i == 0) columnResult = addIntColumn(ds, "big", values.data(), 0);
        // Two labels are enough to see the labels go on.
        return i == 1 ? 0 : 1;
    };
    EXPECT_EQ(addRowLabels(ds, "item", labels.data(), progress), 0);
    EXPECT_EQ(columnResult, 1);
    EXPECT_EQ(progressCalls, indexes(2));
    endDataset(ds, 0);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(query(file, "SELECT id, label FROM row_data ORDER BY id"), labelRows({"row", "row"}));
    Rows columns = query(file, "SELECT name, type, data FROM col_data ORDER BY id");
    ASSERT_EQ(columns.size(), 1u);
    EXPECT_EQ(columns[0][0], text("big"));
    EXPECT_EQ(columns[0][1], integer(2));
    // Compared apart: a difference printed whole would be 32 MiB.
    EXPECT_TRUE(columns[0][2] == blob(bytesOf(values.data(), static_cast<size_t>(n) * 4)));
    EXPECT_EQ(scalar(file, "PRAGMA integrity_check"), "ok");
}
