// What the readers' tests expect: of a plug-in's library, what every format
// finds in it; of a read that must fail, a ReadError of one kind, its text
// naming what is wrong; and that no cut of a sound file reads.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ExpectedResource.h"
#include "vthost/reader/LibraryFile.h"
#include "vthost/reader/ReadError.h"

namespace vthost::testing {

// lib is a shared library that carries the expected registration and
// exports the two entry points and nothing else.
inline void expectPluginLibrary(const reader::LibraryContents& lib)
{
    EXPECT_TRUE(lib.sharedLibrary);
    EXPECT_EQ(lib.registration, expectedResource());
    ASSERT_EQ(lib.exports.size(), 2u);
    EXPECT_EQ(lib.exports[0].name, "FilterMain");
    EXPECT_EQ(lib.exports[1].name, "PluginDataEntryFunction");
    EXPECT_TRUE(reader::exportsExactlyEntryPoints(lib.exports));
}

// read() raises a ReadError of kind whose text holds message (when given).
template <typename Read>
void expectReadError(Read read, reader::ErrorKind kind, const char* message = nullptr)
{
    try {
        read();
        ADD_FAILURE() << "read without an error";
    } catch (const reader::ReadError& e) {
        EXPECT_EQ(e.kind(), kind) << e.what();
        if (message != nullptr) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
}

// read(cut) raises a ReadError (of kind, when given) for every cut of bytes:
// each of its beginnings shorter than the whole.
template <typename Read>
void expectEveryCutFails(const std::vector<uint8_t>& bytes, Read read,
                         std::optional<reader::ErrorKind> kind = std::nullopt)
{
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + std::ptrdiff_t(n));
        try {
            read(cut);
            ADD_FAILURE() << "cut to " << n << " bytes: read without an error";
        } catch (const reader::ReadError& e) {
            if (kind) {
                EXPECT_EQ(e.kind(), *kind) << "cut to " << n << " bytes: " << e.what();
            }
        }
    }
}

}  // namespace vthost::testing
