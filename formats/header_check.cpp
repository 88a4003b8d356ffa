/*
 * Routes a format key to the matching check on a file's first or last bytes. Keys are compared
 * exactly as given, with no dot removed as the registry does, so ".ply" matches no branch and gets
 * the empty answer.
 */
#include "formats/header_check.h"

#include "formats/ksplat_reader.h"
#include "formats/ply_auto_reader.h"
#include "formats/ply_compressed_reader.h"
#include "formats/sog_reader.h"
#include "formats/splat_reader.h"
#include "formats/spz_reader.h"
#include "formats/zip_archive.h"

namespace tes
{

std::string checkFileHeader(std::string_view key, std::span<const uint8_t> prefix, uint64_t fileBytes,
                            const ReadOptions& options)
{
    if (key == "ply")
        return checkPlyHeader(prefix, fileBytes, options);
    if (key == "compressed.ply")
        return checkCompressedPlyHeader(prefix, fileBytes, options);
    // Takes no prefix: the file size and the options alone decide.
    if (key == "splat")
        return checkSplatHeader(fileBytes, options);
    if (key == "ksplat")
        return checkKsplatHeader(prefix, fileBytes, options);
    if (key == "spz")
        return checkSpzHeader(prefix, fileBytes, options);
    return {};
}

size_t fileTrailerBytes(std::string_view key)
{
    // The key test must agree with the one in checkFileTrailer, which reads the suffix for "sog"
    // alone.
    return key == "sog" ? kZipTrailerBytes : 0;
}

std::string checkFileTrailer(std::string_view key, std::span<const uint8_t> suffix, uint64_t fileBytes)
{
    if (key != "sog")
        return {};
    // the reader's own message, whatever the reason
    return zipTrailerError(suffix, fileBytes).empty() ? std::string() : std::string(kSogOpenFailure);
}

} // namespace tes
