/*
 * Loads writer libraries, turns the test arrays into the packed and pointer forms their calls
 * take, and handles errors. The callback only records messages; need() later throws with the
 * latest one.
 */
#include "writer_support.h"

#include "hostkit/loading.h"

namespace readertest {

void *loadLibrary(const char *path)
{
    std::string error;
    void *library = hostkit::loadLibrary(path, false, error);
    if (!library) throw std::runtime_error(std::string("cannot load ") + path + ": " + error);
    return library;
}

std::vector<const char *> pointers(const std::vector<std::string> &texts)
{
    std::vector<const char *> out;
    for (const std::string &text : texts) out.push_back(text.c_str());
    return out;
}

std::vector<unsigned char> packBits(const std::vector<unsigned char> &flags)
{
    // The bits past the last row are set: a reader must ignore them.
    std::vector<unsigned char> bytes((flags.size() + 7) / 8, 0xff);
    // Bit 0 is the first row: clear flags at rows 1, 4 and 7 turn 0xff into 0x6d.
    for (size_t i = 0; i < flags.size(); ++i)
        if (!flags[i]) bytes[i / 8] &= static_cast<unsigned char>(~(1u << (i % 8)));
    return bytes;
}

std::vector<unsigned char> packStr4(const std::vector<unsigned char> &codes)
{
    std::vector<unsigned char> bytes((codes.size() + 3) / 4, 0xff);
    for (size_t i = 0; i < codes.size(); ++i) {
        unsigned shift = 2 * (i % 4);
        // Clears the two bits before setting them, as bytes start at 0xff. Codes 0, 3, 2, 1 pack
        // to 0x6c; a lone last code 0 gives 0xfc. Codes above 3 would spill into the next row.
        bytes[i / 4] = static_cast<unsigned char>((bytes[i / 4] & ~(3u << shift)) | (codes[i] << shift));
    }
    return bytes;
}

std::vector<std::string> writerMessages;

void failOnMessage(const char *message)
{
    writerMessages.push_back(message);
}

void need(bool ok, const std::string &what)
{
    if (!ok) throw std::runtime_error(what + (writerMessages.empty() ? "" : ": " + writerMessages.back()));
}

} // namespace readertest
