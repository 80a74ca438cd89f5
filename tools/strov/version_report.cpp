#include "tools/strov/version_report.h"

#include <climits>
#include <cstdlib>

#include "tools/strov/dataset/import_run.h"
#include "tools/strov/dataset/library_loader.h"

namespace strovtool {

std::string versionReport()
{
    std::string report = "strov " STROV_TOOL_VERSION "\n";
    for (int version = 3; version >= 1; --version) {
        report += "format " + std::to_string(version) + ": ";
        LoadedLibrary library;
        ImportRun run;
        run.version = version;
        std::string error;
        if (!loadLibrary(version, "", library, error)) {
            // The first line says what was missing; the rest lists the places.
            report += "no library (" + error.substr(0, error.find(';')) + ")\n";
            continue;
        }
        char resolved[PATH_MAX];
        std::string path = realpath(library.path.c_str(), resolved) ? resolved : library.path;
        if (!resolveRun(library, run, error))
            report += path + " (unusable: " + error + ")\n";
        else
            report += path + "\n";
    }
    report.pop_back(); // CLI11 ends the text with a line break of its own
    return report;
}

} // namespace strovtool
