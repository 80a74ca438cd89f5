/*
 * Formats the tool's error lines and hands back the matching exit status, so that a command can
 * return the call itself.
 */
#include "tools/strov/messages.h"

#include <cstdio>

#include "tools/strov/output/progress.h"

namespace strovtool {

void printMessage(const std::string &message)
{
    std::fprintf(stderr, "strov: %s\n", message.c_str());
}

int fail(const std::string &message)
{
    endProgress();
    printMessage(message);
    return kFailed;
}

int refuse(const std::string &message)
{
    printMessage(message);
    return kRefused;
}

} // namespace strovtool
