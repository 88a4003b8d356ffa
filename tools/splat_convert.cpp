// splat-convert IN OUT
// Reads IN with the reader and writes OUT with the writer that the registry maps their extensions to
// (".compressed.ply" names the compressed PLY format). Exits 1 with the format's message on failure.

#include <cstdio>
#include <filesystem>
#include <string>

#include "formats/format_registry.h"
#include "src/core/format_key.h"
#include "tools/file_bytes.h"

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: splat-convert IN OUT\n");
        return 2;
    }
    const std::filesystem::path inPath = argv[1];
    const std::filesystem::path outPath = argv[2];

    tes::FormatRegistry registry;
    const tes::IVexaReader* reader = registry.findReader(vexa::formatKeyFromPath(inPath.string()));
    const tes::IVexaWriter* writer = registry.findWriter(vexa::formatKeyFromPath(outPath.string()));
    if (!reader || !writer)
    {
        std::fprintf(stderr, "splat-convert: no %s for \"%s\"\n", reader ? "writer" : "reader",
                     (reader ? outPath : inPath).c_str());
        return 1;
    }

    const auto bytes = vexa::tools::readFileBytes(inPath);
    if (!bytes)
    {
        std::fprintf(stderr, "splat-convert: cannot read \"%s\"\n", inPath.c_str());
        return 1;
    }
    tes::ReadResult read = reader->read(bytes->data(), bytes->size(), {});
    if (!read.ok())
    {
        std::fprintf(stderr, "%s\n", read.error->c_str());
        return 1;
    }
    tes::WriteResult written = writer->write(*read.cloud, {});
    if (!written.ok())
    {
        std::fprintf(stderr, "%s\n", written.error->c_str());
        return 1;
    }
    if (!vexa::tools::writeFileBytes(outPath, *written.bytes))
    {
        std::fprintf(stderr, "splat-convert: cannot write \"%s\"\n", outPath.c_str());
        return 1;
    }
    std::printf("%d splats, SH degree %d: %s -> %s\n", read.cloud->numPoints, read.cloud->shDegree,
                inPath.c_str(), outPath.c_str());
    return 0;
}
