#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "formats/format_registry.h"
#include "src/core/shared_helpers.h"
#include "tests/support/scoped_env.h"

namespace
{

namespace fs = std::filesystem;

using vexa::test::ScopedEnv;

fs::path makeTempFolder(const char* stem)
{
    std::string pattern = (fs::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
    const char* made = mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr);
    return fs::path(pattern);
}

// Checks that the dump is compact, sorts keys and keeps non-ASCII text as raw UTF-8.
TEST(SafeDumpJson, CompactSortedRawUtf8)
{
    const nlohmann::json value = {
        {"zeta", 1}, {"alpha", {1, 2.5, true}}, {"name", "场景.ply"}, {"nested", {{"b", nullptr}, {"a", "x"}}}};
    EXPECT_EQ(vexa::safeDumpJson(value),
              "{\"alpha\":[1,2.5,true],\"name\":\"场景.ply\",\"nested\":{\"a\":\"x\",\"b\":null},\"zeta\":1}");
}

// Checks that invalid UTF-8 inside a string becomes U+FFFD instead of an exception or an empty text.
TEST(SafeDumpJson, ReplacesInvalidUtf8)
{
    struct Case
    {
        std::string raw;
        std::string dumped;
    };
    const Case cases[] = {
        {"a\xff"
         "b",
         "{\"path\":\"a\xEF\xBF\xBD"
         "b\"}"},                                              // a byte that never starts UTF-8
        {"\xC3", "{\"path\":\"\xEF\xBF\xBD\"}"},               // a lead byte cut short at the end
        {"x\xE4\xB8y", "{\"path\":\"x\xEF\xBF\xBDy\"}"},       // a three-byte sequence cut short
        {"ok \xE4\xB8\xAD", "{\"path\":\"ok \xE4\xB8\xAD\"}"}, // valid text stays as it is
    };
    for (const Case& c : cases)
    {
        const nlohmann::json value = {{"path", c.raw}};
        EXPECT_EQ(vexa::safeDumpJson(value), c.dumped);
    }
}

// Checks the extension rules: last element only, lower-cased, at most 16 bytes, non-ASCII bytes kept.
TEST(LowerFileExtension, Cases)
{
    struct Case
    {
        const char* path;
        const char* extension;
    };
    const Case cases[] = {
        {"Scene.PLY", "ply"},
        {"model.compressed.ply", "ply"},
        {"/data/v1.2/scene", ""},   // the only dot lies in a folder name
        {"C:\\scans.d\\scene", ""}, // also with backslashes
        {"C:\\scans\\Garden.SPZ", "spz"},
        {".ply", "ply"},
        {"scene.", ""},
        {"scene", ""},
        {"", ""},
        {"a.abcdefghijklmnop", "abcdefghijklmnop"}, // 16 bytes
        {"a.abcdefghijklmnopq", ""},                // 17 bytes
        {"/x/模型.PLY", "ply"},
        {"photo.\xC3\x89T\xC3\x89", "\xC3\x89t\xC3\x89"}, // only ASCII letters change
        {"raw.\xFF\x80Z", "\xFF\x80z"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vexa::lowerFileExtension(c.path), c.extension) << c.path;
}

// Checks that an event's format is a key the program reads, whatever the case or the folder, and
// "other" for everything else (no piece of a typed name leaves the machine); every key named has a
// reader in the format registry.
TEST(EventFormatKey, Cases)
{
    struct Case
    {
        const char* path;
        const char* key;
    };
    const Case cases[] = {
        {"/scans/Garden.PLY", "ply"},
        {"/scans/garden.Compressed.PLY", "compressed.ply"},
        {"a.splat", "splat"},
        {"a.KSPLAT", "ksplat"},
        {"C:\\scans\\Garden.spz", "spz"},
        {"/x/模型.sog", "sog"},
        {"/home/alice/tax-return.alicesmith", "other"},
        {"/data/v1.2/scene", "other"}, // the only dot lies in a folder name
        {"scene.", "other"},
        {"scene", "other"},
        {"", "other"},
        {"a.ply.bak", "other"},
        {"photo.\xC3\x89T\xC3\x89", "other"},
    };
    const tes::FormatRegistry registry;
    for (const Case& c : cases)
    {
        EXPECT_EQ(vexa::eventFormatKey(c.path), c.key) << c.path;
        if (std::string_view(c.key) != "other")
        {
            EXPECT_NE(registry.findReader(c.key), nullptr) << c.key;
        }
    }
}

// Checks the default-extension rule of the save dialogs: appended only when the file name has no
// extension; a leading dot and the names "." and ".." do not count as one.
TEST(WithDefaultExtension, Cases)
{
    struct Case
    {
        const char* path;
        const char* result;
    };
    const Case cases[] = {
        {"/ws/view", "/ws/view.json"},
        {"/ws/view.json", "/ws/view.json"},
        {"/ws/view.txt", "/ws/view.txt"},        // another extension is kept as it is
        {"/ws/view.", "/ws/view."},              // a final dot is an (empty) extension
        {"/ws/.hidden", "/ws/.hidden.json"},     // a leading dot does not count
        {"/ws/v1.2/view", "/ws/v1.2/view.json"}, // a dot in a folder name does not count
        {"/ws/..", "/ws/...json"},
        {"/ws/", "/ws/"}, // no file name: nothing to name
        {"模型", "模型.json"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vexa::withDefaultExtension(c.path, ".json"), c.result) << c.path;
}

// Checks that the version text is the kernel release uname reports.
TEST(GetOsVersionString, IsKernelRelease)
{
    utsname info{};
    ASSERT_EQ(uname(&info), 0);
    const std::string version = vexa::getOsVersionString();
    EXPECT_EQ(version, info.release);
    EXPECT_FALSE(version.empty());
}

// Checks that texts the opener must not see are refused without starting anything.
TEST(OpenWithShell, RefusesEmptyAndOptionLikeTexts)
{
    const fs::path folder = makeTempFolder("vexa-open-refuse");
    ScopedEnv path("PATH", folder.c_str()); // no opener at all: a start would fail anyway
    EXPECT_FALSE(vexa::openWithShell(""));
    EXPECT_FALSE(vexa::openWithShell("--help"));
    EXPECT_FALSE(vexa::openWithShell(std::string_view("a\0b", 3)));
    fs::remove_all(folder);
}

// Checks that a missing opener is reported as a failure.
TEST(OpenWithShell, FailsWithoutOpener)
{
    const fs::path folder = makeTempFolder("vexa-open-missing");
    ScopedEnv path("PATH", folder.c_str());
    EXPECT_FALSE(vexa::openWithShell("https://example.com/"));
    fs::remove_all(folder);
}

// Checks that the text reaches xdg-open as one argument, untouched by any shell.
TEST(OpenWithShell, PassesTextAsOneArgument)
{
    const fs::path folder = makeTempFolder("vexa-open");
    const fs::path record = folder / "args.txt";
    const fs::path opener = folder / "xdg-open";
    {
        std::ofstream script(opener);
        script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" << record.string() << ".tmp'\nmv '" << record.string()
               << ".tmp' '" << record.string() << "'\n";
    }
    fs::permissions(opener, fs::perms::owner_all);
    ScopedEnv path("PATH", (folder.string() + ":/usr/bin:/bin").c_str());

    const std::string text = "https://example.com/a b?x=1&y='2';$(echo no) \"q\"";
    ASSERT_TRUE(vexa::openWithShell(text));

    // the opener runs on its own; wait (bounded) for its record
    for (int i = 0; i < 500 && !fs::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(record);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(), "1\n" + text + "\n");
    fs::remove_all(folder);
}

} // namespace
