#pragma once

// Per-test scratch folders and whole-file reads, for tests that work on real files.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <unistd.h>

namespace vexa::test
{

// An empty folder <temp>/<prefix>_<pid>_<test name>: the process id and the test's name keep ctest's
// parallel processes and the tests of one process apart. What an earlier run left there is removed.
inline std::filesystem::path freshTestFolder(std::string_view prefix)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / (std::string(prefix) + "_" + std::to_string(::getpid()) + "_" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// The whole file as bytes in a string; empty when it cannot be read.
inline std::string readFileText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace vexa::test
