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

// <temp>/<prefix>_<pid>_<suite>_<test>, the last two the running test's suite and its place in it among
// the tests of this process: the process id keeps ctest's parallel processes apart, the places the tests
// of one process. Short, since the window tests type paths below it into file choosers a key at a time.
inline std::filesystem::path testFolderPath(std::string_view prefix)
{
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    const ::testing::TestInfo* current = unit.current_test_info();
    std::string place = "none"; // outside a test
    for (int s = 0; s < unit.total_test_suite_count(); ++s)
    {
        const ::testing::TestSuite& suite = *unit.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t)
            if (suite.GetTestInfo(t) == current)
                place = std::to_string(s) + "_" + std::to_string(t);
    }
    return std::filesystem::temp_directory_path() /
           (std::string(prefix) + "_" + std::to_string(::getpid()) + "_" + place);
}

// An empty folder at testFolderPath(prefix); what an earlier run left there is removed.
inline std::filesystem::path freshTestFolder(std::string_view prefix)
{
    const std::filesystem::path folder = testFolderPath(prefix);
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
