#ifndef STROV_TOOL_CELL_FORMS_H
#define STROV_TOOL_CELL_FORMS_H

/* How the stored values of a column are written as text, and how a CSV
   wrote them where that differs: what lets export give back the cells an
   import read. */

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace strovtool {

/* The texts of one column's cells beyond what the stored values say. */
struct CellForms {
    int decimals = -1; // doubles: -1 the default form, else this many decimals ("%.*f")
    std::string trueText = "true";
    std::string falseText = "false";
    std::string missingText; // the text of a missing cell
    // Cells written otherwise than all of the above gives: their rows
    // (counted from 0, ascending) and their texts.
    std::vector<int64_t> rows;
    std::vector<std::string> texts;
};

bool isPlainForms(const CellForms &forms);

/* Doubles: an integer of at most 2^53 in magnitude without a fraction
   ("3", "-0"), any other in the shortest text that reads back as the same
   double; with decimals >= 0, that many decimals. Floats the same way. */
void appendDouble(std::string &out, double value, int decimals = -1);
void appendFloat(std::string &out, float value);

/* The most decimals a form may have: beyond 17 significant digits no
   double needs more, and a small bound keeps the text of any value short. */
constexpr int kMostDecimals = 40;

} // namespace strovtool

#endif
