// The host's dispatch_meta layout against the copy the preparation kernel's source holds.

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "src/core/dispatch_meta.h"

namespace vexa
{
namespace
{

std::string readShader(const char* name)
{
    std::ifstream in(std::filesystem::path(VEXA_SHADER_SOURCE_DIR) / name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every "const NAME: u32 = Nu;" of a WGSL source.
std::map<std::string, uint32_t> wgslU32Constants(const std::string& source)
{
    std::map<std::string, uint32_t> constants;
    const std::regex constant(R"(const\s+([A-Z0-9_]+)\s*:\s*u32\s*=\s*([0-9]+)u\s*;)");
    for (std::sregex_iterator it(source.begin(), source.end(), constant), end; it != end; ++it)
        constants[(*it)[1].str()] = static_cast<uint32_t>(std::stoul((*it)[2].str()));
    return constants;
}

// Checks that prepare_dispatch_args.wgsl writes each field where the host reads it, sizes the record
// as the host does, and names no word the host's table lacks.
TEST(DispatchMetaLayout, WgslConstantsMatchTheHostTable)
{
    const std::string source = readShader("prepare_dispatch_args.wgsl");
    ASSERT_FALSE(source.empty());
    const std::map<std::string, uint32_t> constants = wgslU32Constants(source);

    ASSERT_TRUE(constants.contains(std::string(kDispatchMetaWordCountWgslName)));
    EXPECT_EQ(constants.at(std::string(kDispatchMetaWordCountWgslName)), DispatchMeta::kWordCount);
    EXPECT_NE(source.find("array<u32, " + std::string(kDispatchMetaWordCountWgslName) + ">"), std::string::npos)
        << "dispatch_meta is not declared with the record's length";
    for (const DispatchMetaField& field : kDispatchMetaFields)
    {
        const std::string name(field.wgslName);
        ASSERT_TRUE(constants.contains(name)) << name;
        EXPECT_EQ(constants.at(name), field.word) << name;
    }
    for (const auto& [name, value] : constants)
    {
        if (!name.ends_with("_WORD"))
            continue;
        bool known = false;
        for (const DispatchMetaField& field : kDispatchMetaFields)
            known = known || field.wgslName == name;
        EXPECT_TRUE(known) << name << " (word " << value << ") is not in the host's table";
    }
}

} // namespace
} // namespace vexa
