/*
 * Exercises loadShaderSource against a scratch folder of stub shaders, so that the text it returns
 * shows which files were joined and in what order. The fixture fills the folder before each test
 * and deletes it afterwards, and the tests then overwrite, remove or replace single stubs before
 * loading. Expected results are compared as whole strings, so a missing, extra or misplaced
 * newline fails as surely as a wrong include.
 */
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "src/core/shader_source.h"
#include "tests/support/scratch_folder.h"

namespace vexa
{
namespace
{

// A temporary shader folder whose files contain their own names, so the assembly order is visible.
class ShaderFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = vexa::test::freshTestFolder("vexa_shader_source");
        // The stubs end without a newline, so each newline in a loaded result comes from
        // loadShaderSource itself. A shader left out of this list would read as empty text and its
        // name would be absent from the result.
        for (const char* name : {"helpers.wgsl",
                                 "sh.wgsl",
                                 "rasterize_common.wgsl",
                                 "rasterize_bindings.wgsl",
                                 "prefix_sum_helpers.wgsl",
                                 "sort_helpers.wgsl",
                                 "project_forward.wgsl",
                                 "project_visible.wgsl",
                                 "map_gaussian.wgsl",
                                 "rasterize.wgsl",
                                 "rasterize_beauty.wgsl",
                                 "rasterize_beauty_grid.wgsl",
                                 "fxaa.wgsl",
                                 "gather_counts.wgsl",
                                 "compute_tile_offsets.wgsl",
                                 "prepare_dispatch_args.wgsl",
                                 "prefix_sum_scan.wgsl",
                                 "prefix_sum_scan_sums.wgsl",
                                 "prefix_sum_add_scanned_sums.wgsl",
                                 "sort_count.wgsl",
                                 "rasterize_tile_subgroup.wgsl",
                                 "rasterize_subgroup.wgsl",
                                 "rasterize_beauty_subgroup.wgsl",
                                 "rasterize_beauty_grid_subgroup.wgsl"})
            write(name, std::string("[") + name + "]");
    }
    // Also removes whatever a test added below the folder, such as a directory or a nested shader.
    void TearDown() override { std::filesystem::remove_all(folder); }

    void write(const std::string& name, const std::string& text)
    {
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // a following load sees the full text. Opening it truncates an existing stub, which lets a
        // test replace one. Binary mode keeps line ends as given.
        std::ofstream(folder / name, std::ios::binary) << text;
    }
    std::string load(const char* name) const { return loadShaderSource(folder.string(), name); }

    // Set anew for each test, because GoogleTest builds a separate fixture object per test; a stub
    // removed in one test is back in the next.
    std::filesystem::path folder;
};

// Checks the include order of every renderer module.
TEST_F(ShaderFolder, AssemblesIncludesInOrder)
{
    // Each include is followed by one newline and the requested file comes last without one:
    // project_visible.wgsl gives helpers, newline, sh, newline, then itself. The subgroup modules
    // start with the enable line because WGSL accepts enable directives only ahead of all
    // declarations. Files that serve as includes are also requested directly and must come back
    // alone.
    const struct
    {
        const char* name;
        const char* expected;
    } cases[] = {
        {"project_forward.wgsl", "[helpers.wgsl]\n[project_forward.wgsl]"},
        {"map_gaussian.wgsl", "[helpers.wgsl]\n[map_gaussian.wgsl]"},
        {"project_visible.wgsl", "[helpers.wgsl]\n[sh.wgsl]\n[project_visible.wgsl]"},
        {"rasterize.wgsl", "[helpers.wgsl]\n[rasterize_bindings.wgsl]\n[rasterize.wgsl]"},
        {"rasterize_beauty.wgsl",
         "[helpers.wgsl]\n[rasterize_bindings.wgsl]\n[rasterize_common.wgsl]\n[rasterize_beauty.wgsl]"},
        {"rasterize_beauty_grid.wgsl",
         "[helpers.wgsl]\n[rasterize_bindings.wgsl]\n[rasterize_common.wgsl]\n[rasterize_beauty_grid.wgsl]"},
        {"rasterize_subgroup.wgsl", "enable "
                                    "subgroups;\n[helpers.wgsl]\n[rasterize_bindings.wgsl]\n[rasterize_tile_subgroup."
                                    "wgsl]\n[rasterize_subgroup.wgsl]"},
        {"rasterize_beauty_subgroup.wgsl", "enable "
                                           "subgroups;\n[helpers.wgsl]\n[rasterize_bindings.wgsl]\n[rasterize_tile_"
                                           "subgroup.wgsl]\n[rasterize_beauty_subgroup.wgsl]"},
        {"rasterize_beauty_grid_subgroup.wgsl", "enable "
                                                "subgroups;\n[helpers.wgsl]\n[rasterize_bindings.wgsl]\n[rasterize_"
                                                "tile_subgroup.wgsl]\n[rasterize_beauty_grid_subgroup.wgsl]"},
        {"rasterize_tile_subgroup.wgsl", "[rasterize_tile_subgroup.wgsl]"},
        {"prefix_sum_scan.wgsl", "[prefix_sum_helpers.wgsl]\n[prefix_sum_scan.wgsl]"},
        {"prefix_sum_scan_sums.wgsl", "[prefix_sum_helpers.wgsl]\n[prefix_sum_scan_sums.wgsl]"},
        {"prefix_sum_add_scanned_sums.wgsl", "[prefix_sum_helpers.wgsl]\n[prefix_sum_add_scanned_sums.wgsl]"},
        {"prefix_sum_helpers.wgsl", "[prefix_sum_helpers.wgsl]"},
        {"fxaa.wgsl", "[fxaa.wgsl]"},
        {"gather_counts.wgsl", "[gather_counts.wgsl]"},
        {"compute_tile_offsets.wgsl", "[compute_tile_offsets.wgsl]"},
        {"prepare_dispatch_args.wgsl", "[prepare_dispatch_args.wgsl]"},
        {"sort_count.wgsl", "[sort_helpers.wgsl]\n[sort_count.wgsl]"},
        {"sort_helpers.wgsl", "[sort_helpers.wgsl]"},
        {"helpers.wgsl", "[helpers.wgsl]"},
        {"rasterize_bindings.wgsl", "[rasterize_bindings.wgsl]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(load(c.name), c.expected) << c.name;
}

// Checks that a missing include reads as empty text followed by its newline, and a missing file as empty.
TEST_F(ShaderFolder, MissingFilesReadAsEmpty)
{
    std::filesystem::remove(folder / "helpers.wgsl");
    std::filesystem::remove(folder / "sh.wgsl");
    EXPECT_EQ(load("project_forward.wgsl"), "\n[project_forward.wgsl]");
    // Both includes are gone, yet each still adds its newline, hence two before the module's own
    // text.
    EXPECT_EQ(load("project_visible.wgsl"), "\n\n[project_visible.wgsl]");
    EXPECT_EQ(load("absent.wgsl"), "");
    EXPECT_EQ(loadShaderSource((folder / "no_such_folder").string(), "fxaa.wgsl"), "");
}

// Checks that a folder with the name of a shader file is not read as one.
TEST_F(ShaderFolder, DirectoryIsNotAFile)
{
    // The stub has to go first, as a directory cannot be created under a name that a file holds.
    // On Linux a directory can be opened for reading and fails only when read, so a successful
    // open does not prove there is a file.
    std::filesystem::remove(folder / "fxaa.wgsl");
    std::filesystem::create_directory(folder / "fxaa.wgsl");
    EXPECT_EQ(load("fxaa.wgsl"), "");
}

// Checks that file contents are taken byte for byte, including CR LF line ends and UTF-8 text.
TEST_F(ShaderFolder, ContentIsVerbatim)
{
    // The escapes are the two-byte UTF-8 form of an accented e. This module has no includes, so
    // the result must equal the text exactly, with nothing added after its final line end.
    const std::string text = "// \xc3\xa9t\xc3\xa9\r\nfn main() {}\r\n";
    write("gather_counts.wgsl", text);
    EXPECT_EQ(load("gather_counts.wgsl"), text);
}

// Checks that a UTF-8 folder name works.
TEST_F(ShaderFolder, Utf8FolderName)
{
    const std::filesystem::path sub = folder / std::filesystem::path(u8"sch\u00e4der");
    std::filesystem::create_directory(sub);
    // The content differs from the stub of the same name in the parent folder, so the result
    // proves which folder was read.
    std::ofstream(sub / "fxaa.wgsl", std::ios::binary) << "abc";
    // In C++20 u8string returns char8_t elements, which do not convert to std::string, so the
    // bytes are copied over one by one.
    const std::u8string u8 = sub.u8string();
    EXPECT_EQ(loadShaderSource(std::string(u8.begin(), u8.end()), "fxaa.wgsl"), "abc");
}

} // namespace
} // namespace vexa
