#ifndef STROV_TESTS_READBACK_H
#define STROV_TESTS_READBACK_H

/* Test fixtures: a temporary directory, reading a dataset file back through
   SQLite, and collecting what a library reports or prints. */

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace strovtest {

/* A fresh directory, removed with its content at the end of the test. */
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    std::string path(const std::string &name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

/* SQLite's own VFS on this system, the one the lockless VFS copies. */
#ifdef _WIN32
inline const char *platformVfs()
{
    return "win32";
}
#else
inline const char *platformVfs()
{
    return "unix";
}
#endif

/* Makes the directory path (mode 0700 where modes exist); true when made. */
bool makeDirectory(const std::string &path);

/* One value as SQLite returns it: its storage class and its exact bytes. */
struct Cell {
    int type = SQLITE_NULL;
    std::string bytes;
    bool operator==(const Cell &other) const { return type == other.type && bytes == other.bytes; }
};
Cell null();
Cell integer(long long value);
Cell real(double value);
Cell text(const std::string &value);
Cell blob(const std::string &value);
std::string describe(const Cell &cell);
void PrintTo(const Cell &cell, std::ostream *os);

using Rows = std::vector<std::vector<Cell>>;

/* Runs a query on the file in a connection of its own; fails the test when
   the query fails. */
Rows query(const std::string &file, const std::string &sql);

/* Runs statements on the file outside the library; fails the test when they
   fail. */
void exec(const std::string &file, const std::string &sql);

/* Runs statements on an open connection, such as a handle's own (a TEMP
   trigger reaches only the connection that made it); fails the test when
   they fail. */
void exec(sqlite3 *db, const std::string &sql);

/* The first length bytes of a host array, as a column stores them. */
inline std::string bytesOf(const void *data, size_t length)
{
    return std::string(static_cast<const char *>(data), length);
}
template <typename T>
std::string bytesOf(const std::vector<T> &values)
{
    return bytesOf(values.data(), values.size() * sizeof(T));
}

/* Every table of the file with its CREATE text and all its rows (rowid
   first, in rowid order), the meta_data entry create_time left out: two files
   written the same way give equal results. */
struct Table {
    std::string name;
    std::string sql;
    Rows rows;
    bool operator==(const Table &other) const { return name == other.name && sql == other.sql && rows == other.rows; }
};
std::vector<Table> tablesOf(const std::string &file);
void PrintTo(const Table &table, std::ostream *os);

/* The first column of the first row as text ("" when there is none). */
std::string scalar(const std::string &file, const std::string &sql);

/* Everything call writes to standard output, exactly. The libraries print
   through stdio, so its buffer is flushed before the capture ends. */
std::string printedBy(const std::function<void()> &call);

/* Messages an ErrorCallback received, in order. */
extern std::vector<std::string> messages;
void collectMessage(const char *message);

/* The whole file as bytes ("" when absent). */
std::string fileBytes(const std::string &file);
void writeFileBytes(const std::string &file, const std::string &bytes);

/* Hex MD5 of bytes, computed by a reference outside the libraries. */
std::string referenceMd5(const std::string &bytes);

/* The MD5 of no bytes: the digest of a file without columns or labels. */
const std::string emptyMd5 = "d41d8cd98f00b204e9800998ecf8427e";

/* A malloc'd copy of bytes, for a call that takes the block and frees it. */
void *mallocCopy(const std::string &bytes);

/* Hex digest of bytes fed to MD5 started from the chaining words of a stored
   digest text instead of the initial values, with the bit count of bytes
   alone: the digest a reopened run stores. */
std::string referenceChainedMd5(const std::string &previousText, const std::string &bytes);

/* The reference's compression of one 64-byte block into four chaining
   words. */
void referenceMd5Transform(uint32_t state[4], const void *block);

} // namespace strovtest

#endif
