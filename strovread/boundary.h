#ifndef STROVREAD_BOUNDARY_H
#define STROVREAD_BOUNDARY_H

/* The library is C++ inside and its callers are C: no exception may leave
   an export. std::string and std::vector throw bad_alloc or length_error when
   a file asks for more than the process can hold (a string table or labels
   of gigabytes on a 32-bit host), so every export runs its body through
   guarded(), which turns any throw into the export's failure result and a
   message. */

#include <cstddef>
#include <type_traits>

#include "strovread/strovread.h"

namespace strovread {

/* The result code for the exception being handled, and its message written
   into message (room bytes). Call only inside a catch block; never throws. */
int describeThrow(char *message, size_t room) noexcept;

/* Keeps the message of a throw where strov_last_error finds it. */
void noteThrow(const strov_file *file) noexcept;

template <typename T>
struct Same {
    using type = T;
};

/* body() for an export that has a file (maybe null): failure and the message
   in strov_last_error when it throws. The result type is the body's. */
template <typename Body, typename Result = std::invoke_result_t<Body>>
Result guarded(const strov_file *file, typename Same<Result>::type failure, Body &&body) noexcept
{
    try {
        return body();
    } catch (...) {
        noteThrow(file);
        return failure;
    }
}

/* The same for the open calls, which report into the caller's strov_error. */
template <typename Body>
strov_file *guardedOpen(strov_error *error, Body &&body) noexcept
{
    try {
        return body();
    } catch (...) {
        if (error) error->code = describeThrow(error->message, sizeof error->message);
        return nullptr;
    }
}

} // namespace strovread

#endif
