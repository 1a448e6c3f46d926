// Columns of text aligned for a terminal: a header row (left out when all
// its cells are empty), then rows.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace vthost {

class TextTable {
public:
    explicit TextTable(std::vector<std::string> header) : header_(std::move(header)) {}

    // A row with fewer cells than the header leaves the last ones empty.
    void add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
    bool empty() const { return rows_.empty(); }

    // Every line starts with indent; columns are two spaces apart and the
    // last one is not padded.
    void print(std::FILE* to, const std::string& indent) const;

private:
    std::vector<std::string> header_;
    std::vector<std::vector<std::string>> rows_;
};

}  // namespace vthost
