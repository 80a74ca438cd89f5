/*
 * Turns a string of any bytes into a quoted JSON string in one pass. quote escapes or copies ASCII
 * itself and hands a byte of 0x80 or more to sequenceLength, which decides whether a whole UTF-8
 * sequence is copied or that one byte is escaped.
 */
#include "tools/strov/output/text_quoting.h"

#include <cstdio>

namespace strovtool {

namespace {

/* The length of the valid UTF-8 sequence at text[at], or 0 when there is
   none: no overlong forms, no surrogates, nothing past U+10FFFF. */
size_t sequenceLength(const std::string &text, size_t at)
{
    const unsigned char c = static_cast<unsigned char>(text[at]);
    size_t length = 0;
    unsigned low = 0x80, high = 0xBF; // the bounds of the second byte
    // 0xC0 and 0xC1 are left out, since they could only begin overlong forms.
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        // After 0xE0 a second byte below 0xA0 would be overlong; after 0xED one above 0x9F would
        // make a surrogate.
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid; the loop below relies on this to stay
    // inside the text.
    if (at + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[at + k]);
        if (k == 1 ? (next < low || next > high) : (next < 0x80 || next > 0xBF)) return 0;
    }
    return length;
}

} // namespace

std::string quote(const std::string &text)
{
    std::string out = "\"";
    char buffer[8];
    for (size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c >= 0x80) {
            size_t length = sequenceLength(text, at);
            if (length) {
                out.append(text, at, length);
                at += length;
            } else {
                std::snprintf(buffer, sizeof buffer, "\\udc%02x", c);
                out += buffer;
                ++at;
            }
            continue;
        }
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                    out += buffer;
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++at;
    }
    return out + "\"";
}

} // namespace strovtool
