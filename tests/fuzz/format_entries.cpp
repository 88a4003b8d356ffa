// The registry keys' fuzz entries: bytes through the reader the program uses for the key, then the
// key's writer, then the reader again.

#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "formats/format_registry.h"
#include "formats/header_check.h"
#include "tests/fuzz/entry_functions.h"
#include "tests/support/test_clouds.h"

namespace vexa::fuzz
{
namespace
{

bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

// The first array whose values differ bit for bit, or nothing.
std::optional<std::string> firstDifference(const tes::SplatCloud& a, const tes::SplatCloud& b)
{
    const std::pair<const char*, std::pair<const std::vector<float>*, const std::vector<float>*>> arrays[] = {
        {"positions", {&a.positions, &b.positions}}, {"scales", {&a.scales, &b.scales}},
        {"rotations", {&a.rotations, &b.rotations}}, {"alphas", {&a.alphas, &b.alphas}},
        {"colors", {&a.colors, &b.colors}},          {"sh", {&a.sh, &b.sh}},
    };
    for (const auto& [name, pair] : arrays)
        if (!sameBits(*pair.first, *pair.second))
            return name;
    if (a.extraAttributes.size() != b.extraAttributes.size())
        return "extra attribute count";
    for (const auto& [name, values] : a.extraAttributes)
    {
        const auto other = b.extraAttributes.find(name);
        if (other == b.extraAttributes.end() || !sameBits(values, other->second))
            return "extra attribute " + name;
    }
    return std::nullopt;
}

// A successful read must hold a consistent cloud tagged with the key of the reader that made it (the
// "ply" key reads both PLY layouts).
std::optional<std::string> readProblem(const tes::ReadResult& result, std::string_view key, std::string_view stage)
{
    if (result.ok() == result.error.has_value())
        return fmt::format("{}: the result holds {} a cloud and an error", stage, result.ok() ? "both" : "neither");
    if (!result.ok())
        return std::nullopt;
    if (const std::string problem = tes::validateSplatCloud(*result.cloud, false); !problem.empty())
        return fmt::format("{}: accepted an inconsistent cloud ({})", stage, problem);
    const std::string& source = result.cloud->sourceFormat;
    if (source != key && !(key == "ply" && source == "compressed.ply"))
        return fmt::format("{}: the cloud is tagged \"{}\"", stage, source);
    return std::nullopt;
}

FuzzVerdict runFormat(std::string_view key, std::span<const uint8_t> input)
{
    const tes::FormatRegistry registry;
    const tes::IVexaReader* reader = registry.findReader(key);
    const tes::IVexaWriter* writer = registry.findWriter(key);
    if (reader == nullptr || writer == nullptr)
        return fault(fmt::format("no reader and writer registered for \"{}\"", key));

    // read as the program loads a file: without validation
    const tes::ReadResult first = reader->read(input.data(), input.size(), tes::ReadOptions{});
    if (std::optional<std::string> problem = readProblem(first, key, "read"))
        return fault(std::move(*problem));

    // a file its first bytes refuse (as the program looks at them, and cut shorter) is one the reader
    // refuses with the same message
    for (const size_t prefixBytes : {std::min(input.size(), tes::kHeaderCheckBytes), input.size() / 2})
    {
        const std::string early = tes::checkFileHeader(key, input.first(prefixBytes), input.size(), {});
        if (!early.empty() && (first.ok() || *first.error != early))
            return fault(fmt::format("the first {} bytes refuse the file (\"{}\"), the reader {}", prefixBytes, early,
                                     first.ok() ? std::string("accepts it") : "says \"" + *first.error + "\""));
    }
    if (!first.ok())
        return refused(*first.error);
    const tes::SplatCloud& cloud = *first.cloud;

    // the validating read refuses exactly the clouds with a non-finite value
    tes::ReadOptions validating;
    validating.validate = true;
    const tes::ReadResult checked = reader->read(input.data(), input.size(), validating);
    const bool finite = tes::validateSplatCloud(cloud, true).empty();
    if (checked.ok() != finite)
        return fault(fmt::format("the validating read {} a cloud whose values are {}finite",
                                 checked.ok() ? "accepts" : "refuses", finite ? "" : "not all "));

    // write back as an export does (no validation), then read that
    const tes::WriteResult written = writer->write(cloud, tes::WriteOptions{});
    if (written.ok() == written.error.has_value())
        return fault("write: the result holds both or neither of bytes and an error");
    if (!written.ok())
        return refused(*written.error);
    const tes::ReadResult second = reader->read(written.bytes->data(), written.bytes->size(), tes::ReadOptions{});
    if (std::optional<std::string> problem = readProblem(second, key, "read of the written file"))
        return fault(std::move(*problem));
    if (!second.ok())
        return fault("the reader refuses what its writer wrote: " + *second.error);
    if (second.cloud->numPoints != cloud.numPoints)
        return fault(
            fmt::format("{} splats read, {} after writing them back", cloud.numPoints, second.cloud->numPoints));
    if (second.cloud->shDegree != cloud.shDegree)
        return fault(
            fmt::format("SH degree {} read, {} after writing it back", cloud.shDegree, second.cloud->shDegree));
    if (second.cloud->antialiased != cloud.antialiased)
        return fault("the antialiasing flag changes when written back");
    // plain PLY stores every float as it is: the round trip is exact
    if (key == "ply")
        if (std::optional<std::string> differs = firstDifference(cloud, *second.cloud))
            return fault("the PLY round trip changes " + *differs);
    return roundTripped();
}

} // namespace

FuzzVerdict runFormatEntry(std::string_view key, std::span<const uint8_t> input)
{
    try
    {
        return runFormat(key, input);
    }
    catch (const std::exception& e)
    {
        return fault(fmt::format("an exception leaves the reader or writer: {}", e.what()));
    }
}

std::vector<Bytes> formatSeeds(std::string_view key)
{
    // few and small, so that the fuzzer starts from every layout the writers make: each SH degree,
    // one splat, and a few splats
    struct Shape
    {
        int numPoints;
        int shDegree;
    };
    constexpr Shape kShapes[] = {{1, 0}, {3, 1}, {4, 2}, {2, 3}, {12, 0}};
    const tes::FormatRegistry registry;
    std::vector<Bytes> seeds;
    std::vector<std::string_view> writers = {key};
    if (key == "ply")
        writers.push_back("compressed.ply"); // the "ply" reader takes both layouts
    for (std::string_view writerKey : writers)
    {
        const tes::IVexaWriter* writer = registry.findWriter(writerKey);
        if (writer == nullptr)
            return {};
        uint64_t seed = 1;
        for (const Shape& shape : kShapes)
        {
            tes::SplatCloud cloud = vexa::test::makeTestCloud(shape.numPoints, shape.shDegree, seed++);
            cloud.antialiased = shape.numPoints % 2 == 1;
            tes::WriteResult written = writer->write(cloud, tes::WriteOptions{});
            if (written.ok())
                seeds.push_back(std::move(*written.bytes));
        }
    }
    return seeds;
}

} // namespace vexa::fuzz
