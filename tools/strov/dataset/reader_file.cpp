/*
 * Opens a dataset through strovread into an owning pointer; on failure the reader's message goes
 * to the caller's string or, without one, is printed.
 */
#include "tools/strov/dataset/reader_file.h"

#include "tools/strov/messages.h"

namespace strovtool {

bool openReader(const std::string &path, ReaderFile &file, bool forVerify, std::string *message)
{
    strov_error error;
    file.reset(forVerify ? strov_open_for_verify(path.c_str(), &error) : strov_open(path.c_str(), &error));
    if (file) return true;
    if (message)
        *message = error.message;
    else
        printMessage(error.message);
    return false;
}

} // namespace strovtool
