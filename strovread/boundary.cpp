/*
 * Turns the exception in flight into a result code and a message, either in a caller's buffer or
 * kept on the file.
 */
#include "strovread/boundary.h"

#include <cstdio>
#include <exception>
#include <new>
#include <stdexcept>

#include "strovread/file.h"

namespace strovread {

int describeThrow(char *message, size_t room) noexcept
{
    int code = STROV_ERROR_NOMEM;
    const char *what = "out of memory";
    const char *detail = "";
    try {
        // Rethrown so that the handlers below can sort it by type; the two memory cases precede
        // std::exception, their base.
        throw;
    } catch (const std::bad_alloc &) {
    } catch (const std::length_error &) {
        what = "out of memory: a size beyond what this process can hold";
    } catch (const std::exception &e) {
        code = STROV_ERROR_CORRUPT;
        what = "internal failure: ";
        // Still valid after this block, because the caller's own catch keeps the exception alive.
        detail = e.what();
    } catch (...) {
        code = STROV_ERROR_CORRUPT;
        what = "internal failure";
    }
    std::snprintf(message, room, "%s%s", what, detail);
    return code;
}

void noteThrow(const strov_file *file) noexcept
{
    if (!file) return;
    describeThrow(file->thrownMessage, sizeof file->thrownMessage);
    file->threw = true;
}

} // namespace strovread
