// The version resource of a Windows image (resource type 16, the one a
// file's properties show): the fixed file and product versions and the
// texts of its first string table. Every length and offset is checked; a
// malformed resource throws ReadError(Malformed).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "vthost/reader/ByteView.h"

namespace vthost::reader {

inline constexpr uint16_t kVersionResourceType = 16;
inline constexpr uint16_t kVersionResourceId = 1;

struct VersionResource {
    std::array<uint16_t, 4> fileVersion{};     // major, minor, patch, build
    std::array<uint16_t, 4> productVersion{};
    std::map<std::string, std::string> texts;  // "ProductName", "FileDescription", ... in UTF-8
};

VersionResource decodeVersionResource(Bytes data);

// "Tonvane 1.8.0 (file 1.8.0.0, product 1.8.0.0): the description", as far
// as the resource holds those texts.
std::string describeVersionResource(const VersionResource& version);

}  // namespace vthost::reader
