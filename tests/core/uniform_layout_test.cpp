// The host's uniform field tables against the WGSL structs of the shader sources: every member's offset
// computed by WGSL's layout rules for the uniform address space, not read from comments.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/core/render_uniforms.h"

namespace vexa
{
namespace
{

namespace fs = std::filesystem;

// Every .wgsl source of the renderer, by file name.
std::vector<std::pair<std::string, std::string>> shaderSources()
{
    std::vector<std::pair<std::string, std::string>> sources;
    for (const fs::directory_entry& entry : fs::directory_iterator(VEXA_SHADER_SOURCE_DIR))
    {
        if (entry.path().extension() != ".wgsl")
            continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        sources.emplace_back(entry.path().filename().string(), text.str());
    }
    return sources;
}

// `source` without its // comments.
std::string withoutComments(const std::string& source)
{
    return std::regex_replace(source, std::regex("//[^\n]*"), "");
}

struct TypeLayout
{
    UniformType type;
    uint32_t align;
    uint32_t size;
};

// WGSL's alignment and size of the types the uniform blocks use.
constexpr std::pair<std::string_view, TypeLayout> kWgslTypes[] = {
    {"f32", {UniformType::F32, 4, 4}},
    {"u32", {UniformType::U32, 4, 4}},
    {"vec2<f32>", {UniformType::Vec2F32, 8, 8}},
    {"vec2<u32>", {UniformType::Vec2U32, 8, 8}},
    {"vec3<f32>", {UniformType::Vec3F32, 16, 12}},
    {"vec4<f32>", {UniformType::Vec4F32, 16, 16}},
    {"mat4x4<f32>", {UniformType::Mat4x4F32, 16, 64}},
};

// The layout of `type`; nothing for a type the uniform blocks do not use.
std::optional<TypeLayout> wgslTypeLayout(std::string_view type)
{
    for (const auto& [name, layout] : kWgslTypes)
    {
        if (type == name)
            return layout;
    }
    return std::nullopt;
}

struct WgslMember
{
    std::string name;
    uint32_t offset;
    std::optional<UniformType> type;
};

struct WgslStruct
{
    std::vector<WgslMember> members;
    uint32_t size = 0;
    int definitions = 0; // how many of the texts define it
};

// The struct `name` as `texts` define it, its members placed by WGSL's rules: each at the next
// multiple of its alignment, the struct's size rounded up to its largest alignment. A member of
// another type is placed at the next 16 bytes, without a type.
WgslStruct parseWgslStruct(std::span<const std::string> texts, std::string_view name)
{
    WgslStruct result;
    const std::regex body("struct\\s+" + std::string(name) + "\\s*\\{([^}]*)\\}");
    const std::regex member("([A-Za-z_][A-Za-z0-9_]*)\\s*:\\s*([A-Za-z0-9_<>]+)");
    for (const std::string& source : texts)
    {
        const std::string text = withoutComments(source);
        std::smatch found;
        if (!std::regex_search(text, found, body))
            continue;
        ++result.definitions;
        const std::string members = found[1].str();
        uint32_t end = 0;
        uint32_t structAlign = 1;
        for (std::sregex_iterator it(members.begin(), members.end(), member), last; it != last; ++it)
        {
            const std::optional<TypeLayout> layout = wgslTypeLayout((*it)[2].str());
            const uint32_t align = layout ? layout->align : 16;
            const uint32_t offset = (end + align - 1) / align * align;
            result.members.push_back({(*it)[1].str(), offset, layout ? std::optional(layout->type) : std::nullopt});
            end = offset + (layout ? layout->size : 16);
            structAlign = std::max(structAlign, align);
        }
        result.size = (end + structAlign - 1) / structAlign * structAlign;
    }
    return result;
}

// The struct `name` as the renderer's shader sources define it.
WgslStruct readWgslStruct(std::string_view name)
{
    std::vector<std::string> texts;
    for (auto& [file, source] : shaderSources())
        texts.push_back(std::move(source));
    return parseWgslStruct(texts, name);
}

// Checks one block: the struct is defined once, every member of a type the table knows, each table
// field at its member's offset with its member's type, and every member the table lacks a pad word.
void expectLayoutMatches(std::string_view structName, std::span<const UniformField> fields, size_t hostBytes)
{
    SCOPED_TRACE(std::string(structName));
    const WgslStruct wgsl = readWgslStruct(structName);
    ASSERT_EQ(wgsl.definitions, 1) << "the struct is defined in exactly one source";
    EXPECT_EQ(wgsl.size, hostBytes) << "the host writes the whole struct";
    for (const WgslMember& member : wgsl.members)
    {
        EXPECT_TRUE(member.type.has_value()) << member.name << " has a type the host cannot write";
        bool inTable = false;
        for (const UniformField& field : fields)
            inTable = inTable || field.wgslName == member.name;
        EXPECT_TRUE(inTable || member.name.starts_with("pad")) << member.name << " is not in the host's table";
    }
    for (const UniformField& field : fields)
    {
        const auto member = std::find_if(wgsl.members.begin(), wgsl.members.end(),
                                         [&](const WgslMember& m) { return m.name == field.wgslName; });
        ASSERT_NE(member, wgsl.members.end()) << field.wgslName << " is not a member of the struct";
        EXPECT_EQ(member->offset, field.offset) << field.wgslName;
        EXPECT_EQ(member->type, field.type) << field.wgslName;
    }
}

// Checks the reader itself on a small struct, so the checks below cannot pass by reading nothing: a
// vec3 takes 12 bytes at a 16-byte boundary, so the f32 after it packs into its fourth word.
TEST(UniformLayout, ReaderPlacesMembersByWgslRules)
{
    const std::string withStruct = "// struct S { wrong: f32 }\n"
                                   "struct S {\n"
                                   "    a: f32,        // 0\n"
                                   "    b: vec3<f32>,  // 16\n"
                                   "    c: f32,\n"
                                   "    d: vec2<u32>,\n"
                                   "    e: mat4x4<f32>,\n"
                                   "    f: array<u32, 4>,\n"
                                   "}\n";
    const std::string texts[] = {"fn f() {}\n", withStruct};
    const WgslStruct s = parseWgslStruct(texts, "S");
    EXPECT_EQ(s.definitions, 1);
    ASSERT_EQ(s.members.size(), 6u);
    const uint32_t offsets[] = {0, 16, 28, 32, 48, 112};
    for (size_t i = 0; i < s.members.size(); ++i)
        EXPECT_EQ(s.members[i].offset, offsets[i]) << s.members[i].name;
    EXPECT_EQ(s.members[1].type, UniformType::Vec3F32);
    EXPECT_FALSE(s.members[5].type.has_value()); // a type no uniform block uses
    EXPECT_EQ(s.size, 128u);
}

// Checks the projection block ("pf_uniforms") against the WGSL struct PfUniforms.
TEST(UniformLayout, ProjectUniformsMatchWgsl)
{
    expectLayoutMatches(ProjectUniformFields::kWgslStruct, ProjectUniformFields::kAll, kProjectUniformWriteBytes);
}

// Checks the tile-mapping block ("mg_uniforms") against the WGSL struct MgUniforms.
TEST(UniformLayout, MapUniformsMatchWgsl)
{
    expectLayoutMatches(MapUniformFields::kWgslStruct, MapUniformFields::kAll, kMapUniformBytes);
}

// Checks the rasterizer block ("rast_uniforms") against the WGSL struct RastUniforms.
TEST(UniformLayout, RasterUniformsMatchWgsl)
{
    expectLayoutMatches(RasterUniformFields::kWgslStruct, RasterUniformFields::kAll, kRasterUniformWriteBytes);
}

// Checks that the FXAA kernel binds its uniform as the one vec4 the host writes.
TEST(UniformLayout, FxaaUniformMatchesWgsl)
{
    int bindings = 0;
    const std::string declaration =
        "var<uniform>\\s*" + std::string(FxaaUniformFields::kSizes.wgslName) + "\\s*:\\s*([A-Za-z0-9_<>]+)\\s*;";
    for (const auto& [file, source] : shaderSources())
    {
        const std::string text = withoutComments(source);
        std::smatch found;
        if (!std::regex_search(text, found, std::regex(declaration)))
            continue;
        ++bindings;
        EXPECT_EQ(file, "fxaa.wgsl");
        const std::optional<TypeLayout> layout = wgslTypeLayout(found[1].str());
        ASSERT_TRUE(layout.has_value()) << found[1].str();
        EXPECT_EQ(layout->type, FxaaUniformFields::kSizes.type);
        EXPECT_EQ(layout->size, kFxaaUniformBytes);
    }
    EXPECT_EQ(bindings, 1);
}

} // namespace
} // namespace vexa
