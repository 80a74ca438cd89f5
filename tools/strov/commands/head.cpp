#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

#include "strovread/strovread.h"
#include "tools/strov/commands/commands.h"
#include "tools/strov/dataset/dataset_rows.h"
#include "tools/strov/dataset/reader_file.h"
#include "tools/strov/messages.h"
#include "tools/strov/output/output_width.h"

namespace strovtool {

namespace {

// A text wider than this is cut, so that one long text does not push the
// other columns off the screen.
constexpr size_t kWidest = 24;
const char kCut[] = "\xE2\x80\xA6"; // U+2026, one column wide

/* One shown cell: its text with control characters escaped, cut to
   kWidest columns of the terminal, and its width. */
struct Shown {
    std::string text;
    size_t width = 0;
    bool right = false; // numbers align right
};

size_t widthOf(wchar_t c)
{
    const int width = wcwidth(c);
    return width < 0 ? 1 : static_cast<size_t>(width);
}

Shown show(std::string_view text, bool right)
{
    struct Piece {
        size_t start, length, width;
        const char *replacement;
    };
    std::vector<Piece> pieces;
    std::mbstate_t state{};
    size_t total = 0;
    for (size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        Piece piece{at, 1, 1, nullptr};
        if (c < 0x20 || c == 0x7f) {
            // A line break or a tab would break the table's lines.
            piece.replacement = c == '\n' ? "\\n" : c == '\t' ? "\\t" : c == '\r' ? "\\r" : "?";
            piece.width = std::char_traits<char>::length(piece.replacement);
        } else if (c >= 0x80) {
            wchar_t wide = 0;
            const size_t length = std::mbrtowc(&wide, text.data() + at, text.size() - at, &state);
            if (length == static_cast<size_t>(-1) || length == static_cast<size_t>(-2) || length == 0) {
                state = std::mbstate_t{};
                piece.replacement = "?";
            } else {
                piece.length = length;
                piece.width = widthOf(wide);
            }
        }
        pieces.push_back(piece);
        total += piece.width;
        at += piece.length;
    }
    Shown shown;
    shown.right = right;
    const bool cut = total > kWidest;
    for (const Piece &piece : pieces) {
        if (cut && shown.width + piece.width > kWidest - 1) break;
        if (piece.replacement)
            shown.text += piece.replacement;
        else
            shown.text.append(text.data() + piece.start, piece.length);
        shown.width += piece.width;
    }
    if (cut) {
        shown.text += kCut;
        shown.width += 1;
    }
    return shown;
}

void printRow(const std::vector<Shown> &cells, const std::vector<size_t> &widths)
{
    std::string line;
    for (size_t c = 0; c < cells.size(); ++c) {
        if (c > 0) line += "  ";
        const std::string pad(widths[c] - cells[c].width, ' ');
        if (cells[c].right) line += pad;
        line += cells[c].text;
        if (!cells[c].right && c + 1 < cells.size()) line += pad;
    }
    std::printf("%s\n", line.c_str());
}

} // namespace

int runHead(const HeadOptions &options)
{
    // Widths of the terminal's columns: the locale's character classes.
    if (!std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, "");
    ReaderFile file;
    if (!openReader(options.file, file, false)) return 1;
    DatasetRows rows;
    std::string error;
    // The columns asked for are all shown; else as many as the line holds,
    // each read only once the ones before it leave room for it.
    const std::vector<std::string> none;
    if (!openRows(file.get(), options.file, options.columnsGiven ? &options.columns : &none, rows, error))
        return options.columnsGiven && error.rfind("--columns", 0) == 0 ? refuse(error) : fail(error);
    const int64_t total = strov_row_count(file.get());
    const int64_t count = std::min<int64_t>(options.rows, total);
    if (!readRows(rows, 0, count, true, error)) return fail(error);
    // The table column by column: the header's cell, then the rows'.
    std::vector<std::vector<Shown>> columns;
    std::vector<size_t> widths;
    auto addShown = [&](std::vector<Shown> cells) {
        size_t width = 0;
        for (const Shown &cell : cells) width = std::max(width, cell.width);
        // Headers of number columns align with their numbers.
        if (cells.size() > 1) cells[0].right = cells[1].right;
        columns.push_back(std::move(cells));
        widths.push_back(width);
    };
    std::string scratch;
    auto shownColumn = [&](RowColumn &column) {
        std::vector<Shown> cells{show(column.name, false)};
        for (int64_t k = 0; k < count; ++k) {
            // Missing cells show alike, whatever text the CSV had for them.
            const Cell cell = cellAt(column, 0, k, scratch);
            cells.push_back(cell.missing ? show("NA", cell.number) : show(cell.text, cell.number));
        }
        return cells;
    };
    if (rows.hasLabels) {
        std::vector<Shown> cells{show(rows.header, false)};
        for (int64_t k = 0; k < count; ++k) cells.push_back(show(labelAt(rows, k), false));
        addShown(std::move(cells));
    }
    for (RowColumn &column : rows.columns) addShown(shownColumn(column));
    int64_t more = 0;
    if (!options.columnsGiven) {
        const size_t limit = outputWidth();
        size_t used = 0;
        for (size_t width : widths) used += (used > 0 ? 2 : 0) + width;
        const int64_t fileColumns = strov_column_count(file.get());
        for (int64_t k = 0; k < fileColumns; ++k) {
            if (!addRowColumn(rows, k, error) || !readColumnRows(rows, rows.columns.back(), 0, count, error))
                return fail(error);
            std::vector<Shown> cells = shownColumn(rows.columns.back());
            rows.columns.pop_back(); // its cells are shown; its values go
            size_t width = 0;
            for (const Shown &cell : cells) width = std::max(width, cell.width);
            if (!columns.empty() && used + 2 + width > limit) {
                more = fileColumns - k;
                break;
            }
            used += (used > 0 ? 2 : 0) + width;
            addShown(std::move(cells));
        }
    }
    std::vector<Shown> line;
    for (int64_t k = 0; k <= count; ++k) {
        line.clear();
        for (const std::vector<Shown> &column : columns) line.push_back(column[static_cast<size_t>(k)]);
        if (!line.empty()) printRow(line, widths);
    }
    if (more > 0)
        std::printf("... %lld more column%s (--columns picks them)\n", static_cast<long long>(more),
                    more == 1 ? "" : "s");
    if (total > count)
        std::printf("... %lld more row%s\n", static_cast<long long>(total - count), total - count == 1 ? "" : "s");
    return 0;
}

} // namespace strovtool
