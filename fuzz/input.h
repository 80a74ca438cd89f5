/*
 * Turns a flat buffer of bytes into the fuzzers' decisions and names the scratch file they work
 * on. The number, flag and name draws share one cursor, so the order of calls fixes what each byte
 * means, and a draw added early shifts those after it. The path stays the same for the whole
 * process, so building, reading and removing meet at one file.
 */
#ifndef STROV_FUZZ_INPUT_H
#define STROV_FUZZ_INPUT_H

/* Reads a fuzz input as a stream of choices; past its end every choice is 0,
   so any input is a complete program. */

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

struct Input {
    const uint8_t *data;
    size_t size;
    /* Stops at size, so data + at and size - at give the unread rest, which the read fuzzer takes
       as its SQL or file. */
    size_t at = 0;

    bool done() const { return at >= size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    /* Uses two bytes unless bound is 0: bytes 1 and 1 make 257, so below(5) gives 2. Results stay
       under 65536 even for a larger bound. */
    uint32_t below(uint32_t bound) { return bound == 0 ? 0 : (byte() | (uint32_t(byte()) << 8)) % bound; }
    bool flag() { return byte() & 1; }

    /* Names of every awkward kind: empty, quotes, the schema's own names,
       non-ASCII and broken UTF-8, random bytes, long runs. */
    std::string name()
    {
        static const char *const words[] = {"a",
                                            "'",
                                            "''",
                                            "x'y",
                                            "\"",
                                            "\"'\"",
                                            "col_data",
                                            "row_data",
                                            "meta_data",
                                            "id",
                                            "label",
                                            "name",
                                            "data",
                                            "STROV",
                                            "field_MD5",
                                            "aux_field",
                                            "\xc3\xa9t\xc3\xa9",
                                            "\xe5\x90\x8d\xe5\x89\x8d",
                                            "\xf0\x9f\x98\x80",
                                            "a\xc3",
                                            "\xff\xfe",
                                            "); DROP TABLE col_data; --",
                                            "%s%n",
                                            "?"};
        switch (below(5)) {
            case 0:
                return "";
            case 1:
                return words[below(sizeof words / sizeof words[0])];
            case 2: {
                std::string text;
                for (uint32_t n = below(32); n > 0; n--) {
                    char c = static_cast<char>(byte());
                    /* A zero byte still uses up a turn but is dropped, since a NUL would end the
                       SQL passed on through c_str(). */
                    if (c != 0) text += c;
                }
                return text;
            }
            case 3:
                /* Picks x, either quote, or a lone 0xC3, which is broken UTF-8. */
                return std::string(1 + below(3000), "x'\"\xc3\xa9"[below(4)]);
            default:
                return words[below(sizeof words / sizeof words[0])] + std::to_string(below(4));
        }
    }
};

/* A file of this process's own, so that fuzzers run side by side. */
inline const std::string &fuzzFile()
{
    static const std::string path = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/strov-fuzz-" +
                                    std::to_string(getpid()) + ".strov";
    return path;
}

inline void removeFuzzFile()
{
    /* remove() also takes an empty directory, a FIFO or a symlink, the forms applyJournalShape
       gives the journal. */
    remove((fuzzFile() + "-journal").c_str());
    remove(fuzzFile().c_str());
}

#endif
