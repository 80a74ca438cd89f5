#ifndef STROV_TESTS_STROVREAD_WRITER_SUPPORT_H
#define STROV_TESTS_STROVREAD_WRITER_SUPPORT_H

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace readertest {

/* The writer library at path, loaded once; null (and a failed test) when it
   cannot be loaded. */
void *loadLibrary(const char *path);

template <class F>
F symbol(void *library, const char *name)
{
    void *address = library ? dlsym(library, name) : nullptr;
    if (!address) throw std::runtime_error(std::string("no export ") + name);
    return reinterpret_cast<F>(address);
}

/* Pointers into texts, valid while texts lives. */
std::vector<const char *> pointers(const std::vector<std::string> &texts);

/* Booleans packed one bit per row, Str4 codes two bits per row. */
std::vector<unsigned char> packBits(const std::vector<unsigned char> &flags);
std::vector<unsigned char> packStr4(const std::vector<unsigned char> &codes);

/* The error callback given to the writers: keeps what they report. */
void failOnMessage(const char *message);
extern std::vector<std::string> writerMessages;
/* Throws (from the test's own code) when a writer call failed. */
void need(bool ok, const std::string &what);

} // namespace readertest

#define READER_IMPORT(library, name) decltype(&::name) name = readertest::symbol<decltype(&::name)>(library, #name)

#endif
