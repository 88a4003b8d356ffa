/*
 * Runs a program by building one shell command that sends its two output streams to files in the
 * scratch folder, then reads those files back into the result and deletes them. The fixture
 * supplies a folder per test, which also serves as that scratch folder. The call blocks until the
 * program ends.
 */
#include "tests/support/tool_run.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <sys/wait.h>

#include "tests/support/scratch_folder.h"

namespace vexa::test
{

namespace
{

// Single quotes for the shell; a quote inside is closed, escaped and reopened.
std::string quoted(const std::string& text)
{
    // For example, it's becomes 'it'\''s', which the shell joins back into one word. An empty
    // argument becomes '' and so still counts as an argument.
    std::string result = "'";
    for (char c : text)
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

std::string textOf(const std::filesystem::path& path)
{
    const std::vector<uint8_t> bytes = readFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// The command line of a run, after `prefix` (shell commands ending in "; ", or nothing).
ToolRun runCommand(const std::string& prefix, const std::filesystem::path& program,
                   const std::vector<std::string>& arguments, const std::filesystem::path& scratch)
{
    // The names are fixed, so two runs may share a scratch folder only one after the other.
    const std::filesystem::path outFile = scratch / "tool_stdout.txt";
    const std::filesystem::path errorFile = scratch / "tool_stderr.txt";
    std::string command = prefix + quoted(program.string());
    for (const std::string& argument : arguments)
        command += " " + quoted(argument);
    command += " >" + quoted(outFile.string()) + " 2>" + quoted(errorFile.string());
    const int status = std::system(command.c_str());
    ToolRun run;
    // std::system returns a wait status, not the exit code itself. A program the shell cannot find
    // shows up as 127, not -1, because the shell itself still exits normally.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = textOf(outFile);
    run.errors = textOf(errorFile);
    std::filesystem::remove(outFile);
    std::filesystem::remove(errorFile);
    return run;
}

} // namespace

ToolRun runTool(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                const std::filesystem::path& scratch)
{
    return runCommand("", program, arguments, scratch);
}

ToolRun runToolWithin(uint64_t addressSpaceBytes, const std::filesystem::path& program,
                      const std::vector<std::string>& arguments, const std::filesystem::path& scratch)
{
#if defined(__SANITIZE_ADDRESS__)
    (void)addressSpaceBytes;
    return runCommand("", program, arguments, scratch);
#else
    // ulimit -v counts in KiB, hence the shift: 1 GiB becomes 1048576. The limit holds for the
    // shell started for this run and for its child, not for the test process.
    return runCommand("ulimit -v " + std::to_string(addressSpaceBytes >> 10) + "; ", program, arguments, scratch);
#endif
}

std::vector<uint8_t> readFileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A fatal assertion leaves only this function; the calling test continues unless it checks for
    // the failure itself.
    ASSERT_TRUE(out.good()) << path;
}

void ToolTest::SetUp()
{
    folder = freshTestFolder(testing::UnitTest::GetInstance()->current_test_info()->test_suite_name());
}

void ToolTest::TearDown()
{
    // The overload with an error code does not throw on a file system error, so a failed cleanup
    // does not fail the test.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

} // namespace vexa::test
