// The preview's one folder for what it writes (the inputs it was given, the
// files each run writes), made private under the system's temporary folder
// and removed with everything in it when the server ends.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>

namespace vthost::preview {

class TempFolder {
public:
    // Throws std::runtime_error when no folder can be made.
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // A name no other call gives, ending in suffix: "run-17.wav".
    std::filesystem::path newFile(const std::string& stem, const std::string& suffix);

private:
    std::filesystem::path path_;
    std::atomic<unsigned long> next_{0};
};

// A file of the folder that is removed when it goes out of scope.
class TempFile {
public:
    explicit TempFile(std::filesystem::path path) : path_(std::move(path)) {}
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace vthost::preview
