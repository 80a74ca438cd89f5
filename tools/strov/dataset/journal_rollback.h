#ifndef STROV_TOOL_JOURNAL_ROLLBACK_H
#define STROV_TOOL_JOURNAL_ROLLBACK_H

#include <string>

namespace strovtool {

/* Rolls back the run a hot journal beside path holds, as SQLite does at the
   first read of a read-write connection; nothing else is written, and a
   file without a hot journal is left as it is. A run that holds the file
   now keeps SQLite from it by its lock. False with SQLite's message. */
bool rollBackJournal(const std::string &path, std::string &error);

} // namespace strovtool

#endif
