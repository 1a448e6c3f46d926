// A directory of the running test's own under a group's directory, for the
// files a test makes and the program it runs.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

namespace rendertest {

// group / the test's name, emptied or made.
inline std::filesystem::path freshTestDirectory(const std::filesystem::path& group)
{
    const std::filesystem::path dir = group / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace rendertest
