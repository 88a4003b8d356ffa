// splat-convert IN OUT
// Reads IN with the reader and writes OUT with the writer that the registry maps their extensions to
// (".compressed.ply" names the compressed PLY format). Exits 1 with the format's message on failure.

#include <cstdio>
#include <filesystem>
#include <string>

#include "formats/format_registry.h"
#include "tools/splat_file.h"

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: splat-convert IN OUT\n");
        return 2;
    }
    const std::filesystem::path inPath = argv[1];
    const std::filesystem::path outPath = argv[2];

    const tes::FormatRegistry registry;
    const tes::IVexaReader* reader = vexa::tools::readerFor(registry, inPath);
    const tes::IVexaWriter* writer = vexa::tools::writerFor(registry, outPath);
    if (!reader || !writer)
    {
        std::fprintf(stderr, "splat-convert: no %s for \"%s\"\n", reader ? "writer" : "reader",
                     (reader ? outPath : inPath).c_str());
        return 1;
    }

    std::string error;
    const std::optional<tes::SplatCloud> cloud = vexa::tools::readSplatFile(inPath, *reader, "splat-convert", error);
    if (!cloud)
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (!vexa::tools::writeSplatFile(outPath, *cloud, *writer, error))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("%d splats, SH degree %d: %s -> %s\n", cloud->numPoints, cloud->shDegree, inPath.c_str(),
                outPath.c_str());
    return 0;
}
