// Writes the seeded cloud the benchmarks measure (tests/support makeTestCloud) or a seeded capture-like
// scene (tests/support makeCaptureScene) to a file, in the format its extension names, so whole-process
// comparisons with other tools run on the same bytes.
//
//   build/bench/make_bench_cloud OUT [--splats=N] [--sh-degree=D] [--seed=S] [--scene=NAME]
//
// Defaults: 200,000 splats, SH degree 3, seed 7, the random cloud (the formats benchmark's cloud).
// "room" and "object" are flat textured surfaces with 1% floaters, like a trained capture; the grids
// and "tiny-opaque" are sparse clouds whose neighbours barely touch (tests/support/named_scenes.h).

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "bench/bench_args.h"
#include "formats/format_registry.h"
#include "src/core/format_key.h"
#include "tests/support/named_scenes.h"
#include "tools/file_bytes.h"

namespace
{

// The value of the first "--name=V" argument as a non-negative integer, `fallback` when absent.
// False when the value is not such an integer.
bool integerArgument(int argc, char** argv, const char* prefix, long long& value)
{
    const size_t length = std::strlen(prefix);
    for (int i = 2; i < argc; ++i)
    {
        if (std::strncmp(argv[i], prefix, length) != 0)
            continue;
        char* end = nullptr;
        value = std::strtoll(argv[i] + length, &end, 10);
        return end != argv[i] + length && *end == '\0' && value >= 0;
    }
    return true;
}

// The value of "--scene=NAME"; false when it names no scene.
bool sceneArgument(int argc, char** argv, std::string& scene)
{
    for (int i = 2; i < argc; ++i)
        if (std::strncmp(argv[i], "--scene=", 8) == 0)
            scene = argv[i] + 8;
    const std::span<const std::string_view> names = vexa::test::sceneNames();
    return std::find(names.begin(), names.end(), scene) != names.end();
}

} // namespace

int main(int argc, char** argv)
{
    long long splats = 200000;
    long long degree = 3;
    long long seed = 7;
    std::string scene = "random";
    if (argc < 2 || argv[1][0] == '-' || !integerArgument(argc, argv, "--splats=", splats) ||
        !integerArgument(argc, argv, "--sh-degree=", degree) || !integerArgument(argc, argv, "--seed=", seed) ||
        !sceneArgument(argc, argv, scene) || splats < 1 || splats > 100000000 || degree > 3)
    {
        std::string names;
        for (std::string_view name : vexa::test::sceneNames())
            names += (names.empty() ? "" : "|") + std::string(name);
        std::fprintf(stderr, "usage: make_bench_cloud OUT [--splats=N] [--sh-degree=0..3] [--seed=S] [--scene=%s]\n",
                     names.c_str());
        return 2;
    }
    const std::string path = argv[1];
    tes::FormatRegistry registry;
    const tes::IVexaWriter* writer = registry.findWriter(vexa::formatKeyFromPath(path));
    if (!writer)
    {
        std::fprintf(stderr, "make_bench_cloud: no writer for \"%s\"\n", path.c_str());
        return 1;
    }
    const tes::SplatCloud cloud = *vexa::test::makeNamedScene(scene, static_cast<int>(splats), static_cast<int>(degree),
                                                              static_cast<uint64_t>(seed));
    tes::WriteResult written = writer->write(cloud, {});
    if (!written.ok())
    {
        std::fprintf(stderr, "%s\n", written.error->c_str());
        return 1;
    }
    if (!vexa::tools::writeFileBytes(path, *written.bytes))
        return 1;
    std::printf("%d splats (%s), SH degree %lld, seed %lld: %s (%zu bytes)\n", cloud.numPoints, scene.c_str(), degree,
                seed, path.c_str(), written.bytes->size());
    return 0;
}
