/* strov_process_host MODE DIR VERSION...
   Loads the libraries of the versions named (3, 2, 1) at run time, in that
   order, RTLD_LOCAL or RTLD_GLOBAL as MODE says (Windows has one mode), then
   writes each version's datasets into DIR in the same order, then checks the
   chain of lockless VFS copies the libraries registered. Exits 0 when every
   call gave what it should; otherwise says on standard error what did not. */
#include "built_libraries.h"
#include "host.h"
#include "hostkit/loading.h"

#include <sqlite3.h>

#include <cstring>
#include <vector>

namespace strovhost {

namespace {

FILE *messageLog = nullptr;

struct Library {
    int version;
    void *handle;
    const void *base; // where the library is mapped
};

// SQLite's own VFS on this system, the one the lockless copies were made of.
#ifdef _WIN32
const char *const platformVfs = "win32";
#else
const char *const platformVfs = "unix";
#endif

const void *objectBase(const void *address)
{
    return hostkit::moduleBase(address);
}

const void *objectBase(void (*function)())
{
    return objectBase(reinterpret_cast<const void *>(function));
}

template <class F>
const void *functionBase(F function)
{
    return objectBase(reinterpret_cast<void (*)()>(function));
}

sqlite3_file *openFile(sqlite3_vfs *vfs, const std::string &path)
{
    sqlite3_file *file = static_cast<sqlite3_file *>(calloc(1, vfs->szOsFile));
    need(file != nullptr, "calloc");
    int outFlags = 0;
    need(vfs->xOpen(vfs, path.c_str(), file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MAIN_DB, &outFlags) == SQLITE_OK,
         std::string("xOpen through ") + vfs->zName);
    return file;
}

void closeFile(sqlite3_file *file)
{
    file->pMethods->xClose(file);
    free(file);
}

// The library registered last is the default, each earlier one follows in
// reverse order of registration, and a file opened through the default gets
// the four lockless methods of the last library over the methods of SQLite's
// own VFS.
void checkVfsChain(const std::vector<Library> &libraries, const std::string &dir)
{
    sqlite3_vfs *own = sqlite3_vfs_find(platformVfs);
    sqlite3_vfs *lockless = sqlite3_vfs_find(nullptr);
    need(own != nullptr && lockless != nullptr, std::string("no ") + platformVfs + " or default VFS");
    need(std::strcmp(lockless->zName, "strov") == 0, std::string("default VFS is ") + lockless->zName);
    need(sqlite3_vfs_find("strov") == lockless, "the VFS found by name is not the default");

    std::vector<sqlite3_vfs *> copies;
    for (sqlite3_vfs *vfs = lockless; vfs != nullptr; vfs = vfs->pNext) {
        if (std::strcmp(vfs->zName, "strov") == 0) copies.push_back(vfs);
    }
    need(copies.size() == libraries.size(),
         "one \"strov\" VFS per library expected, found " + std::to_string(copies.size()));
    for (size_t k = 0; k < copies.size(); ++k) {
        const Library &owner = libraries[libraries.size() - 1 - k];
        need(objectBase(copies[k]) == owner.base && functionBase(copies[k]->xOpen) == owner.base,
             "VFS copy " + std::to_string(k) + " does not belong to version " + std::to_string(owner.version));
        need(copies[k]->szOsFile == own->szOsFile && copies[k]->iVersion == own->iVersion &&
                 copies[k]->xDelete == own->xDelete && copies[k]->xAccess == own->xAccess,
             "VFS copy " + std::to_string(k) + " differs from SQLite's own in more than name and open");
    }

    // A connection of the locking VFS holds the file exclusively.
    const std::string path = dir + "/locked.db";
    sqlite3 *holder = nullptr;
    need(sqlite3_open_v2(path.c_str(), &holder, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, platformVfs) == SQLITE_OK,
         "open through the platform's VFS");
    need(sqlite3_exec(holder, "CREATE TABLE t (a); INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr) == SQLITE_OK,
         "create through the platform's VFS");
    need(sqlite3_exec(holder, "BEGIN EXCLUSIVE; INSERT INTO t VALUES (2);", nullptr, nullptr, nullptr) == SQLITE_OK,
         "exclusive lock through the platform's VFS");

    sqlite3 *locking = nullptr;
    sqlite3_open_v2(path.c_str(), &locking, SQLITE_OPEN_READONLY, platformVfs);
    need(sqlite3_exec(locking, "SELECT count(*) FROM t;", nullptr, nullptr, nullptr) == SQLITE_BUSY,
         "a second locking connection was not kept out");
    sqlite3_close(locking);

    // The default VFS keeps a connection out of a file another one writes.
    sqlite3 *reader = nullptr;
    sqlite3_open_v2(path.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr);
    need(sqlite3_exec(reader, "SELECT count(*) FROM t;", nullptr, nullptr, nullptr) == SQLITE_BUSY,
         std::string("the default VFS read a file another connection writes: ") + sqlite3_errmsg(reader));
    sqlite3_close(reader);

    sqlite3_file *plain = openFile(own, path);
    sqlite3_file *file = openFile(lockless, path);
    const sqlite3_io_methods *m = file->pMethods;
    const sqlite3_io_methods *p = plain->pMethods;
    need(m->xLock(file, SQLITE_LOCK_SHARED) == SQLITE_BUSY && m->xLock(file, SQLITE_LOCK_RESERVED) == SQLITE_BUSY,
         "a shared or reserved lock was not refused while another connection holds the file");
    need(m->xLock(file, SQLITE_LOCK_EXCLUSIVE) == SQLITE_OK && m->xUnlock(file, SQLITE_LOCK_NONE) == SQLITE_OK,
         "an exclusive lock or xUnlock did not return SQLITE_OK while another connection holds the file");
    need(m->xSectorSize(file) == 4096, "xSectorSize is not 4096");
    need(m->xDeviceCharacteristics(file) == SQLITE_IOCAP_ATOMIC, "xDeviceCharacteristics is not SQLITE_IOCAP_ATOMIC");
    const void *last = libraries.back().base;
    need(functionBase(m->xLock) == last && functionBase(m->xUnlock) == last && functionBase(m->xSectorSize) == last &&
             functionBase(m->xDeviceCharacteristics) == last,
         "the replaced methods are not those of the library registered last");
    need(m->iVersion == p->iVersion && m->xClose == p->xClose && m->xRead == p->xRead && m->xWrite == p->xWrite &&
             m->xTruncate == p->xTruncate && m->xSync == p->xSync && m->xFileSize == p->xFileSize &&
             m->xCheckReservedLock == p->xCheckReservedLock && m->xFileControl == p->xFileControl,
         "a method other than the four replaced ones is not SQLite's own");
    sqlite3_int64 size = 0;
    need(m->xFileSize(file, &size) == SQLITE_OK && size > 0, "xFileSize through the lockless VFS");
    closeFile(file);
    closeFile(plain);

    sqlite3_exec(holder, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(holder);

    // Through every library's copy in turn, a lock of the lockless file
    // reaches SQLite's own VFS: a locking writer is kept out while it is held.
    file = openFile(lockless, path);
    m = file->pMethods;
    need(m->xLock(file, SQLITE_LOCK_SHARED) == SQLITE_OK && m->xLock(file, SQLITE_LOCK_RESERVED) == SQLITE_OK,
         "xLock through the lockless VFS");
    sqlite3 *writer = nullptr;
    need(sqlite3_open_v2(path.c_str(), &writer, SQLITE_OPEN_READWRITE, platformVfs) == SQLITE_OK,
         "open through the platform's VFS");
    need(sqlite3_exec(writer, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr) == SQLITE_BUSY,
         "the reserved lock taken through the lockless VFS did not keep a locking writer out");
    need(m->xUnlock(file, SQLITE_LOCK_NONE) == SQLITE_OK, "xUnlock through the lockless VFS");
    need(sqlite3_exec(writer, "BEGIN IMMEDIATE; ROLLBACK;", nullptr, nullptr, nullptr) == SQLITE_OK,
         std::string("a locking writer was kept out after the unlock: ") + sqlite3_errmsg(writer));
    sqlite3_close(writer);
    closeFile(file);
}

} // namespace

int progressCalls = 0;

int32_t progressCounter(int32_t)
{
    ++progressCalls;
    return 1;
}

void openMessageLog(const std::string &path)
{
    if (messageLog != nullptr) std::fclose(messageLog);
    // Bytes as written, also on Windows: the log is compared with another
    // system's.
    messageLog = std::fopen(path.c_str(), "wb");
    need(messageLog != nullptr, "cannot write " + path);
}

void logMessage(const char *message)
{
    need(messageLog != nullptr && message != nullptr, "a message without a log");
    std::fprintf(messageLog, "%s\n", message);
    std::fflush(messageLog);
}

} // namespace strovhost

int main(int argc, char **argv)
{
    using namespace strovhost;
    if (argc < 4 || (std::strcmp(argv[1], "local") != 0 && std::strcmp(argv[1], "global") != 0)) {
        std::fprintf(stderr, "usage: %s local|global DIR VERSION...\n", argv[0]);
        return 2;
    }
    const bool global = std::strcmp(argv[1], "global") == 0;
    const std::string dir = argv[2];

    std::vector<Library> libraries;
    for (int i = 3; i < argc; ++i) {
        const int version = std::atoi(argv[i]);
        const char *path = libraryPath(version);
        need(path != nullptr, std::string("no version-") + argv[i] + " library in this build");
        std::string error;
        void *handle = hostkit::loadLibrary(path, global, error);
        if (handle == nullptr) fail(std::string("cannot load ") + path + ": " + error);
        libraries.push_back({version, handle, objectBase(hostkit::findExport(handle, "startDataset"))});
    }
    for (const Library &library : libraries) {
        if (library.version == 3) writeVersion3(library.handle, dir);
        if (library.version == 2) writeVersion2(library.handle, dir);
        if (library.version == 1) writeVersion1(library.handle, dir);
    }
    checkVfsChain(libraries, dir);
    // The libraries stay loaded: SQLite keeps pointers to their VFS copies.
    std::fflush(stdout);
    return 0;
}
