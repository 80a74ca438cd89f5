/* Running out of memory inside the reader: every allocation of the reader's
   calls is made to fail in turn (operator new is replaced in this binary,
   and the library's calls reach it). Each time, the call in which it failed
   returns its failure value with an "out of memory" message instead of
   letting std::bad_alloc out, and the same call made again gives what a
   run without the failure gives. The same replacement counts the bytes the
   reader holds, to show what a file costs it. */
#include <gtest/gtest.h>

#include <malloc.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <new>
#include <string>

#include "strovread/strovread.h"
#include "tests/strovread/writers.h"
#include "tests/support/fixtures.h"

namespace {

bool armed = false;       // counting only inside the reader's calls
long long countdown = -1; // allocations left before the one that fails
bool fired = false;

// Bytes held through operator new now, and the most held since the last
// reset: the reader's own memory (SQLite counts its own).
size_t live = 0;
size_t peak = 0;

void release(void *block) noexcept
{
    live -= malloc_usable_size(block);
    std::free(block);
}

} // namespace

void *operator new(std::size_t size)
{
    if (armed && countdown >= 0 && countdown-- == 0) {
        fired = true;
        throw std::bad_alloc();
    }
    if (void *block = std::malloc(size ? size : 1)) {
        live += malloc_usable_size(block);
        if (live > peak) peak = live;
        return block;
    }
    throw std::bad_alloc();
}
void *operator new[](std::size_t size)
{
    return operator new(size);
}
void operator delete(void *block) noexcept
{
    release(block);
}
void operator delete[](void *block) noexcept
{
    release(block);
}
void operator delete(void *block, std::size_t) noexcept
{
    release(block);
}
void operator delete[](void *block, std::size_t) noexcept
{
    release(block);
}

using namespace readertest;
using namespace strovtest;

namespace {

/* One reader call under the countdown; *inside tells whether the failing
   allocation was one of its own. */
template <typename Call>
auto counted(Call call, bool *inside) -> decltype(call())
{
    const bool before = fired;
    armed = true;
    auto result = call();
    armed = false;
    *inside = fired && !before;
    return result;
}

bool saysOutOfMemory(const char *message)
{
    return std::string(message).rfind("out of memory", 0) == 0;
}

/* A call that must survive the failure: its failure value and message, then
   the same result as without it when made again. */
template <typename Call, typename IsFailure>
auto surviving(const strov_file *file, Call call, IsFailure isFailure) -> decltype(call())
{
    bool inside = false;
    auto result = counted(call, &inside);
    if (inside) {
        EXPECT_TRUE(isFailure(result));
        if (file) {
            EXPECT_TRUE(saysOutOfMemory(strov_last_error(file))) << strov_last_error(file);
        }
        result = counted(call, &inside);
        EXPECT_FALSE(inside);
    }
    return result;
}

bool isNot(int ok, int result)
{
    return result != ok;
}

/* Everything the reader hands out for the file, as one text. */
std::string readEverything(const std::string &path)
{
    std::string out;
    strov_error error{};
    bool inside = false;
    strov_file *file = counted([&] { return strov_open(path.c_str(), &error); }, &inside);
    if (inside) {
        EXPECT_EQ(file, nullptr);
        EXPECT_EQ(error.code, STROV_ERROR_NOMEM);
        EXPECT_TRUE(saysOutOfMemory(error.message)) << error.message;
        strov_close(file);
        file = counted([&] { return strov_open(path.c_str(), &error); }, &inside);
    }
    if (!file) {
        ADD_FAILURE() << error.message;
        return out;
    }
    int rc = STROV_OK;
    for (int64_t k = 0; k < strov_column_count(file); ++k) {
        size_t length = 0;
        const char *name = strov_column_name(file, k, &length);
        out += std::string(name, length) + ":";
        // A range first, so that it is the call that reads a string table.
        const int64_t rangeRows = strov_row_count(file) - 3;
        std::string range(static_cast<size_t>(rangeRows) * strov_column_element_size(file, k), '\0');
        int rangeCode = surviving(
            file, [&] { return strov_read_column_rows(file, k, 2, rangeRows, &range[0], range.size()); },
            [](int r) { return isNot(STROV_OK, r); });
        out += std::to_string(rangeCode) + ":" + range + ":";
        std::string buffer(strov_column_decoded_size(file, k), '\0');
        rc = surviving(
            file, [&] { return strov_read_column(file, k, &buffer[0], buffer.size()); },
            [](int r) { return isNot(STROV_OK, r); });
        out += std::to_string(rc) + ":" + buffer + "\n";
        // The first look-up by number builds the table's index.
        const int64_t strings = strov_column_string_count(file, k);
        for (int64_t i = strings - 1; i >= 0; --i) {
            size_t textLength = 0;
            const char *text = surviving(
                file, [&] { return strov_column_string(file, k, i, &textLength); },
                [](const char *r) { return r == nullptr; });
            out += (text ? std::string(text, textLength) : std::string("(none)")) + ";";
        }
        const char *block = nullptr;
        size_t blockSize = 0;
        out += std::to_string(strov_column_strings(file, k, &block, &blockSize)) + ":" +
               (block ? std::string(block, blockSize) : std::string()) + "\n";
        const int64_t *offsets = nullptr;
        rc = surviving(
            file, [&] { return strov_column_string_offsets(file, k, &offsets); },
            [](int r) { return isNot(STROV_OK, r); });
        out += "offsets " + std::to_string(rc) + ":";
        for (int64_t i = 0; offsets && i <= strings; ++i) out += std::to_string(offsets[i]) + ",";
        out += "\n";
    }
    {
        const char *bytes = nullptr;
        const int64_t *offsets = nullptr;
        const unsigned char *nulls = nullptr;
        const int64_t count = strov_row_count(file) - 4;
        int rc = surviving(
            file, [&] { return strov_label_rows(file, 3, count, &bytes, &offsets, &nulls); },
            [](int r) { return isNot(STROV_OK, r); });
        out += "label rows " + std::to_string(rc) + ":";
        if (rc == STROV_OK && bytes)
            out += std::string(bytes, static_cast<size_t>(offsets[count])) +
                   std::string(reinterpret_cast<const char *>(nulls), static_cast<size_t>(count)) + "\n";
    }
    const char *bytes = nullptr;
    const int64_t *offsets = nullptr;
    const unsigned char *nulls = nullptr;
    rc = surviving(
        file, [&] { return strov_labels(file, &bytes, &offsets, &nulls); }, [](int r) { return isNot(STROV_OK, r); });
    out += "labels " + std::to_string(rc) + ":";
    if (rc == STROV_OK && bytes) out += std::string(bytes, static_cast<size_t>(offsets[strov_row_count(file)])) + "\n";
    for (int64_t e = 0; e < strov_meta_count(file); ++e)
        for (int f = 0; f < strov_meta_field_count(file); ++f) {
            const char *field = nullptr;
            size_t length = 0;
            int storage = strov_meta_field(file, e, f, &field, &length);
            out += std::to_string(storage) + (field ? std::string(field, length) : "") + ";";
        }
    for (int table = 0; table < 2; ++table)
        for (int64_t f = 0; f < strov_extra_field_count(file, table); ++f) {
            const char *value = nullptr;
            size_t length = 0;
            int storage = surviving(
                file, [&] { return strov_extra_field_value(file, table, f, 0, &value, &length); },
                [](int r) { return r == 0; });
            out += "extra " + std::to_string(storage) + (value ? std::string(value, length) : "") + "\n";
        }
    strov_close(file);

    file = counted([&] { return strov_open_for_verify(path.c_str(), &error); }, &inside);
    if (inside) {
        EXPECT_EQ(file, nullptr);
        EXPECT_EQ(error.code, STROV_ERROR_NOMEM);
        strov_close(file);
        file = counted([&] { return strov_open_for_verify(path.c_str(), &error); }, &inside);
    }
    if (!file) {
        ADD_FAILURE() << error.message;
        return out;
    }
    rc = surviving(
        file, [&] { return strov_verify(file); }, [](int r) { return r == STROV_ERROR_NOMEM; });
    out += "verify " + std::to_string(rc) + "\n";
    for (int64_t i = 0; i < strov_finding_count(file); ++i) out += strov_finding_at(file, i)->text + std::string("\n");
    strov_close(file);
    return out;
}

class OutOfMemory : public ::testing::TestWithParam<int> {};

} // namespace

TEST_P(OutOfMemory, EveryAllocationOfTheReaderMayFail)
{
    const int version = GetParam();
    if (!haveVersion(version)) GTEST_SKIP() << "no version-" << version << " library on this processor";
    TempDir dir;
    std::string path = dir.path("oom.strov");
    (version == 3 ? writeV3 : version == 2 ? writeV2 : writeV1)(path);
    const std::string expected = readEverything(path);
    ASSERT_NE(expected.find("verify 0"), std::string::npos) << expected;
    long long failures = 0;
    for (long long n = 0;; ++n) {
        countdown = n;
        fired = false;
        std::string got = readEverything(path);
        countdown = -1;
        if (!fired) break;
        ++failures;
        ASSERT_EQ(got, expected) << "after allocation " << n << " failed";
    }
    EXPECT_GT(failures, 0) << "no allocation of the reader was made to fail";
}

INSTANTIATE_TEST_SUITE_P(Versions, OutOfMemory, ::testing::Values(3, 2, 1));

namespace {

/* The reader's bytes (through operator new) and SQLite's at their highest
   during call, less what they held before. */
template <typename Call>
size_t highest(Call call)
{
    const size_t before = live;
    peak = live;
    sqlite3_memory_highwater(1);
    const sqlite3_int64 sqliteBefore = sqlite3_memory_used();
    call();
    return (peak - before) + static_cast<size_t>(sqlite3_memory_highwater(1) - sqliteBefore);
}

} // namespace

/* A string table of 16 MB of empty strings (16 million of them) costs the
   reader about its own bytes, not a string record each: at most 3 times
   the file's size, to open, to look strings up, to hand out the table and
   to verify. */
TEST(MemoryUse, AStringTableOfEmptyStringsCostsAboutItsBytes)
{
    if (!haveVersion(3)) GTEST_SKIP() << "no version-3 library on this processor";
    TempDir dir;
    const std::string path = dir.path("empty-strings.strov");
    writeV3(path);
    const int64_t tableBytes = 16 << 20;
    exec(path, "UPDATE col_data SET string_values = zeroblob(" + std::to_string(tableBytes) + ") WHERE id = 5;");
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    const size_t limit = 3 * static_cast<size_t>(info.st_size);
    const int64_t column = 4;

    size_t used = highest([&] {
        strov_error error{};
        strov_file *file = strov_open(path.c_str(), &error);
        ASSERT_NE(file, nullptr) << error.message;
        EXPECT_EQ(strov_column_string_count(file, column), tableBytes);
        for (int64_t k : {int64_t{0}, tableBytes / 2, tableBytes - 1}) {
            size_t length = 99;
            EXPECT_NE(strov_column_string(file, column, k, &length), nullptr);
            EXPECT_EQ(length, 0u);
        }
        const char *bytes = nullptr;
        size_t size = 0;
        EXPECT_EQ(strov_column_strings(file, column, &bytes, &size), 1);
        EXPECT_EQ(size, static_cast<size_t>(tableBytes));
        strov_close(file);
    });
    EXPECT_LE(used, limit) << "reading a file of " << info.st_size << " bytes";

    used = highest([&] {
        strov_error error{};
        strov_file *file = strov_open_for_verify(path.c_str(), &error);
        ASSERT_NE(file, nullptr) << error.message;
        EXPECT_EQ(strov_verify(file), STROV_OK);
        strov_close(file);
    });
    EXPECT_LE(used, limit) << "verifying a file of " << info.st_size << " bytes";
}

/* The open reads no string table (nor any label): opening a file whose
   string table is 16 MB, reading a range of another column and closing it
   cost the reader a small part of the table. */
TEST(MemoryUse, TheOpenReadsNoStringTable)
{
    if (!haveVersion(3)) GTEST_SKIP() << "no version-3 library on this processor";
    TempDir dir;
    const std::string path = dir.path("big-table.strov");
    writeV3(path);
    const int64_t tableBytes = 16 << 20;
    exec(path, "UPDATE col_data SET string_values = zeroblob(" + std::to_string(tableBytes) + ") WHERE id = 5;");
    const size_t used = highest([&] {
        strov_error error{};
        strov_file *file = strov_open(path.c_str(), &error);
        ASSERT_NE(file, nullptr) << error.message;
        EXPECT_EQ(strov_column_has_string_table(file, 4), 1);
        std::vector<int32_t> counts(rows);
        EXPECT_EQ(strov_read_column_rows(file, 1, 0, rows, counts.data(), 4 * counts.size()), STROV_OK);
        EXPECT_EQ(counts, data().ints);
        strov_close(file);
    });
    EXPECT_LE(used, static_cast<size_t>(tableBytes / 16));
}
