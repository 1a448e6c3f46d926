/*
 * Makes a uniquely named folder, hands out numbered names inside it, and deletes the folder and
 * single files from destructors.
 */
#include "vthost/preview/TempFolder.h"

#include <stdlib.h>

#include <stdexcept>
#include <system_error>

namespace vthost::preview {

TempFolder::TempFolder()
{
    std::error_code ec;
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "vthost-preview-XXXXXX").string();
    // mkdtemp overwrites the X's in pattern, so pattern is the folder's real path only once this
    // has succeeded.
    if (ec || ::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder under " + pattern);
    path_ = pattern;
}

TempFolder::~TempFolder()
{
    // Taking an error_code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempFolder::newFile(const std::string& stem, const std::string& suffix)
{
    return path_ / (stem + "-" + std::to_string(next_++) + suffix);
}

TempFile::~TempFile()
{
    std::error_code ec;
    std::filesystem::remove(path_, ec);
}

}  // namespace vthost::preview
