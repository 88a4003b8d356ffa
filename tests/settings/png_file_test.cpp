#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>
#include <stb_image.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "settings/png_file.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_clouds.h"

namespace
{

namespace fs = std::filesystem;

class PngFileTest : public ::testing::Test
{
protected:
    void SetUp() override { folder = vexa::test::freshTestFolder("png_file_test"); }
    void TearDown() override { fs::remove_all(folder); }

    fs::path folder;
};

std::vector<uint8_t> noiseImage(uint32_t width, uint32_t height, uint64_t seed)
{
    vexa::test::SeededRandom random(seed);
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (uint8_t& value : pixels)
        value = static_cast<uint8_t>(random.next() & 0xFFu);
    return pixels;
}

std::vector<uint8_t> readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Checks that a written file decodes to exactly the pixels given, with nothing left beside it: a
// pixel, a small image, and noise large enough to span several IDAT chunks.
TEST_F(PngFileTest, WritesPixelsExactly)
{
    const struct
    {
        uint32_t width;
        uint32_t height;
    } sizes[] = {{1, 1}, {7, 3}, {640, 480}};
    for (const auto& size : sizes)
    {
        const std::vector<uint8_t> pixels = noiseImage(size.width, size.height, 11);
        const fs::path path = folder / "shot.png";
        ASSERT_TRUE(vexa::writePngFile(path.string(), size.width, size.height, pixels));

        const std::vector<uint8_t> file = readBytes(path);
        int width = 0;
        int height = 0;
        int channels = 0;
        stbi_uc* decoded =
            stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &width, &height, &channels, 4);
        ASSERT_NE(decoded, nullptr) << size.width << "x" << size.height;
        EXPECT_EQ(width, static_cast<int>(size.width));
        EXPECT_EQ(height, static_cast<int>(size.height));
        EXPECT_EQ(std::vector<uint8_t>(decoded, decoded + pixels.size()), pixels) << size.width << "x" << size.height;
        stbi_image_free(decoded);
        // no temporary file stays
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    }
}

// Checks that bad sizes and short pixel buffers are refused without creating any file.
TEST_F(PngFileTest, RefusesBadSizes)
{
    const std::vector<uint8_t> pixels = noiseImage(4, 4, 3);
    const fs::path path = folder / "bad.png";
    struct Case
    {
        uint32_t width;
        uint32_t height;
        size_t bytes;
    };
    const Case cases[] = {{0, 4, 64}, {4, 0, 64}, {4, 4, 63}, {4, 5, 64}, {0x40000000u, 1, 64}};
    for (const Case& c : cases)
    {
        EXPECT_FALSE(vexa::writePngFile(path.string(), c.width, c.height, std::span(pixels.data(), c.bytes)))
            << c.width << "x" << c.height << " with " << c.bytes << " bytes";
        EXPECT_TRUE(fs::is_empty(folder));
    }
}

// Checks that a folder that does not exist fails cleanly, with the reason.
TEST_F(PngFileTest, FailsInMissingFolder)
{
    const std::vector<uint8_t> pixels = noiseImage(2, 2, 5);
    std::string error;
    EXPECT_FALSE(vexa::writePngFile((folder / "missing" / "x.png").string(), 2, 2, pixels, &error));
    EXPECT_EQ(error, "cannot write " + (folder / "missing" / "x.png").string() +
                         ": cannot create a temporary file (No such file or directory)");
    EXPECT_TRUE(fs::is_empty(folder));
}

// Checks that a folder at the path is refused: no temporary file stays and the folder is untouched.
TEST_F(PngFileTest, RemovesPartialFileWhenRenameFails)
{
    const fs::path path = folder / "taken.png";
    fs::create_directories(path / "inside");
    const std::vector<uint8_t> pixels = noiseImage(3, 3, 9);
    EXPECT_FALSE(vexa::writePngFile(path.string(), 3, 3, pixels));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1); // no temporary file stays
    EXPECT_TRUE(fs::is_directory(path / "inside"));
}

// Checks that a write cut short by the file-size limit (as on a full disk) is reported as a failure,
// leaves no temporary file and keeps an older file at the path. Runs in a child process so the limit
// does not reach the other tests.
TEST_F(PngFileTest, ReportsShortWriteAndKeepsOldFile)
{
    const fs::path path = folder / "old.png";
    const std::vector<uint8_t> old = {1, 2, 3, 4, 5};
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(old.data()), static_cast<std::streamsize>(old.size()));
    }
    const std::vector<uint8_t> pixels = noiseImage(64, 64, 21); // noise does not compress below the limit

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        std::signal(SIGXFSZ, SIG_IGN); // a write past the limit then fails with EFBIG instead of killing
        const rlimit limit{512, 512};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const bool written = vexa::writePngFile(path.string(), 64, 64, pixels);
        ::_exit(written ? 10 : 20);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 20) << "the write was reported as a success";
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1); // no temporary file stays
    EXPECT_EQ(readBytes(path), old);
}

} // namespace
