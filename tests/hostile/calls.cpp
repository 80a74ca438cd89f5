/* The hostile-file tests' loading of the libraries. */
#include "tests/hostile/calls.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

#include "hostkit/loading.h"

namespace hostiletest {

// Picks a version's call table and keeps loaded libraries and writers in static maps, each writer
// built over the handle loadedLibrary caches.
const VersionCalls &calls(int version)
{
    // Any version but 3 gets version 2's table.
    return version == 3 ? callsV3() : callsV2();
}

void *loadedLibrary(const char *path)
{
    static std::map<std::string, void *> loaded;
    // A new path starts as null and a failed load leaves it null, so a later call tries again.
    void *&library = loaded[path];
    if (library == nullptr) {
        std::string error;
        library = hostkit::loadLibrary(path, false, error);
        if (library == nullptr) {
            ADD_FAILURE() << path << ": " << error;
            throw std::runtime_error(error);
        }
    }
    return library;
}

const hostkit::Writer *loadedWriter(int version, const char *path)
{
    static std::map<int, std::unique_ptr<hostkit::Writer>> writers;
    // Keyed by version alone: once a version has its writer, path is ignored.
    std::unique_ptr<hostkit::Writer> &writer = writers[version];
    if (!writer) {
        std::vector<std::string> missing;
        writer = hostkit::loadWriter(version, loadedLibrary(path), missing);
        if (!writer) {
            ADD_FAILURE() << path << " misses " << hostkit::joinNames(missing);
            throw std::runtime_error("no writer of version " + std::to_string(version));
        }
    }
    // The map keeps ownership; callers must not delete it.
    return writer.get();
}

} // namespace hostiletest
