#include "tools/strov/dataset/read_back.h"

#include "strovread/strovread.h"
#include "tools/strov/dataset/reader_file.h"

namespace strovtool {

/* endDataset returns nothing: a failed commit shows only as a message (and
   a version-1 library prints it to standard output), which the tool cannot
   tell from others. Reading back what a reader needs, through the reader
   every other command uses, is the one sure sign that the run was stored. */
bool checkCommitted(const std::string &path, int version, size_t columns, size_t rows, std::string &error)
{
    ReaderFile file;
    std::string reason;
    bool ok = openReader(path, file, false, &reason);
    if (ok)
        ok = strov_version(file.get()) == version && strov_column_count(file.get()) == static_cast<int64_t>(columns) &&
             strov_row_count(file.get()) == static_cast<int64_t>(rows);
    // A label for every row, none of them NULL.
    if (ok && rows > 0) {
        const unsigned char *nulls = nullptr;
        if (strov_labels(file.get(), nullptr, nullptr, &nulls) != STROV_OK) {
            reason = strov_last_error(file.get());
            ok = false;
        }
        for (size_t row = 0; ok && row < rows; ++row) ok = nulls && !nulls[row];
    }
    // Versions 2 and 3 store both digests as the run's last entries.
    if (ok && version != 1) ok = strov_column_name_digest(file.get()) && strov_row_label_digest(file.get());
    if (ok) return true;
    error = "the dataset was not stored completely" + (reason.empty() ? std::string() : ": " + reason);
    return false;
}

bool checkAppended(const std::string &path, size_t before, const std::vector<std::string> &names, size_t rows,
                   std::string &error)
{
    ReaderFile file;
    std::string reason;
    bool ok = openReader(path, file, false, &reason);
    if (ok)
        ok = strov_column_count(file.get()) == static_cast<int64_t>(before + names.size()) &&
             strov_row_count(file.get()) == static_cast<int64_t>(rows) && strov_column_name_digest(file.get()) &&
             strov_row_label_digest(file.get());
    for (size_t k = 0; ok && k < names.size(); ++k) {
        size_t length = 0;
        const char *name = strov_column_name(file.get(), static_cast<int64_t>(before + k), &length);
        ok = name && std::string(name, length) == names[k];
    }
    if (ok) return true;
    error = "the columns were not stored completely" + (reason.empty() ? std::string() : ": " + reason);
    return false;
}

} // namespace strovtool
