// SHA-256 (through nettle) of bytes and of files, as lower-case hex, and a
// job's content key: what the output depends on, the plug-in file, the
// input file and the options, so that a job whose key is unchanged renders
// the same bytes again.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vthost::batch {

std::string sha256Hex(std::string_view bytes);
// nullopt when the file cannot be read.
std::optional<std::string> sha256OfFile(const std::filesystem::path& path);

// The key of a job from the SHA-256 of its plug-in file and its input file
// and its options in order.
std::string contentKey(const std::string& pluginHash, const std::string& inputHash,
                       const std::vector<std::string>& args);

}  // namespace vthost::batch
