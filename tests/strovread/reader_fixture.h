#ifndef STROV_TESTS_STROVREAD_READER_FIXTURE_H
#define STROV_TESTS_STROVREAD_READER_FIXTURE_H

#include <string>

#include "strovread/strovread.h"

namespace readertest {

/* A file open for the length of a test. */
class Reader {
public:
    explicit Reader(const std::string &path, bool forVerify = false)
    {
        file_ = forVerify ? strov_open_for_verify(path.c_str(), &error) : strov_open(path.c_str(), &error);
    }
    ~Reader() { strov_close(file_); }
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;
    operator strov_file *() const { return file_; }
    explicit operator bool() const { return file_ != nullptr; }
    strov_error error{};

private:
    strov_file *file_ = nullptr;
};

/* The findings of the last verify, one "severity text" a line. */
inline std::string findingsOf(const strov_file *file)
{
    std::string out;
    for (int64_t i = 0; i < strov_finding_count(file); ++i) {
        const strov_finding *f = strov_finding_at(file, i);
        out += std::to_string(f->severity) + " " + f->text + "\n";
    }
    return out;
}

} // namespace readertest

#endif
