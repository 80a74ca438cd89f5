/*
 * Drives the version-3 column writers with host arrays, then reads the finished file back with
 * SQL. Columns supplies the arrays for N rows, and everyKind pairs a write call with the col_data
 * row it must leave, so the same table serves normal, refused and failing writes. A run begins
 * with startDataset or reopenDataset, and the rows are queried after endDataset has closed it.
 * Outcomes are judged by return value, the shared messages list, the stored rows and the digest of
 * the column names. The later tests hold large columns, which are stored in a second way, to the
 * results of a direct insert.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string.h>
#include <vector>

#include "tests/strov3/fixture.h"

using namespace strov3test;

namespace {

// SQLite's own texts for SQLITE_MISUSE and, below, SQLITE_TOOBIG. The tests compare whole
// messages, so a writer that reworded or prefixed them would fail here.
const std::string misuse = "bad parameter or other API misuse";
const std::string tooBig = "string or blob too big";

// Each element's bytes reversed: what a handle whose host order is not the
// file's stores.
template <typename T>
std::string reversedElements(const std::vector<T> &values)
{
    std::string out = bytesOf(values);
    // Bytes change places within an element while the elements keep their order: an int32_t 1 held
    // as 01 00 00 00 becomes 00 00 00 01.
    for (size_t at = 0; at < out.size(); at += sizeof(T)) std::reverse(out.begin() + at, out.begin() + at + sizeof(T));
    return out;
}

// Host arrays for an N-row dataset, sized exactly so that a read past them
// shows under the sanitizers.
struct Columns {
    // Eight rows share a byte of bits and four share a byte of str4, both rounded up: 9 rows need
    // 2 and 3 bytes. With n = 0 every vector is empty.
    explicit Columns(int32_t n) : bits((n + 7) / 8), ints(n), floats(n), doubles(n), codes(n), str4((n + 3) / 4)
    {
        // The cast keeps the low byte, so i = 7 gives 260 - 256 = 4. Unused bits of the last byte
        // are not cleared: at 9 rows the second byte is 38 with one row in it, and the tests
        // expect that byte stored as it stands.
        for (size_t i = 0; i < bits.size(); i++) bits[i] = static_cast<unsigned char>(i * 37 + 1);
        for (int32_t i = 0; i < n; i++) {
            // The unsigned factor makes the product wrap modulo 2^32 instead of overflowing a
            // signed int. Row 2 gives 5308871522 - 4294967296 = 1013904226.
            ints[i] = static_cast<int32_t>(i * 2654435761u);
            floats[i] = static_cast<float>(i) * 0.37f - 11.0f;
            doubles[i] = static_cast<double>(i) * -1.0e-3 + 0.5;
            // The codes run 0, 1, 2, 0 and so on, so each has an entry in the three-string colours
            // table.
            codes[i] = i % 3;
        }
        // 0xE4 is binary 11 10 01 00, which holds each of the four two-bit codes once. The XOR
        // varies the bytes from there: 0xE5 follows, then 0xE6.
        for (size_t i = 0; i < str4.size(); i++) str4[i] = static_cast<unsigned char>(0xE4 ^ i);
        // Row 1 holds the library's missing values, so the byte comparisons also show that the
        // writers pass them through unchanged. The guard keeps datasets of 0 or 1 rows from being
        // written past their end.
        if (n > 1) {
            ints[1] = missingValueInt();
            floats[1] = missingValueFloat();
            doubles[1] = missingValueDouble();
        }
    }
    std::vector<unsigned char> bits;
    std::vector<int32_t> ints;
    std::vector<float> floats;
    std::vector<double> doubles;
    std::vector<int32_t> codes;
    std::vector<unsigned char> str4;
    // Compares by value, to show that a writer left the host's arrays alone. A NaN among the
    // floats or doubles would make even an untouched copy compare unequal, so the fill values must
    // not produce one.
    bool operator==(const Columns &o) const
    {
        return bits == o.bits && ints == o.ints && floats == o.floats && doubles == o.doubles && codes == o.codes &&
               str4 == o.str4;
    }
};

const char *const colours[] = {"red", "", "gr\xc3\xbcn"};
// The expected table is each string followed by a zero byte: 4 bytes for red, 1 for the empty
// string and 6 for the last, whose third letter takes two bytes, which makes 11. The length must
// be given, since the constructor would otherwise stop at the first zero.
const std::string colourList = std::string("red\0\0gr\xc3\xbcn\0", 11);
const char *const sizes[] = {"S", "M", "L", "XL"};
// Counted the same way: 2 + 2 + 2 + 3 = 9 bytes.
const std::string sizeList = std::string("S\0M\0L\0XL\0", 9);

// One column write and the col_data row it must give (id excluded).
struct ColumnCase {
    std::string name;
    int type;
    int format;
    // The name is a parameter, not taken from the case, so that a test can make the same write
    // under another name, as the failing-step test does.
    std::function<int32_t(Dataset *, const Columns &, const char *)> write;
    // This and data are functions of the host arrays, so one table of cases serves any row count.
    std::function<Cell(const Columns &)> stringValues;
    std::function<std::string(const Columns &)> data;
};

// Expected of the numeric and bool kinds and of the Str4 column at format 3: string_values is SQL
// NULL.
Cell noTable(const Columns &)
{
    return null();
}
// Expected where a string kind is written with a count of 0: string_values is then a blob of no
// bytes, not NULL.
Cell emptyTable(const Columns &)
{
    return blob("");
}

// The order matters: ids follow it, and DataBlobLengthsAtNineRows lists its lengths in it. A new
// or moved case needs that list changed too.
std::vector<ColumnCase> everyKind()
{
    using C = const Columns &;
    // A null string table is accepted when the count is 0, as two of the cases show. Format 3
    // drops the table for type 21 but not for type 5: "no strings" has format 3 as well and still
    // expects an empty blob.
    return {
        {"flag", 1, 0, [](Dataset *ds, C c, const char *n) { return addBoolColumn(ds, n, c.bits.data(), 0); }, noTable,
         [](C c) { return bytesOf(c.bits); }},
        {"count", 2, 7, [](Dataset *ds, C c, const char *n) { return addIntColumn(ds, n, c.ints.data(), 7); }, noTable,
         [](C c) { return bytesOf(c.ints); }},
        {"price", 3, -2, [](Dataset *ds, C c, const char *n) { return addDoubleColumn(ds, n, c.doubles.data(), -2); },
         noTable, [](C c) { return bytesOf(c.doubles); }},
        {"ratio", 4, 1, [](Dataset *ds, C c, const char *n) { return addFloatColumn(ds, n, c.floats.data(), 1); },
         noTable, [](C c) { return bytesOf(c.floats); }},
        {"colour", 5, 0,
         [](Dataset *ds, C c, const char *n) { return addStrColumn(ds, n, c.codes.data(), colours, 3, 0); },
         [](C) { return blob(colourList); }, [](C c) { return bytesOf(c.codes); }},
        {"no strings", 5, 3,
         [](Dataset *ds, C c, const char *n) { return addStrColumn(ds, n, c.codes.data(), nullptr, 0, 3); }, emptyTable,
         [](C c) { return bytesOf(c.codes); }},
        {"size", 21, 0,
         [](Dataset *ds, C c, const char *n) { return addStr4Column(ds, n, c.str4.data(), sizes, 4, 0); },
         [](C) { return blob(sizeList); }, [](C c) { return bytesOf(c.str4); }},
        {"size none", 21, 0,
         [](Dataset *ds, C c, const char *n) { return addStr4Column(ds, n, c.str4.data(), nullptr, 0, 0); }, emptyTable,
         [](C c) { return bytesOf(c.str4); }},
        // Format 3 carries no string table: the strings are not even read.
        {"size f3", 21, 3,
         [](Dataset *ds, C c, const char *n) { return addStr4Column(ds, n, c.str4.data(), nullptr, 4, 3); }, noTable,
         [](C c) { return bytesOf(c.str4); }},
    };
}

// The tests compare this entry with an MD5 over the column names joined in writing order. Column
// data plays no part in it.
std::string columnDigest(const std::string &file)
{
    return scalar(file, "SELECT value FROM meta_data WHERE table_name = 'col_data' AND name = 'field_MD5'");
}

using Columns3 = Strov3;

} // namespace

TEST_F(Columns3, EveryKindStoresExactBytesAtEachSize)
{
    // The last two: four-byte columns of just 32 MiB, bound as a blob, and of
    // one value more, written into a zero-filled row through incremental blob
    // I/O (the doubles take that way at both).
    for (int32_t n : {0, 9, 4099, 8388608, 8388609}) {
        // Each pass starts a dataset on the path the previous pass used. The expected ids begin at
        // 1 again, so startDataset must leave none of the earlier columns behind.
        SCOPED_TRACE(n);
        Columns host(n);
        // A full copy taken before the first write, for the comparison after the run.
        const Columns before = host;
        Dataset *ds = startDataset(file.c_str(), "kinds", n, collectMessage);
        ASSERT_NE(ds, nullptr);
        Rows expected;
        std::string names;
        int id = 0;
        for (const ColumnCase &c : everyKind()) {
            EXPECT_EQ(c.write(ds, host, c.name.c_str()), 1) << c.name;
            expected.push_back({integer(++id), text(c.name), integer(c.type), integer(c.format), c.stringValues(host),
                                blob(c.data(host))});
            // Collects the names in the order written, because the digest depends on that order.
            names += c.name;
        }
        endDataset(ds, 0);
        EXPECT_TRUE(messages.empty());
        EXPECT_TRUE(host == before) << "the host's arrays changed";
        EXPECT_EQ(query(file, "SELECT id, name, type, format, string_values, data FROM col_data ORDER BY id"),
                  expected);
        EXPECT_EQ(columnDigest(file), referenceMd5(names));
    }
}

// The lengths are literals, so this test does not lean on the size arithmetic in Columns as the
// others do. Nine rows take 9 * 4 = 36 bytes as int, float or string codes, 9 * 8 = 72 as double,
// 2 as bits and 3 as two-bit codes.
TEST_F(Columns3, DataBlobLengthsAtNineRows)
{
    Columns host(9);
    Dataset *ds = startDataset(file.c_str(), "nine", 9, collectMessage);
    ASSERT_NE(ds, nullptr);
    for (const ColumnCase &c : everyKind()) EXPECT_EQ(c.write(ds, host, c.name.c_str()), 1);
    endDataset(ds, 0);
    EXPECT_EQ(query(file, "SELECT length(data) FROM col_data ORDER BY id"), (Rows{{integer(2)},
                                                                                  {integer(36)},
                                                                                  {integer(72)},
                                                                                  {integer(36)},
                                                                                  {integer(36)},
                                                                                  {integer(36)},
                                                                                  {integer(3)},
                                                                                  {integer(3)},
                                                                                  {integer(3)}}));
}

// The pairs xy, z and x, yz must give one and the same digest. A repeated name is stored twice and
// counted twice, and a dataset without columns still gets a digest entry.
TEST_F(Columns3, NamesEnterTheDigestInOrderWithoutSeparators)
{
    struct Case {
        std::vector<std::string> names;
        std::string concatenated;
    } cases[] = {
        {{"xy", "z"}, "xyz"}, {{"x", "yz"}, "xyz"}, {{"dup", "dup"}, "dupdup"}, {{"", "a"}, "a"}, {{}, ""},
    };
    Columns host(3);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.concatenated);
        Dataset *ds = startDataset(file.c_str(), "names", 3, collectMessage);
        ASSERT_NE(ds, nullptr);
        Rows expected;
        for (const std::string &name : c.names) {
            EXPECT_EQ(addIntColumn(ds, name.c_str(), host.ints.data(), 0), 1);
            expected.push_back({text(name)});
        }
        endDataset(ds, 0);
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(query(file, "SELECT name FROM col_data ORDER BY id"), expected);
        EXPECT_EQ(columnDigest(file), referenceMd5(c.concatenated));
    }
}

// A two-bit code can tell four strings apart, so a count of 5 is refused, even at format 3 where
// no table is stored. Unlike the misuse cases, this refusal gives 0 without a message.
TEST_F(Columns3, Str4TakesAtMostFourStrings)
{
    struct Case {
        int32_t count;
        int format;
        int32_t result;
    } cases[] = {{4, 0, 1}, {5, 0, 0}, {5, 3, 0}, {100, 0, 0}};
    Columns host(5);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.count);
        // The array really has five entries, so the cases with a count of 5 are refused for the
        // count alone. The count of 100 comes with a null table, which a writer that read first
        // would trip over.
        const char *const many[] = {"a", "b", "c", "d", "e"};
        Dataset *ds = startDataset(file.c_str(), "str4", 5, collectMessage);
        ASSERT_NE(ds, nullptr);
        // An accepted column goes in first, to show that the refusal that may follow disturbs
        // neither its row nor its part of the digest.
        ASSERT_EQ(addIntColumn(ds, "before", host.ints.data(), 0), 1);
        // The refusal comes before anything is read.
        EXPECT_EQ(addStr4Column(ds, "codes", host.str4.data(), c.count <= 5 ? many : nullptr, c.count, c.format),
                  c.result);
        endDataset(ds, 0);
        EXPECT_TRUE(messages.empty());
        Rows expected{{text("before")}};
        if (c.result) expected.push_back({text("codes")});
        EXPECT_EQ(query(file, "SELECT name FROM col_data ORDER BY id"), expected);
        EXPECT_EQ(columnDigest(file), referenceMd5(c.result ? "beforecodes" : "before"));
    }
}

// A handle from openStrov alone has had no dataset started on it. Each writer must give 0 and one
// misuse message, and the file must end without a single table.
TEST_F(Columns3, BareHandleRefusesEveryWriterWithMisuse)
{
    Columns host(4);
    Dataset *ds = openStrov(file.c_str(), collectMessage, 1);
    ASSERT_NE(ds, nullptr);
    for (const ColumnCase &c : everyKind()) EXPECT_EQ(c.write(ds, host, c.name.c_str()), 0) << c.name;
    endDataset(ds, 0);
    // Checked after endDataset, so the exact count also shows that ending such a handle adds no
    // message.
    EXPECT_EQ(messages, std::vector<std::string>(everyKind().size(), misuse));
    EXPECT_EQ(scalar(file, "SELECT COUNT(*) FROM sqlite_master"), "0");
}

// The callback is handed over when a dataset is opened, so without a handle a writer has nothing
// to report through and the return value is the only sign.
TEST_F(Columns3, NullHandleGivesZeroSilently)
{
    Columns host(4);
    for (const ColumnCase &c : everyKind()) EXPECT_EQ(c.write(nullptr, host, c.name.c_str()), 0) << c.name;
    EXPECT_TRUE(messages.empty());
}

TEST_F(Columns3, MissingArraysAreRefusedBeforeAnythingIsWritten)
{
    Dataset *ds = startDataset(file.c_str(), "demo", 3, collectMessage);
    ASSERT_NE(ds, nullptr);
    int32_t codes[3] = {0, 1, 0};
    unsigned char packed[1] = {0};
    // The null second entry is reached only with a count of 2. The "string codes" case passes a
    // count of 0, which leaves the missing codes as its one fault.
    const char *withHole[] = {"a", nullptr};
    struct Case {
        const char *what;
        std::function<int32_t()> call;
    } cases[] = {
        {"bool data", [&] { return addBoolColumn(ds, "b", nullptr, 0); }},
        {"int data", [&] { return addIntColumn(ds, "i", nullptr, 0); }},
        {"float data", [&] { return addFloatColumn(ds, "f", nullptr, 0); }},
        {"double data", [&] { return addDoubleColumn(ds, "d", nullptr, 0); }},
        {"string codes", [&] { return addStrColumn(ds, "s", nullptr, withHole, 0, 0); }},
        {"string table", [&] { return addStrColumn(ds, "s", codes, nullptr, 2, 0); }},
        {"string entry", [&] { return addStrColumn(ds, "s", codes, withHole, 2, 0); }},
        {"str4 entry", [&] { return addStr4Column(ds, "s4", packed, withHole, 2, 0); }},
        {"column name", [&] { return addIntColumn(ds, nullptr, codes, 0); }},
        {"labels", [&] { return addRowLabels(ds, "h", nullptr, nullptr); }},
        {"int values", [&] { return setAuxFieldIntValues(ds, "row_data", "label", nullptr, 2, nullptr); }},
        {"double values", [&] { return setAuxFieldDoubleValues(ds, "row_data", "label", nullptr, 2, nullptr); }},
        {"string values", [&] { return setAuxFieldStringValues(ds, "row_data", "label", withHole, 2, nullptr); }},
    };
    // The cases share one open run, so a refused call must also leave the handle fit for the next.
    // Clearing the messages first ties exactly one misuse message to each call.
    for (const Case &c : cases) {
        messages.clear();
        EXPECT_EQ(c.call(), 0) << c.what;
        EXPECT_EQ(messages, std::vector<std::string>{misuse}) << c.what;
    }
    // The run is ended normally, so that anything a refused call had stored would be committed and
    // show up in the counts below.
    endDataset(ds, 0);
    EXPECT_EQ(scalar(file, "SELECT COUNT(*) FROM col_data"), "0");
    EXPECT_EQ(scalar(file, "SELECT COUNT(*) FROM row_data"), "0");
    EXPECT_EQ(scalar(file, "SELECT COUNT(*) FROM meta_data WHERE name LIKE 'row_label%'"), "0");
    EXPECT_EQ(scalar(file, "SELECT value FROM meta_data WHERE table_name = 'col_data' AND name = 'field_MD5'"),
              referenceMd5(""));
}

// SQLite's own limit refuses the blob at the bind; with 32-bit length
// arithmetic 4N and 8N would wrap to 4 and 8 bytes and a column would be
// stored from a few bytes of the host's memory.
TEST_F(Columns3, BlobPastTheLimitIsRefusedBySqliteOnEveryArchitecture)
{
    // 4N is 4294967300, or 2^32 + 4, and 8N is 8589934600, or 2^33 + 8. The small arrays below
    // hold at least the wrapped 4 and 8 bytes, so a wrapped write would succeed and be caught by
    // its result.
    const int32_t n = (1 << 30) + 1;
    const int32_t ints[2] = {1, 2};
    const float floats[2] = {1, 2};
    const double doubles[2] = {1, 2};
    const unsigned char bits[1] = {1};
    // With 0 the numeric writers work from a reversed copy of the host's array. The length must be
    // refused before that copy is filled, or arrays of two elements would be read far past their
    // end.
    for (int32_t nativeOrder : {1, 0}) {
        SCOPED_TRACE(nativeOrder);
        messages.clear();
        Dataset *ds = startDataset(file.c_str(), "huge", n, collectMessage);
        ASSERT_NE(ds, nullptr);
        ds->nativeByteOrder = nativeOrder;
        EXPECT_EQ(addIntColumn(ds, "i", ints, 0), 0);
        EXPECT_EQ(addFloatColumn(ds, "f", floats, 0), 0);
        EXPECT_EQ(addDoubleColumn(ds, "d", doubles, 0), 0);
        EXPECT_EQ(addStrColumn(ds, "s", ints, colours, 3, 0), 0);
        EXPECT_EQ(messages, std::vector<std::string>(4, tooBig));
        // The bit-packed blob is within the default limit; lowered, it too is
        // refused before a byte of it is read, and the statement still works.
        sqlite3_limit(ds->db, SQLITE_LIMIT_LENGTH, 1000);
        // The bits would take 134217729 bytes and the two-bit codes 268435457, both under SQLite's
        // default of 1000000000.
        EXPECT_EQ(addBoolColumn(ds, "b", bits, 0), 0);
        EXPECT_EQ(addStr4Column(ds, "s4", bits, sizes, 4, 0), 0);
        EXPECT_EQ(messages.size(), 6u);
        EXPECT_EQ(messages.back(), tooBig);
        // The default is put back before endDataset, so that the lowered limit has no say in what
        // is stored at the end of the run.
        sqlite3_limit(ds->db, SQLITE_LIMIT_LENGTH, 1000000000);
        endDataset(ds, 0);
        EXPECT_EQ(scalar(file, "SELECT COUNT(*) FROM col_data"), "0");
        EXPECT_EQ(columnDigest(file), referenceMd5(""));
    }
}

// The record passes the limit while each bound value is within it: the bind
// succeeds and the step fails inside the open run. The statement must be
// ready for the next column afterwards. At the second size the four- and
// eight-byte columns take the zero-filled row and incremental blob I/O.
TEST_F(Columns3, FailedStepLeavesTheStatementReadyAndTheRunOpen)
{
    for (int32_t n : {1000, 8388609}) {
        SCOPED_TRACE(n);
        messages.clear();
        Columns host(n);
        const Columns before = host;
        const std::vector<ColumnCase> kinds = everyKind();
        Dataset *ds = startDataset(file.c_str(), "steps", n, collectMessage);
        ASSERT_NE(ds, nullptr);
        // A negative value changes nothing and returns the limit in force.
        const int defaultLimit = sqlite3_limit(ds->db, SQLITE_LIMIT_LENGTH, -1);
        Rows expected;
        std::string names;
        int id = 0;
        for (const ColumnCase &c : kinds) {
            SCOPED_TRACE(c.name);
            messages.clear();
            const std::string data = c.data(host);
            const Cell strings = c.stringValues(host);
            // One byte above the larger bound value lets both binds pass, while the record, which
            // adds the name and a header, goes over. At 1000 rows the flag data are 125 bytes and
            // the limit 126, and the 12 bytes of "failing flag" alone bring the record to 137.
            sqlite3_limit(ds->db, SQLITE_LIMIT_LENGTH,
                          static_cast<int>(std::max(data.size(), strings.bytes.size())) + 1);
            // The failing write has a name of its own, so a row it left behind, or a name that
            // slipped into the digest, would show in the comparisons after the run.
            EXPECT_EQ(c.write(ds, host, ("failing " + c.name).c_str()), 0);
            EXPECT_EQ(messages, std::vector<std::string>{tooBig});
            // Autocommit is off while a transaction is open, so 0 means that the failed step did
            // not roll back the columns already written.
            EXPECT_EQ(sqlite3_get_autocommit(ds->db), 0) << "the run's transaction was lost";
            sqlite3_limit(ds->db, SQLITE_LIMIT_LENGTH, defaultLimit);
            // The same column again at the normal limit. It takes the next id in sequence, so the
            // failed attempt must not have used one up.
            EXPECT_EQ(c.write(ds, host, c.name.c_str()), 1);
            expected.push_back({integer(++id), text(c.name), integer(c.type), blob(data)});
            names += c.name;
        }
        // The list was last cleared before the final kind, so it holds that kind's one failure and
        // nothing from the successful write after it.
        EXPECT_EQ(messages, std::vector<std::string>{tooBig});
        endDataset(ds, 0);
        EXPECT_TRUE(host == before);
        EXPECT_EQ(query(file, "SELECT id, name, type, data FROM col_data ORDER BY id"), expected);
        EXPECT_EQ(columnDigest(file), referenceMd5(names));
        EXPECT_EQ(scalar(file, "PRAGMA integrity_check"), "ok");
    }
}

// The copy path of a host whose byte order is not the file's: each numeric
// element reversed in a private copy, the host's array left alone.
TEST_F(Columns3, ForeignByteOrderStoresReversedElementsFromACopy)
{
    const int32_t n = 9;
    Columns host(n);
    const Columns before = host;
    Dataset *ds = startDataset(file.c_str(), "swap", n, collectMessage);
    ASSERT_NE(ds, nullptr);
    // Makes the writers treat this host's order as foreign to the file's, whatever machine the
    // test runs on.
    ds->nativeByteOrder = 0;
    EXPECT_EQ(addIntColumn(ds, "i", host.ints.data(), 0), 1);
    EXPECT_EQ(addFloatColumn(ds, "f", host.floats.data(), 0), 1);
    EXPECT_EQ(addDoubleColumn(ds, "d", host.doubles.data(), 0), 1);
    EXPECT_EQ(addStrColumn(ds, "s", host.codes.data(), colours, 3, 0), 1);
    EXPECT_EQ(addBoolColumn(ds, "b", host.bits.data(), 0), 1);
    EXPECT_EQ(addStr4Column(ds, "s4", host.str4.data(), sizes, 2, 0), 1);
    endDataset(ds, 0);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(host == before);
    // String codes are four-byte integers and are reversed like the ints. The bool and Str4
    // columns consist of single bytes, which have no order to change, and are stored as given.
    EXPECT_EQ(query(file, "SELECT data FROM col_data ORDER BY id"), (Rows{{blob(reversedElements(host.ints))},
                                                                          {blob(reversedElements(host.floats))},
                                                                          {blob(reversedElements(host.doubles))},
                                                                          {blob(reversedElements(host.codes))},
                                                                          {blob(bytesOf(host.bits))},
                                                                          {blob(bytesOf(host.str4))}}));
}

TEST_F(Columns3, ReopenedRunAppendsColumnsAndChainsTheDigest)
{
    Columns host(4);
    Dataset *ds = startDataset(file.c_str(), "chain", 4, collectMessage);
    ASSERT_NE(ds, nullptr);
    ASSERT_EQ(addIntColumn(ds, "first", host.ints.data(), 0), 1);
    endDataset(ds, 0);
    // Read before the reopen, because the second run replaces this entry.
    const std::string firstDigest = columnDigest(file);
    EXPECT_EQ(firstDigest, referenceMd5("first"));

    // No labels were written: the reopened handle has 0 rows, and its columns
    // are empty, whatever the file's first column holds.
    ds = reopenDataset(file.c_str(), collectMessage);
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(ds->rowCount, 0);
    EXPECT_EQ(addBoolColumn(ds, "second", host.bits.data(), 0), 1);
    EXPECT_EQ(addStr4Column(ds, "third", host.str4.data(), sizes, 1, 0), 1);
    endDataset(ds, 0);
    EXPECT_TRUE(messages.empty());
    // The first column keeps its 4 * 4 = 16 bytes and the ids go on from it, although the reopened
    // handle writes columns of no rows.
    EXPECT_EQ(query(file, "SELECT id, name, length(data) FROM col_data ORDER BY id"),
              (Rows{{integer(1), text("first"), integer(16)},
                    {integer(2), text("second"), integer(0)},
                    {integer(3), text("third"), integer(0)}}));
    // The second run's digest is built from the first digest and the names this run added, not
    // from all three names afresh.
    EXPECT_EQ(columnDigest(file), referenceChainedMd5(firstDigest, "secondthird"));
}

namespace {

// Columns of one value more than 32 MiB go into a zero-filled row written
// through incremental blob I/O, those of exactly 32 MiB are bound whole. On a
// col_data declared otherwise than the format declares it, both ways must
// give the same results, messages and rows.
const int32_t directRows = 8388608;
// 8388609 * 4 = 33554436 bytes, four past 32 MiB.
const int32_t largeRows = directRows + 1;

// One write on a redeclared table. With strings set, the array goes in as the codes of a string
// column instead of as an int column.
struct LargeWrite {
    const char *name;
    int values; // 0 or 1: which of the two arrays
    bool strings;
    int32_t result;
};

// SQLite works out checks, generated columns and index entries when a row is inserted, not when
// its bytes are later written through a blob handle. A zero-filled row completed that way could
// leave them describing the zeros, so each declaration here makes such a difference visible in a
// result, a message or the extra expression.
struct Redeclaration {
    const char *what;
    // Spliced in after the last column, so it is either empty or starts with a comma.
    const char *clause; // added to the declaration of col_data
    const char *index;  // then run, when not null
    std::vector<LargeWrite> writes;
    std::vector<std::string> messages;
    Rows rows;         // id, name, the array the data equal ("0", "1" or "other"), extra
    const char *extra; // an SQL expression read beside each row
};

// col_data declared anew inside the run, on the handle's connection: the
// insert statements are prepared again at their next step.
void redeclare(Dataset *ds, const Redeclaration &c)
{
    // Has to run after startDataset and before the first write. The column names stay the same, so
    // the library's insert still fits the new table.
    exec(ds->db, std::string("DROP TABLE col_data; CREATE TABLE col_data ( id INTEGER PRIMARY KEY, name TEXT, "
                             "type INT, format INT, string_values BLOB, data BLOB") +
                     c.clause + ");");
    if (c.index != nullptr) exec(ds->db, c.index);
}

std::vector<Redeclaration> redeclarations()
{
    // The default extra is NULL, matching declarations whose extra expression is the SQL word
    // NULL.
    auto row = [](int id, const char *name, const char *data, Cell extra = null()) {
        return std::vector<Cell>{integer(id), text(name), text(data), extra};
    };
    // SQLite quotes the text of an unnamed check in its message, so this must match the clause of
    // that case character for character.
    const char *const zerosPass = "CHECK constraint failed: substr(data, 1, 1) = x'00'";
    // An ignored insert still returns 1, so its name enters the digest without a row: that case
    // has two rows but a digest over "aaab". A replacing insert takes its id while the old row
    // still exists, hence id 2. Where INDEXED BY appears, the value must be found through the
    // index, which fails if the index holds entries for the zeros. The heads 01000000 and 5B5A5A5A
    // are the first values of the two arrays, 1 and 1 ^ 0x5a5a5a5a, low byte first.
    return {
        {"as the format declares it",
         "",
         nullptr,
         {{"a", 0, false, 1}, {"b", 1, true, 1}},
         {},
         {row(1, "a", "0"), row(2, "b", "1")},
         "NULL"},
        {"a repeated name ignored",
         ", UNIQUE (name) ON CONFLICT IGNORE",
         nullptr,
         {{"a", 0, false, 1}, {"a", 1, false, 1}, {"a", 1, true, 1}, {"b", 1, true, 1}},
         {},
         {row(1, "a", "0"), row(2, "b", "1")},
         "NULL"},
        {"a repeated name replacing",
         ", UNIQUE (name) ON CONFLICT REPLACE",
         nullptr,
         {{"a", 0, false, 1}, {"a", 1, false, 1}},
         {},
         {row(2, "a", "1")},
         "NULL"},
        {"an index on type and data",
         "",
         "CREATE INDEX col_data_type_data ON col_data (type, data);",
         {{"a", 0, false, 1}, {"b", 1, true, 1}},
         {},
         {row(1, "a", "0"), row(2, "b", "1")},
         "NULL"},
        {"an index on an expression of the data",
         "",
         "CREATE INDEX col_data_head ON col_data (substr(data, 1, 4));",
         {{"a", 0, false, 1}, {"b", 1, true, 1}},
         {},
         {row(1, "a", "0"), row(2, "b", "1")},
         "NULL"},
        {"a partial index judging the data",
         "",
         "CREATE INDEX col_data_marked ON col_data (name) WHERE substr(data, 1, 1) = x'01';",
         {{"a", 0, false, 1}, {"b", 1, true, 1}},
         {},
         {row(1, "a", "0", integer(1)), row(2, "b", "1", integer(0))},
         "(SELECT COUNT(*) FROM col_data AS m INDEXED BY col_data_marked WHERE substr(m.data, 1, 1) = x'01' AND "
         "m.id = col_data.id)"},
        {"a check the zeros fail",
         ", CHECK (substr(data, 1, 1) <> x'00')",
         nullptr,
         {{"a", 0, false, 1}, {"b", 1, true, 1}},
         {},
         {row(1, "a", "0"), row(2, "b", "1")},
         "NULL"},
        {"a check only the zeros pass",
         ", CHECK (substr(data, 1, 1) = x'00')",
         nullptr,
         {{"a", 0, false, 0}, {"b", 1, true, 0}},
         {zerosPass, zerosPass},
         {},
         "NULL"},
        {"a stored generated column",
         ", head BLOB AS (substr(data, 1, 4)) STORED",
         nullptr,
         {{"a", 0, false, 1}, {"b", 1, true, 1}},
         {},
         {row(1, "a", "0", text("01000000")), row(2, "b", "1", text("5B5A5A5A"))},
         "hex(head)"},
        {"an index on a virtual generated column",
         ", head BLOB AS (substr(data, 1, 4)) VIRTUAL",
         "CREATE INDEX col_data_head ON col_data (head);",
         {{"a", 0, false, 1}, {"b", 1, true, 1}},
         {},
         {row(1, "a", "0", text("01000000")), row(2, "b", "1", text("5B5A5A5A"))},
         "(SELECT hex(head) FROM col_data AS h INDEXED BY col_data_head WHERE h.head = col_data.head)"},
    };
}

} // namespace

TEST_F(Columns3, LargeColumnsGiveWhatTheDirectInsertGivesOnAnyDeclaration)
{
    for (int32_t n : {directRows, largeRows}) {
        // Every value's first byte is not zero, and the two arrays differ.
        std::vector<int32_t> arrays[2] = {std::vector<int32_t>(n), std::vector<int32_t>(n)};
        // Setting the lowest bit makes the low byte odd and so not zero. 0x5a is even, so the XOR
        // leaves it odd in the second array while changing every value.
        for (int32_t i = 0; i < n; i++) {
            arrays[0][i] = static_cast<int32_t>(static_cast<uint32_t>(i) * 2654435761u | 1u);
            arrays[1][i] = arrays[0][i] ^ 0x5a5a5a5a;
        }
        const std::string bytes[2] = {bytesOf(arrays[0]), bytesOf(arrays[1])};
        for (const Redeclaration &c : redeclarations()) {
            SCOPED_TRACE(std::string(c.what) + (n == largeRows ? ", large" : ", direct"));
            messages.clear();
            Dataset *ds = startDataset(file.c_str(), "large", n, collectMessage);
            ASSERT_NE(ds, nullptr);
            redeclare(ds, c);
            std::string names;
            for (const LargeWrite &w : c.writes) {
                const int32_t *values = arrays[w.values].data();
                // The array values serve directly as string codes, though nearly all lie outside
                // the three colours. The stored data must equal them all the same.
                int32_t result =
                    w.strings ? addStrColumn(ds, w.name, values, colours, 3, 0) : addIntColumn(ds, w.name, values, 0);
                EXPECT_EQ(result, w.result) << w.name;
                // Follows the return value, not the rows: an ignored or later replaced column
                // counts towards the digest too.
                if (result == 1) names += w.name;
            }
            EXPECT_EQ(sqlite3_get_autocommit(ds->db), 0) << "the run's transaction was lost";
            endDataset(ds, 0);
            EXPECT_EQ(messages, c.messages);
            Rows rows = query(file, std::string("SELECT id, name, data, ") + c.extra + " FROM col_data ORDER BY id");
            for (std::vector<Cell> &r : rows) {
                // Swaps the 32 MiB of data for a short label, so rows can be compared with the
                // table and a mismatch prints readably.
                r[2] = text(r[2].bytes == bytes[0] ? "0" : r[2].bytes == bytes[1] ? "1" : "other");
            }
            EXPECT_EQ(rows, c.rows);
            EXPECT_EQ(columnDigest(file), referenceMd5(names));
            EXPECT_EQ(scalar(file, "PRAGMA integrity_check"), "ok");
        }
    }
}

// Pages of a large column's data that look like its zero-filled pages (all
// zeros, or zeros after a first value) are written as data, and the file
// holds every byte the host gave.
TEST_F(Columns3, LargeColumnsOfZerosReadBackAsWritten)
{
    const int32_t n = largeRows;
    // 16384 rows are 64 KiB, and i + 1 keeps the marked values from being zero, even at row 0. A
    // shift by 18 counts whole MiB of four-byte values: rows 0 to 262143 are zeros, and the next
    // 262144 hold their own row number.
    struct Case {
        const char *what;
        std::function<int32_t(int32_t)> value;
    } cases[] = {
        {"all zeros", [](int32_t) { return 0; }},
        {"a value every 16384 rows", [](int32_t i) { return i % 16384 == 0 ? i + 1 : 0; }},
        {"zeros over every other MiB", [](int32_t i) { return (i >> 18) % 2 == 0 ? 0 : i; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        std::vector<int32_t> values(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; i++) values[static_cast<size_t>(i)] = c.value(i);
        Dataset *ds = startDataset(file.c_str(), "zeros", n, collectMessage);
        ASSERT_NE(ds, nullptr);
        EXPECT_EQ(addIntColumn(ds, "a", values.data(), 0), 1);
        // The same bytes go through the float writer, so both columns are compared with one
        // expected blob.
        EXPECT_EQ(addFloatColumn(ds, "b", reinterpret_cast<const float *>(values.data()), 0), 1);
        endDataset(ds, 0);
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(query(file, "SELECT data FROM col_data ORDER BY id"),
                  (Rows{{blob(bytesOf(values))}, {blob(bytesOf(values))}}));
        EXPECT_EQ(scalar(file, "PRAGMA integrity_check"), "ok");
    }
}
