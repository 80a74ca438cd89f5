#ifndef STROV_TESTS_SUPPORT_REFERENCE_MD5_H
#define STROV_TESTS_SUPPORT_REFERENCE_MD5_H

/* MD5 as RFC 1321 states it, written apart from the libraries' own: the
   tests' reference where OpenSSL is not at hand (the Windows builds). The
   Linux tests check it against OpenSSL. */

#include <cstdint>
#include <string>

namespace strovtest {

/* Compresses one 64-byte block into the four chaining words. */
void portableMd5Transform(uint32_t state[4], const unsigned char block[64]);

/* The hex digest of bytes, from the standard initial words or, when start is
   given, from those chaining words (the bit count is that of bytes alone). */
std::string portableMd5(const std::string &bytes, const uint32_t *start = nullptr);

} // namespace strovtest

#endif
