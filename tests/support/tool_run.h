#pragma once

// Running a developer tool from a test: the exit code and everything it wrote to stdout and stderr,
// each test in a scratch folder of its own.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vexa::test
{

struct ToolRun
{
    int exitCode = -1;  // -1 when it did not exit normally
    std::string out;    // everything written to stdout
    std::string errors; // everything written to stderr
};

// Runs `program` with `arguments` (through the shell, each argument single-quoted), its output
// captured in files of `scratch`.
ToolRun runTool(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                const std::filesystem::path& scratch);

// As runTool, with the tool's address space limited to `addressSpaceBytes` (the shell's ulimit -v),
// so a tool that maps or allocates what a file merely claims fails. AddressSanitizer's shadow memory
// needs terabytes of address space, so sanitizer builds run the tool without the limit.
ToolRun runToolWithin(uint64_t addressSpaceBytes, const std::filesystem::path& program,
                      const std::vector<std::string>& arguments, const std::filesystem::path& scratch);

// The whole file, empty when it cannot be read.
std::vector<uint8_t> readFileBytes(const std::filesystem::path& path);
void writeFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// A fixture with an empty folder of the test's own (named for the process and the test), removed
// afterwards.
class ToolTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    std::filesystem::path folder;
};

} // namespace vexa::test
