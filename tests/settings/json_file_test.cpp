#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include "settings/config_file.h"
#include "settings/json_file.h"
#include "tests/formats/allocation_probe.h"
#include "tests/support/scratch_folder.h"

namespace
{

namespace fs = std::filesystem;

class JsonFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = vexa::test::freshTestFolder("json_file");
        path = folder / "config.json";
    }
    void TearDown() override { fs::remove_all(folder); }

    static std::string read(const fs::path& file) { return vexa::test::readFileText(file); }
    static void put(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

    fs::path folder;
    fs::path path;
};

// Checks how files are classified: missing, not a regular file, strict JSON objects only, and the
// size and nesting limits.
TEST_F(JsonFile, ReadsOnlyStrictObjects)
{
    EXPECT_EQ(vexa::readJsonFileChecked(path).state, vexa::JsonFileState::Missing);
    fs::create_directories(folder / "dir.json");
    EXPECT_EQ(vexa::readJsonFileChecked(folder / "dir.json").state, vexa::JsonFileState::NotAFile);

    const std::string deep = std::string(vexa::kMaxJsonNesting + 1, '[') + std::string(vexa::kMaxJsonNesting + 1, ']');
    const std::string shallow =
        std::string(vexa::kMaxJsonNesting - 1, '[') + std::string(vexa::kMaxJsonNesting - 1, ']');
    const struct
    {
        std::string text;
        vexa::JsonFileState state;
    } cases[] = {
        {"{\"a\": 1}\n", vexa::JsonFileState::Object},
        {"  {}  \n\t", vexa::JsonFileState::Object},
        {"{\"a\": " + shallow + "}", vexa::JsonFileState::Object},
        {"{\"a\": " + deep + "}", vexa::JsonFileState::Invalid},
        {"[1, 2]", vexa::JsonFileState::Invalid},
        {"\"text\"", vexa::JsonFileState::Invalid},
        {"{} {}", vexa::JsonFileState::Invalid},
        {"{\"a\": 1, // note\n}", vexa::JsonFileState::Invalid},
        {"{\"a\": ", vexa::JsonFileState::Invalid},
        {"", vexa::JsonFileState::Invalid},
    };
    for (const auto& test : cases)
    {
        put(path, test.text);
        const vexa::JsonFileRead read = vexa::readJsonFileChecked(path);
        EXPECT_EQ(read.state, test.state) << test.text.substr(0, 40);
        if (read.state == vexa::JsonFileState::Object)
            EXPECT_EQ(vexa::readJsonFile(path), nlohmann::json::parse(test.text));
        else
            EXPECT_EQ(vexa::readJsonFile(path), nlohmann::json::object());
    }

    // one byte over the limit: not read at all
    std::string large = "{\"a\": \"" + std::string(vexa::kMaxJsonFileBytes, 'x') + "\"}";
    put(path, large);
    EXPECT_EQ(vexa::readJsonFileChecked(path).state, vexa::JsonFileState::Invalid);
}

// Checks that the largest file read, 16 MiB of '[', is refused for its nesting at the cost of its bytes:
// the bound holds while the text is parsed (config.json, workspaces and bookmark files all come
// through this reader), not once millions of nested values were built.
TEST_F(JsonFile, RefusesDeepNestingAtTheCostOfItsBytes)
{
    put(path, std::string(vexa::kMaxJsonFileBytes, '['));
    for (const vexa::JsonRoot root : {vexa::JsonRoot::Object, vexa::JsonRoot::AnyValue})
    {
        vexa::test::AllocationProbe probe;
        const vexa::JsonFileRead read = vexa::readJsonFileChecked(path, root);
        EXPECT_LT(probe.totalBytes(), vexa::kMaxJsonFileBytes + (size_t(1) << 20));
        EXPECT_EQ(read.state, vexa::JsonFileState::Invalid);
        EXPECT_EQ(read.problem, "its arrays and objects nest more than 128 levels deep");
    }
}

// Checks that a file read for any root takes arrays and other values, and is as strict as ever
// otherwise.
TEST_F(JsonFile, ReadsAnyRootWhenAsked)
{
    const struct
    {
        const char* text;
        vexa::JsonFileState state;
    } cases[] = {
        {"[{\"name\": \"A\"}]\n", vexa::JsonFileState::Object},
        {"[]", vexa::JsonFileState::Object},
        {"{\"a\": 1}", vexa::JsonFileState::Object},
        {"5", vexa::JsonFileState::Object},
        {"[1, 2", vexa::JsonFileState::Invalid},
        {"[1] [2]", vexa::JsonFileState::Invalid},
    };
    for (const auto& test : cases)
    {
        put(path, test.text);
        const vexa::JsonFileRead read = vexa::readJsonFileChecked(path, vexa::JsonRoot::AnyValue);
        EXPECT_EQ(read.state, test.state) << test.text;
        if (read.state == vexa::JsonFileState::Object)
        {
            EXPECT_EQ(read.object, nlohmann::json::parse(test.text)) << test.text;
        }
    }
    EXPECT_EQ(vexa::readJsonFileChecked(folder / "none.json", vexa::JsonRoot::AnyValue).state,
              vexa::JsonFileState::Missing);
}

// Checks every truncation of a saved config: each prefix is rejected as invalid (only the text without
// its final newline is still a whole object), and what a prefix holds is never applied.
TEST_F(JsonFile, RejectsEveryTruncatedConfig)
{
    vexa::ConfigSnapshot snapshot;
    snapshot.recentFiles = {"/models/a.ply", "/models/b \xc3\xa9.spz"};
    snapshot.window = vexa::ConfigWindow{10, 20, 1600, 900};
    snapshot.panels = vexa::ConfigPanelState{vexa::RenderSettings{}, vexa::ModelTransform{}, {vexa::CameraBookmark{}}};
    snapshot.deviceId = "abc";
    snapshot.theme = "light";
    snapshot.language = "en";
    const std::string text = vexa::jsonFileText(vexa::configToJson(snapshot));
    for (size_t n = 0; n < text.size(); ++n)
    {
        put(path, text.substr(0, n));
        const vexa::JsonFileRead read = vexa::readJsonFileChecked(path);
        const bool whole = n + 1 == text.size();
        EXPECT_EQ(read.state, whole ? vexa::JsonFileState::Object : vexa::JsonFileState::Invalid) << "length " << n;
        const vexa::ConfigContents contents = vexa::readConfigContents(read.object, {}, {});
        EXPECT_EQ(contents.recentFiles.size(), whole ? 2u : 0u) << "length " << n;
    }
}

// Checks the written text: indent 2, sorted keys, UTF-8 kept, invalid UTF-8 replaced instead of
// failing, a final newline; missing folders are created.
TEST_F(JsonFile, WritesIndentedUtf8WithNewline)
{
    nlohmann::json value = nlohmann::json::object();
    value["z"] = "caf\xc3\xa9";
    value["a"] = nlohmann::json::array({1, 2.5});
    value["bad"] = std::string("\xff\xfe");
    const fs::path nested = folder / "x" / "y" / "settings.json";
    EXPECT_EQ(vexa::writeJsonFile(nested, value), "");
    EXPECT_EQ(read(nested), "{\n  \"a\": [\n    1,\n    2.5\n  ],\n  \"bad\": \"\xef\xbf\xbd\xef\xbf\xbd\",\n"
                            "  \"z\": \"caf\xc3\xa9\"\n}\n");
}

// Checks that a write that cannot happen is reported and changes nothing: a folder in the way of the
// parent, a directory at the path.
TEST_F(JsonFile, ReportsFailedWrites)
{
    put(folder / "file", "x");
    EXPECT_NE(vexa::writeJsonFile(folder / "file" / "config.json", nlohmann::json::object()), "");
    EXPECT_EQ(read(folder / "file"), "x");
    fs::create_directories(path);
    const std::string error = vexa::writeJsonFile(path, nlohmann::json::object());
    EXPECT_NE(error.find("cannot write " + path.string()), std::string::npos) << error;
    EXPECT_TRUE(fs::is_directory(path));
}

// Checks a config save that fails or whose process dies at each step of the write: the file is then
// the old config or the new one, complete and parseable, never a truncated one.
TEST_F(JsonFile, InterruptedSaveLeavesOldOrNewConfig)
{
    nlohmann::json oldConfig = {{"device_id", "old"}, {"recent_files", {"/old.ply"}}};
    nlohmann::json newConfig = {{"device_id", "old"}, {"recent_files", nlohmann::json::array()}};
    for (int i = 0; i < 80000; ++i) // large enough for several write chunks
        newConfig["recent_files"].push_back("/models/scene-" + std::to_string(i) + ".ply");
    const std::string oldText = vexa::jsonFileText(oldConfig);
    const std::string newText = vexa::jsonFileText(newConfig);
    ASSERT_GT(newText.size(), size_t(2) << 20);

    const vexa::AtomicWriteStep steps[] = {vexa::AtomicWriteStep::CreateTemporary, vexa::AtomicWriteStep::WriteBytes,
                                           vexa::AtomicWriteStep::SyncFile, vexa::AtomicWriteStep::Rename,
                                           vexa::AtomicWriteStep::SyncFolder};
    for (const bool kill : {false, true})
        for (const vexa::AtomicWriteStep stopAt : steps)
        {
            put(path, oldText);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0)
            {
                int writeChunks = 0;
                vexa::AtomicWriteOptions options;
                options.beforeStep = [&](vexa::AtomicWriteStep step)
                {
                    // the second chunk: part of the text is already in the temporary file
                    const bool here =
                        step == stopAt && (step != vexa::AtomicWriteStep::WriteBytes || ++writeChunks == 2);
                    if (here && kill)
                        ::_exit(3); // like a crash: nothing is cleaned up
                    return !here;
                };
                const std::string error = vexa::writeJsonFile(path, newConfig, options);
                ::_exit(error.empty() ? 0 : 1);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            // the failure is reported, up to the rename; past it the file is written
            const bool written = stopAt == vexa::AtomicWriteStep::SyncFolder;
            EXPECT_EQ(WEXITSTATUS(status), kill ? 3 : written ? 0 : 1) << "step " << static_cast<int>(stopAt);
            const std::string found = read(path);
            const int stepNumber = static_cast<int>(stopAt);
            EXPECT_TRUE(found == oldText || found == newText) << "step " << stepNumber << ": " << found.size();
            EXPECT_EQ(found == newText, stopAt == vexa::AtomicWriteStep::SyncFolder) << "step " << stepNumber;
            EXPECT_EQ(vexa::readJsonFileChecked(path).state, vexa::JsonFileState::Object);
            for (const auto& entry : fs::directory_iterator(folder))
                if (entry.path() != path)
                    fs::remove(entry.path()); // a killed writer may leave its temporary file
        }
}

} // namespace
