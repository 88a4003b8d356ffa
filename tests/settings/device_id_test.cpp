#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "settings/device_id.h"
#include "tests/support/scratch_folder.h"

namespace
{

namespace fs = std::filesystem;

class DeviceId : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = vexa::test::freshTestFolder("device_id");
        path = folder / "config.json";
    }
    void TearDown() override { fs::remove_all(folder); }

    static std::string read(const fs::path& file) { return vexa::test::readFileText(file); }
    static void put(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
    static uint32_t modeOf(const fs::path& file)
    {
        struct stat info = {};
        EXPECT_EQ(::stat(file.c_str(), &info), 0);
        return info.st_mode & 07777;
    }
    // The names in the folder that start with "config.json.unreadable-".
    std::vector<fs::path> asideFiles() const
    {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().starts_with("config.json.unreadable-"))
                found.push_back(entry.path());
        return found;
    }

    fs::path folder;
    fs::path path;
};

// Checks the text form of generated ids: 36 characters of lower-case hexadecimal, hyphens at 8, 13,
// 18 and 23, the version digit 4 at 14 and the variant (8, 9, a or b) at 19; no two ids alike.
TEST_F(DeviceId, GeneratedIdsHaveTheVersion4Form)
{
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i)
    {
        const std::string id = vexa::generateUuidV4();
        ASSERT_EQ(id.size(), 36u) << id;
        for (size_t at = 0; at < id.size(); ++at)
        {
            if (at == 8 || at == 13 || at == 18 || at == 23)
                EXPECT_EQ(id[at], '-') << id;
            else
                EXPECT_TRUE((id[at] >= '0' && id[at] <= '9') || (id[at] >= 'a' && id[at] <= 'f')) << id;
        }
        EXPECT_EQ(id[14], '4') << id;
        EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
        EXPECT_TRUE(vexa::isValidDeviceId(id));
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200u);
}

// Checks which stored values count as a device id: 1 to 128 bytes of [0-9A-Za-z_-] in a string
// member of an object.
TEST_F(DeviceId, ReadsOnlyValidIds)
{
    const struct
    {
        nlohmann::json config;
        std::string expected;
    } cases[] = {
        {{{"device_id", "abc_DEF-123"}}, "abc_DEF-123"},
        {{{"device_id", std::string(128, 'a')}}, std::string(128, 'a')},
        {{{"device_id", std::string(129, 'a')}}, ""},
        {{{"device_id", ""}}, ""},
        {{{"device_id", 42}}, ""},
        {{{"device_id", "has space"}}, ""},
        {{{"device_id", "has.dot"}}, ""},
        {{{"other", "abc"}}, ""},
        {nlohmann::json::array({1, 2}), ""},
        {"abc", ""},
    };
    for (const auto& test : cases)
        EXPECT_EQ(vexa::readDeviceId(test.config), test.expected) << test.config.dump();
}

// Checks that a valid stored id is returned and the file is not rewritten: its compact bytes and its
// mode stay exactly as they were.
TEST_F(DeviceId, KeepsStoredIdWithoutWriting)
{
    const std::string text = R"({"device_id":"abc_DEF-123","recent_files":["/a.ply"]})";
    put(path, text);
    ::chmod(path.c_str(), 0644);
    EXPECT_EQ(vexa::loadOrCreateDeviceId(path), "abc_DEF-123");
    EXPECT_EQ(read(path), text);
    EXPECT_EQ(modeOf(path), 0644u);
}

// Checks that an unusable id in a readable config is replaced by a new one that is written back with
// every other member kept, the file keeping its mode.
TEST_F(DeviceId, ReplacesInvalidIdAndKeepsOtherMembers)
{
    const nlohmann::json badIds[] = {std::string(129, 'x'), "", 7, "with space", "with.dot"};
    for (const nlohmann::json& bad : badIds)
    {
        const nlohmann::json stored = {{"device_id", bad}, {"recent_files", {"/a.ply"}}, {"ui", {{"theme", "light"}}}};
        put(path, stored.dump());
        ::chmod(path.c_str(), 0640);
        const std::string id = vexa::loadOrCreateDeviceId(path);
        ASSERT_EQ(id.size(), 36u) << bad.dump();
        nlohmann::json expected = stored;
        expected["device_id"] = id;
        EXPECT_EQ(read(path), expected.dump(2) + "\n") << bad.dump();
        EXPECT_EQ(modeOf(path), 0640u);
        EXPECT_TRUE(asideFiles().empty()) << "a readable config is not moved aside";
    }
}

// Checks that a config that is not a JSON object is moved aside byte for byte before the new file,
// holding only "device_id" (indented by 2, with a final newline), takes its place, and that the
// caller learns the copy's path.
TEST_F(DeviceId, MovesUnreadableConfigAside)
{
    const std::string unreadable[] = {
        "[1,2]", "{\"recent_files\": [\"/a.ply\"", "not json at all", "{} trailing", "{/* comment */}", ""};
    for (const std::string& text : unreadable)
    {
        for (const fs::path& old : asideFiles())
            fs::remove(old);
        put(path, text);
        fs::path movedTo;
        const std::string id = vexa::loadOrCreateDeviceId(path, &movedTo);
        ASSERT_EQ(id.size(), 36u) << text;
        EXPECT_EQ(read(path), "{\n  \"device_id\": \"" + id + "\"\n}\n") << text;
        const std::vector<fs::path> aside = asideFiles();
        ASSERT_EQ(aside.size(), 1u) << text;
        EXPECT_EQ(read(aside[0]), text);
        EXPECT_EQ(movedTo, aside[0]) << "the caller is told where the copy is";
    }
    fs::path untouched;
    vexa::loadOrCreateDeviceId(path, &untouched);
    EXPECT_TRUE(untouched.empty()) << "a readable config is not reported as moved";
    // a second move in the same second does not overwrite the first one
    put(path, "[3]");
    vexa::loadOrCreateDeviceId(path);
    put(path, "[4]");
    vexa::loadOrCreateDeviceId(path);
    std::set<std::string> kept;
    for (const fs::path& file : asideFiles())
        kept.insert(read(file));
    EXPECT_TRUE(kept.contains("[3]") && kept.contains("[4]"));
}

// Checks that an unreadable config.json that is a symbolic link (a dotfile manager's) stays a link:
// the file it points at is moved aside in its own folder and the new config is written there.
TEST_F(DeviceId, UnreadableLinkedConfigKeepsTheLink)
{
    const fs::path dotfiles = folder / "dotfiles";
    fs::create_directories(dotfiles);
    const fs::path target = dotfiles / "viewer-config.json";
    put(target, "not json");
    fs::create_symlink("dotfiles/viewer-config.json", path);

    fs::path movedTo;
    const std::string id = vexa::loadOrCreateDeviceId(path, &movedTo);
    ASSERT_EQ(id.size(), 36u);
    EXPECT_TRUE(fs::is_symlink(path)) << "the link was replaced";
    EXPECT_EQ(fs::read_symlink(path), "dotfiles/viewer-config.json");
    EXPECT_EQ(read(target), "{\n  \"device_id\": \"" + id + "\"\n}\n");
    EXPECT_EQ(movedTo.parent_path(), dotfiles);
    EXPECT_TRUE(movedTo.filename().string().starts_with("viewer-config.json.unreadable-")) << movedTo;
    EXPECT_EQ(read(movedTo), "not json");
    EXPECT_TRUE(asideFiles().empty()) << "the link itself was moved";
}

// Checks the first run: the folders are created and the new file has mode 0600 whatever the umask.
TEST_F(DeviceId, CreatesPrivateFileOnFirstRun)
{
    const mode_t mask = ::umask(0);
    const fs::path nested = folder / "a" / "b" / "config.json";
    const std::string id = vexa::loadOrCreateDeviceId(nested);
    ::umask(mask);
    ASSERT_EQ(id.size(), 36u);
    EXPECT_EQ(read(nested), "{\n  \"device_id\": \"" + id + "\"\n}\n");
    EXPECT_EQ(modeOf(nested), 0600u);
    EXPECT_EQ(vexa::loadOrCreateDeviceId(nested), id) << "the id is kept";
}

// Checks that when the folder cannot be created (a file stands in its way) nothing is written and the
// id is still returned; a directory named config.json is not replaced either.
TEST_F(DeviceId, UnwritableLocationStillGivesId)
{
    put(folder / "blocker", "x");
    EXPECT_EQ(vexa::loadOrCreateDeviceId(folder / "blocker" / "sub" / "config.json").size(), 36u);
    EXPECT_EQ(read(folder / "blocker"), "x");

    fs::create_directories(path);
    EXPECT_EQ(vexa::loadOrCreateDeviceId(path).size(), 36u);
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_TRUE(asideFiles().empty());
}

} // namespace
