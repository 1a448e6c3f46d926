// The jobs of `vthost render --batch MANIFEST`: JSON Lines, one job a line,
// {"in": IN, "out": OUT, "args": [render's options...]}; relative paths are
// read from the manifest's folder. A blank line is no job; the jobs are
// numbered from 0 in the order of their lines.
#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace vthost::batch {

struct BatchJob {
    std::size_t index = 0;
    std::filesystem::path input;   // as resolved against the manifest's folder
    std::filesystem::path output;
    std::vector<std::string> args;  // render's options for this job
};

// A manifest that cannot be read or has a line that is no job:
// "MANIFEST:LINE: what is wrong".
class ManifestError : public std::runtime_error {
public:
    ManifestError(const std::string& what, bool unreadable) : std::runtime_error(what), unreadable_(unreadable) {}
    // The file could not be read at all, rather than held a bad line.
    bool unreadable() const { return unreadable_; }

private:
    bool unreadable_;
};

// Every job of the manifest text; folder resolves relative paths, name
// says where an error is. Throws ManifestError.
std::vector<BatchJob> parseManifest(const std::string& text, const std::filesystem::path& folder,
                                    const std::string& name);
// The same for the manifest file at path. Throws ManifestError.
std::vector<BatchJob> readManifest(const std::filesystem::path& path);

}  // namespace vthost::batch
