#ifndef STROV_TOOL_READER_FILE_H
#define STROV_TOOL_READER_FILE_H

/* A dataset file opened through strovread for one command. */

#include <memory>
#include <string>

#include "strovread/strovread.h"

namespace strovtool {

struct ReaderCloser {
    void operator()(strov_file *file) const { strov_close(file); }
};
using ReaderFile = std::unique_ptr<strov_file, ReaderCloser>;

/* Opens path (for verify: opens what verify can examine). false after
   writing "strov: message" to standard error; message (may be null) gets
   the reader's message. */
bool openReader(const std::string &path, ReaderFile &file, bool forVerify, std::string *message = nullptr);

} // namespace strovtool

#endif
