#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "src/core/resource_folders.h"

namespace
{

namespace fs = std::filesystem;

// A fresh temporary folder, removed at the end of the test.
class TempFolder
{
public:
    TempFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "vexa-roots-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr)
            root = pattern;
    }
    ~TempFolder()
    {
        std::error_code error;
        fs::remove_all(root, error);
    }
    fs::path make(const fs::path& relative) const
    {
        fs::create_directories(root / relative);
        return root / relative;
    }
    fs::path root;
};

// Restores the working directory at the end of the test.
class ScopedCurrentPath
{
public:
    explicit ScopedCurrentPath(const fs::path& path) : previous(fs::current_path()) { fs::current_path(path); }
    ~ScopedCurrentPath() { fs::current_path(previous); }

private:
    fs::path previous;
};

// Checks that a root needs both sub-folders and that an empty path is never one.
TEST(ResourceFolders, RootNeedsShadersAndAssets)
{
    TempFolder temp;
    ASSERT_FALSE(temp.root.empty());
    const fs::path both = temp.make("both");
    temp.make("both/shaders");
    temp.make("both/assets");
    const fs::path shadersOnly = temp.make("shaders-only");
    temp.make("shaders-only/shaders");
    const fs::path assetsOnly = temp.make("assets-only");
    temp.make("assets-only/assets");

    EXPECT_TRUE(vexa::isResourceRoot(both));
    EXPECT_FALSE(vexa::isResourceRoot(shadersOnly));
    EXPECT_FALSE(vexa::isResourceRoot(assetsOnly));
    EXPECT_FALSE(vexa::isResourceRoot(temp.root / "missing"));
    EXPECT_FALSE(vexa::isResourceRoot(fs::path()));
}

// Checks that the first accepted candidate wins and a half root passes the search on to the next.
TEST(ResourceFolders, FirstAcceptedCandidateWins)
{
    TempFolder temp;
    const fs::path program = temp.make("program");
    temp.make("program/shaders"); // no assets: not a root
    const fs::path current = temp.make("current");
    temp.make("current/shaders");
    temp.make("current/assets");
    const fs::path other = temp.make("other");
    temp.make("other/shaders");
    temp.make("other/assets");

    const fs::path halfFirst[] = {program, current, other};
    EXPECT_EQ(vexa::firstResourceRoot(halfFirst), current);
    const fs::path otherFirst[] = {other, current};
    EXPECT_EQ(vexa::firstResourceRoot(otherFirst), other);
    const fs::path none[] = {fs::path(), program, temp.root / "missing"};
    EXPECT_TRUE(vexa::firstResourceRoot(none).empty());
}

// Checks that a candidate whose status cannot be determined counts as missing instead of throwing.
TEST(ResourceFolders, UndeterminableStatusIsMissing)
{
    TempFolder temp;
    const fs::path tooLong = temp.root / std::string(300, 'n'); // longer than a file name may be
    std::error_code error;
    (void)fs::status(tooLong, error);
    ASSERT_TRUE(error) << "the file system accepted a 300-byte name";
    EXPECT_FALSE(vexa::pathExists(tooLong));
    EXPECT_FALSE(vexa::isResourceRoot(tooLong));
    const fs::path candidates[] = {tooLong, temp.root};
    temp.make("shaders");
    temp.make("assets");
    EXPECT_EQ(vexa::firstResourceRoot(candidates), temp.root);
}

// Checks the folders under a root and the fallbacks used when there is none.
TEST(ResourceFolders, FoldersUnderRootOrFallback)
{
    EXPECT_EQ(vexa::assetDirectoryUnder("/opt/pv", "/fallback/assets"), fs::path("/opt/pv/assets"));
    EXPECT_EQ(vexa::assetDirectoryUnder(fs::path(), "/fallback/assets"), fs::path("/fallback/assets"));
    EXPECT_EQ(vexa::shaderDirectoryUnder("/opt/pv", "/fallback/shaders"), "/opt/pv/shaders");
    EXPECT_EQ(vexa::shaderDirectoryUnder(fs::path(), "/fallback/shaders"), "/fallback/shaders");
    EXPECT_EQ(vexa::shaderDirectoryUnder("/opt/模型", "/f"), "/opt/模型/shaders");

    EXPECT_EQ(vexa::fallbackAssetDirectory(), fs::path(VEXA_SOURCE_DIR "/assets"));
    EXPECT_EQ(vexa::fallbackShaderDirectory(), VEXA_SOURCE_DIR "/src/core/src/shaders");
}

// Checks that the program folder is this test binary's folder, whatever the working directory.
TEST(ResourceFolders, ExecutableDirectoryIsProgramFolder)
{
    TempFolder temp;
    ScopedCurrentPath cd(temp.root);
    EXPECT_EQ(fs::weakly_canonical(vexa::executableDirectory()), fs::weakly_canonical(VEXA_TEST_BINARY_DIR));
}

// Checks the whole search: the current directory is used when the program folder is no root, and
// the fallbacks when neither is.
TEST(ResourceFolders, SearchUsesCurrentDirectoryThenFallback)
{
    ASSERT_FALSE(vexa::isResourceRoot(vexa::executableDirectory())) << "the test binary's folder must not be a root";
    TempFolder temp;
    temp.make("shaders");
    {
        ScopedCurrentPath cd(temp.root);
        EXPECT_TRUE(vexa::findResourceRoot().empty());
        EXPECT_EQ(vexa::assetDirectory(), vexa::fallbackAssetDirectory());
        EXPECT_EQ(vexa::shaderDirectory(), vexa::fallbackShaderDirectory());
    }
    temp.make("assets");
    {
        ScopedCurrentPath cd(temp.root);
        EXPECT_EQ(fs::weakly_canonical(vexa::findResourceRoot()), fs::weakly_canonical(temp.root));
        EXPECT_EQ(fs::weakly_canonical(vexa::assetDirectory()), fs::weakly_canonical(temp.root / "assets"));
        EXPECT_EQ(fs::weakly_canonical(vexa::shaderDirectory()), fs::weakly_canonical(temp.root / "shaders"));
    }
}

// Checks that a link target longer than the first buffer (and than 260 bytes) is read completely.
TEST(ResourceFolders, ReadsLongLinkTargetsWhole)
{
    TempFolder temp;
    std::string target = "/";
    while (target.size() < 300)
        target += "long-folder-name-" + std::to_string(target.size()) + "/";
    target += "pellix-viewer";
    const fs::path link = temp.root / "link";
    fs::create_symlink(target, link); // the target need not exist

    for (const size_t initial : {size_t(1), size_t(16), size_t(260), target.size(), target.size() + 1})
        EXPECT_EQ(vexa::readSymlinkTarget(link, initial).string(), target) << "initial buffer " << initial;
    EXPECT_TRUE(vexa::readSymlinkTarget(temp.root / "missing", 16).empty());
}

} // namespace
