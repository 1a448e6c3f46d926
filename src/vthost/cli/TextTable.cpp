/*
 * Prints rows as left-aligned columns in two passes, the first measuring the widest cell of each
 * column and the second writing the padded lines. The header fixes the number of columns: cells
 * beyond it are dropped, and missing ones are left blank.
 */
#include "vthost/cli/TextTable.h"

#include <algorithm>

namespace vthost {

void TextTable::print(std::FILE* to, const std::string& indent) const
{
    std::vector<std::size_t> widths(header_.size(), 0);
    auto measure = [&](const std::vector<std::string>& row) {
        for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i)
            widths[i] = std::max(widths[i], row[i].size());
    };
    measure(header_);
    for (const auto& row : rows_) measure(row);

    auto line = [&](const std::vector<std::string>& row) {
        std::string text = indent;
        for (std::size_t i = 0; i < widths.size(); ++i) {
            const std::string cell = i < row.size() ? row[i] : "";
            text += cell;
            // Two spaces part the columns. The subtraction cannot wrap below zero, because
            // measure() has seen each of these cells.
            if (i + 1 < widths.size()) text += std::string(widths[i] - cell.size() + 2, ' ');
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        std::fprintf(to, "%s\n", text.c_str());
    };
    // A table whose header is all empty prints no header line.
    if (std::any_of(header_.begin(), header_.end(), [](const std::string& h) { return !h.empty(); }))
        line(header_);
    for (const auto& row : rows_) line(row);
}

}  // namespace vthost
