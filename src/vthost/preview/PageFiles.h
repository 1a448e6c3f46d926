// The page's files (page/ in the sources), embedded into vthost when it is
// built (EmbedPage.cmake writes their bytes into a source of the build).
#pragma once

#include <span>
#include <string_view>

namespace vthost::preview {

struct PageFile {
    std::string_view name;  // "index.html"
    std::string_view bytes;
};

std::span<const PageFile> pageFiles();

}  // namespace vthost::preview
