#ifndef STROV_TOOL_MESSAGES_H
#define STROV_TOOL_MESSAGES_H

/* How a command tells what went wrong: one line "strov: MESSAGE" on
   standard error, and the exit status that says which kind of wrong. */

#include <string>

namespace strovtool {

/* The exit statuses of a failed command: it could not be done (1), or a
   command-line argument cannot be read (2). */
constexpr int kFailed = 1;
constexpr int kRefused = 2;

/* "strov: message" on standard error. */
void printMessage(const std::string &message);

/* Clears the progress line, prints the message and returns kFailed. */
int fail(const std::string &message);

/* Prints the message and returns kRefused. */
int refuse(const std::string &message);

} // namespace strovtool

#endif
