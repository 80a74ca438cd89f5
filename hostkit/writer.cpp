/*
 * Maps a version number to that version's loader, export names and identifying export. The loaders
 * are only declared here, which keeps the conflicting typed headers out of this translation unit.
 * Any number other than 3 or 2 selects version 1.
 */
#include "hostkit/writer.h"

namespace hostkit {

// Each defined in its version's translation unit.
std::unique_ptr<Writer> loadStrov3Writer(void *library, std::vector<std::string> &missing);
std::unique_ptr<Writer> loadStrov2Writer(void *library, std::vector<std::string> &missing);
std::unique_ptr<Writer> loadStrov1Writer(void *library, std::vector<std::string> &missing);
std::vector<std::string> strov3ExportNames();
std::vector<std::string> strov2ExportNames();
std::vector<std::string> strov1ExportNames();

// Each name returned is in just one of the three export lists, unlike shared names such as
// startDataset.
const char *identityExport(int version)
{
    switch (version) {
        case 3:
            return "rollback";
        case 2:
            return "updateFloatColumn";
        default:
            return "addPackedBoolColumn";
    }
}

// missing must be empty on entry: overExports tests the whole vector, so a leftover name yields
// null even for a complete library.
std::unique_ptr<Writer> loadWriter(int version, void *library, std::vector<std::string> &missing)
{
    switch (version) {
        case 3:
            return loadStrov3Writer(library, missing);
        case 2:
            return loadStrov2Writer(library, missing);
        default:
            return loadStrov1Writer(library, missing);
    }
}

std::vector<std::string> exportNames(int version)
{
    switch (version) {
        case 3:
            return strov3ExportNames();
        case 2:
            return strov2ExportNames();
        default:
            return strov1ExportNames();
    }
}

std::string joinNames(const std::vector<std::string> &names)
{
    std::string text;
    for (const std::string &name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

} // namespace hostkit
