#include "tools/strov/csv/cell_forms.h"

#include <charconv>
#include <cmath>

namespace strovtool {

namespace {

constexpr double kExactIntegers = 9007199254740992.0; // 2^53

template <typename Number>
void appendShortest(std::string &out, Number value)
{
    char buffer[64];
    const double wide = static_cast<double>(value);
    if (std::isfinite(wide) && std::trunc(wide) == wide && std::fabs(wide) <= kExactIntegers) {
        // The integer's own digits, also where the shortest form would be
        // 1e+15; -0 keeps its sign, so that it reads back as itself.
        if (wide == 0 && std::signbit(wide)) {
            out += "-0";
            return;
        }
        auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<int64_t>(wide));
        out.append(buffer, result.ptr);
        return;
    }
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

} // namespace

bool isPlainForms(const CellForms &forms)
{
    return forms.decimals < 0 && forms.trueText == "true" && forms.falseText == "false" && forms.missingText.empty() &&
           forms.rows.empty();
}

void appendDouble(std::string &out, double value, int decimals)
{
    if (decimals < 0 || !std::isfinite(value)) {
        appendShortest(out, value);
        return;
    }
    // Fixed notation of a finite double of at most 40 decimals fits: 309
    // integer digits, the point, the decimals and a sign.
    char buffer[400];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed,
                                decimals > kMostDecimals ? kMostDecimals : decimals);
    out.append(buffer, result.ptr);
}

void appendFloat(std::string &out, float value)
{
    appendShortest(out, value);
}

} // namespace strovtool
