#include "tools/strov/dataset/library_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include <sys/stat.h>

namespace strovtool {

namespace {

bool fileExists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

const char *buildDirectory(int version)
{
    switch (version) {
        case 1:
            return STROV_BUILD_DIR_V1;
        case 2:
            return STROV_BUILD_DIR_V2;
        default:
            return STROV_BUILD_DIR_V3;
    }
}

bool openFile(const std::string &path, LoadedLibrary &library, std::string &error)
{
    // RTLD_LOCAL: the three libraries export the same names, and a later one
    // must not bind to an earlier one's.
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *why = dlerror();
        error = "cannot load " + path + ": " + (why ? why : "unknown error");
        return false;
    }
    library.handle = handle;
    library.path = path;
    return true;
}

/* A file the user names. dlopen would look a name without a slash up on the
   library path instead, and could load some other file of that name. */
bool openNamedFile(const std::string &path, LoadedLibrary &library, std::string &error)
{
    if (!openFile(path.find('/') == std::string::npos ? "./" + path : path, library, error)) return false;
    library.path = path; // messages name it as the user did
    return true;
}

} // namespace

std::string libraryFileName(int version)
{
    return "libstrov" + std::to_string(version) + "_x64.so";
}

std::string executableDirectory()
{
    std::vector<char> buffer(4096);
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0) return "";
    std::string path(buffer.data(), static_cast<size_t>(length));
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

bool loadLibrary(int version, const std::string &explicitFile, LoadedLibrary &library, std::string &error)
{
    // A file named by the user is used as it is, or not at all: falling back
    // to another copy would hide the user's mistake.
    if (!explicitFile.empty()) return openNamedFile(explicitFile, library, error);
    const char *variable = std::getenv("STROV_LIBRARY");
    if (variable && *variable) {
        if (!openNamedFile(variable, library, error)) {
            error += " (named by STROV_LIBRARY)";
            return false;
        }
        return true;
    }

    std::string name = libraryFileName(version);
    std::vector<std::string> candidates;
    std::string origin = executableDirectory();
    if (!origin.empty()) {
        candidates.push_back(origin + "/" + name);
        candidates.push_back(origin + "/" STROV_INSTALL_RELATIVE_LIBDIR "/" + name);
        candidates.push_back(origin + "/" + buildDirectory(version) + "/" + name);
    }
    candidates.push_back(std::string(STROV_INSTALL_LIBDIR) + "/" + name);

    std::string tried;
    for (const std::string &candidate : candidates) {
        if (fileExists(candidate)) return openFile(candidate, library, error);
        tried += "\n  " + candidate;
    }
    // Last, whatever the dynamic loader finds (LD_LIBRARY_PATH, ld.so.cache).
    if (openFile(name, library, error)) return true;
    error = "cannot find " + name + "; looked in:" + tried +
            "\n  the system's library path\nname the file with --library FILE or STROV_LIBRARY";
    return false;
}

void *findExport(const LoadedLibrary &library, const char *name, std::string &error)
{
    void *address = dlsym(library.handle, name);
    if (!address) error = library.path + " does not export " + name;
    return address;
}

} // namespace strovtool
