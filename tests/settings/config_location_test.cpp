#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "settings/config_location.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scratch_folder.h"

namespace
{

namespace fs = std::filesystem;

// A reader over a fixed table of variables; "" stands for a variable set to the empty text.
vexa::EnvReader tableReader(std::map<std::string, std::string> table)
{
    return [table = std::move(table)](std::string_view name) -> std::optional<std::string>
    {
        const auto it = table.find(std::string(name));
        if (it == table.end() || it->second.empty())
            return std::nullopt;
        return it->second;
    };
}

class ConfigLocation : public ::testing::Test
{
protected:
    void SetUp() override { root = vexa::test::freshTestFolder("config_location"); }
    void TearDown() override { fs::remove_all(root); }
    void touch(const fs::path& relative) const
    {
        fs::create_directories((root / relative).parent_path());
        std::ofstream(root / relative) << "{}";
    }
    fs::path root;
};

// Checks the choice of config.json for a table of environments and files on disk: the XDG folder
// first when it is absolute, then ~/.config, then ~/.vexaviewer; the first existing one wins (a
// directory of that name too), else the first candidate.
TEST_F(ConfigLocation, ChoosesFirstExistingCandidate)
{
    const std::string home = (root / "home").string();
    const std::string xdg = (root / "xdg").string();
    const struct
    {
        const char* what;
        std::map<std::string, std::string> env;
        std::vector<std::string> files; // relative to root; a trailing '/' makes a directory
        std::string expected;           // relative to root
    } cases[] = {
        {"XDG set, nothing exists", {{"XDG_CONFIG_HOME", xdg}, {"HOME", home}}, {}, "xdg/VexaViewer/config.json"},
        {"XDG set, only the home candidate exists",
         {{"XDG_CONFIG_HOME", xdg}, {"HOME", home}},
         {"home/.vexaviewer/config.json"},
         "home/.vexaviewer/config.json"},
        {"XDG set, ~/.config and the home candidate exist",
         {{"XDG_CONFIG_HOME", xdg}, {"HOME", home}},
         {"home/.config/VexaViewer/config.json", "home/.vexaviewer/config.json"},
         "home/.config/VexaViewer/config.json"},
        {"XDG file exists",
         {{"XDG_CONFIG_HOME", xdg}, {"HOME", home}},
         {"xdg/VexaViewer/config.json", "home/.vexaviewer/config.json"},
         "xdg/VexaViewer/config.json"},
        {"relative XDG ignored",
         {{"XDG_CONFIG_HOME", "relative/xdg"}, {"HOME", home}},
         {},
         "home/.config/VexaViewer/config.json"},
        {"empty XDG ignored",
         {{"XDG_CONFIG_HOME", ""}, {"HOME", home}},
         {"home/.vexaviewer/config.json"},
         "home/.vexaviewer/config.json"},
        {"only HOME, nothing exists", {{"HOME", home}}, {}, "home/.config/VexaViewer/config.json"},
        {"a directory named config.json counts",
         {{"HOME", home}},
         {"home/.vexaviewer/config.json/"},
         "home/.vexaviewer/config.json"},
        {"only XDG", {{"XDG_CONFIG_HOME", xdg}}, {}, "xdg/VexaViewer/config.json"},
    };
    for (const auto& test : cases)
    {
        fs::remove_all(root);
        fs::create_directories(root);
        for (const std::string& file : test.files)
        {
            if (file.ends_with('/'))
                fs::create_directories(root / file);
            else
                touch(file);
        }
        EXPECT_EQ(vexa::configFilePath(tableReader(test.env)), root / test.expected) << test.what;
    }
}

// Checks that with no variable at all (or no reader) the file is config.json in the current
// directory.
TEST_F(ConfigLocation, NoVariablesMeansCurrentDirectory)
{
    const fs::path previous = fs::current_path();
    fs::current_path(root);
    EXPECT_EQ(vexa::configFilePath(tableReader({})), fs::current_path() / "config.json");
    EXPECT_EQ(vexa::configFilePath(vexa::EnvReader{}), fs::current_path() / "config.json");
    EXPECT_EQ(vexa::currentDirConfigPath(), fs::current_path() / "config.json");
    EXPECT_TRUE(vexa::configFileCandidates(tableReader({{"XDG_CONFIG_HOME", "rel"}})).empty());
    fs::current_path(previous);
}

// Checks that a candidate whose status cannot be read (a link that points at itself) counts as not
// existing, so the next candidate that exists wins.
TEST_F(ConfigLocation, UnreadableStatusCountsAsMissing)
{
    fs::create_directories(root / "xdg/VexaViewer");
    fs::create_symlink(root / "xdg/VexaViewer/config.json", root / "xdg/VexaViewer/config.json");
    touch("home/.vexaviewer/config.json");
    const vexa::EnvReader reader =
        tableReader({{"XDG_CONFIG_HOME", (root / "xdg").string()}, {"HOME", (root / "home").string()}});
    EXPECT_EQ(vexa::configFilePath(reader), root / "home/.vexaviewer/config.json");
}

// Checks the process reader: unset and empty variables give nothing, others their text; the
// default path follows the real environment.
TEST_F(ConfigLocation, ProcessEnvironmentReader)
{
    const vexa::test::ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
    const vexa::test::ScopedEnv home("HOME", (root / "h").c_str());
    const vexa::test::ScopedEnv empty("VEXA_TEST_EMPTY", "");
    EXPECT_EQ(vexa::getEnvUtf8("VEXA_TEST_EMPTY"), std::nullopt);
    EXPECT_EQ(vexa::getEnvUtf8("VEXA_TEST_SURELY_UNSET_NAME"), std::nullopt);
    EXPECT_EQ(vexa::getEnvUtf8("HOME"), (root / "h").string());
    EXPECT_EQ(vexa::pathFromEnv(vexa::getEnvUtf8, "HOME"), root / "h");
    EXPECT_EQ(vexa::pathFromEnv(vexa::EnvReader{}, "HOME"), fs::path());
    EXPECT_EQ(vexa::homeConfigPath(vexa::getEnvUtf8), root / "h/.vexaviewer/config.json");
    EXPECT_EQ(vexa::defaultConfigFilePath(), root / "h/.config/VexaViewer/config.json");
}

} // namespace
