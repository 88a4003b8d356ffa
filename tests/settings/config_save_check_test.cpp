#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "settings/config_save_check.h"
#include "tests/support/scratch_folder.h"

namespace
{

namespace fs = std::filesystem;

size_t entriesIn(const fs::path& folder)
{
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
        ++count;
    return count;
}

// Checks the start-up check of config.json's place: a folder that takes the file passes (made when
// missing, left with nothing new in it, an existing file untouched); a config.json that is a folder and
// a folder below a regular file are refused with their reason; as a user who cannot write the folder,
// with "Permission denied".
TEST(ConfigSaveCheck, TellsWhyTheFileCannotBeSaved)
{
    const fs::path root = vexa::test::freshTestFolder("config_save_check");
    struct Case
    {
        const char* what;
        fs::path config;
        const char* reason; // "" when the save would work
    };
    std::ofstream(root / "plain.txt") << "a file, not a folder\n";
    fs::create_directories(root / "taken" / "config.json");
    fs::create_directories(root / "kept");
    std::ofstream(root / "kept" / "config.json") << "{\"device_id\": \"abc\"}\n";
    const Case cases[] = {
        {"missing folder", root / "new" / "VexaViewer" / "config.json", ""},
        {"existing file", root / "kept" / "config.json", ""},
        {"config.json is a folder", root / "taken" / "config.json", "it is not a regular file"},
        {"folder below a file", root / "plain.txt" / "VexaViewer" / "config.json", "Not a directory"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(vexa::configSaveProblem(c.config), c.reason) << c.what;
        if (std::string(c.reason).empty())
        {
            EXPECT_EQ(entriesIn(c.config.parent_path()), fs::exists(c.config) ? 1u : 0u) << c.what << ": left behind";
        }
    }
    EXPECT_EQ(vexa::test::readFileText(root / "kept" / "config.json"), "{\"device_id\": \"abc\"}\n");
    EXPECT_TRUE(fs::is_directory(root / "taken" / "config.json"));

    if (::geteuid() != 0) // permission bits do not stop root
    {
        fs::create_directories(root / "locked");
        ::chmod((root / "locked").c_str(), 0555);
        EXPECT_EQ(vexa::configSaveProblem(root / "locked" / "config.json"),
                  "cannot create a temporary file (Permission denied)");
        ::chmod((root / "locked").c_str(), 0755);
    }
}

// Checks the reason taken from a write's message: the text after "cannot write <path>: ", and a message
// of another form whole.
TEST(ConfigSaveCheck, ReasonOfAWriteFailure)
{
    const fs::path path = "/home/user/.config/VexaViewer/config.json";
    EXPECT_EQ(vexa::writeFailureReason(path, "cannot write " + path.string() + ": it is not a regular file"),
              "it is not a regular file");
    EXPECT_EQ(vexa::writeFailureReason(path, "cannot write /other/config.json: writing failed"),
              "cannot write /other/config.json: writing failed");
    EXPECT_EQ(vexa::writeFailureReason(path, "cannot write an empty path"), "cannot write an empty path");
}

} // namespace
