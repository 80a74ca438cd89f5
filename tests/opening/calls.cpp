/*
 * Chooses the table of calls for a version and gathers what those calls tell. The messages of a
 * process collect in one string, kept, which told() empties before it runs its body, so a told()
 * inside another's body would lose the outer one's messages.
 */
#include "tests/opening/calls.h"

#include "tests/support/fixtures.h"

namespace openingtest {

namespace {

std::string kept;

} // namespace

const char *openName(Open how)
{
    switch (how) {
        case Open::start:
            return "startDataset";
        case Open::reopen:
            return "reopenDataset";
        case Open::bare:
            return "openStrov";
        case Open::bareNew:
            return "openStrov removing first";
    }
    return "?";
}

const Writer &writerV3();
const Writer &writerV2();
const Writer &writerV1();
bool haveWriterV1();

const Writer &writer(int version)
{
    // Any number other than 3 or 2 gives version 1's table.
    return version == 3 ? writerV3() : version == 2 ? writerV2() : writerV1();
}

bool haveWriter(int version)
{
    return version != 1 || haveWriterV1();
}

void keepMessage(const char *message)
{
    kept += message;
    kept += '\n';
}

std::string told(const std::function<void()> &body)
{
    kept.clear();
    std::string printed = strovtest::printedBy(body);
    // Messages come first and printed text after them, whatever order they arose in.
    return kept + printed;
}

} // namespace openingtest
