#pragma once

// The SOG reader (format key "sog"). The reader class itself is private to its source.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "formats/format_io.h"
#include "formats/sog_meta.h"
#include "formats/zip_archive.h"

namespace tes
{

// The message of an archive whose end record or central directory cannot be read.
inline constexpr std::string_view kSogOpenFailure = "SOG: Failed to open ZIP";

// A new SOG reader. Its messages begin with "SOG: ", except the validateSplatCloud text, which it
// returns when meta.json does not describe an attribute and, with ReadOptions::validate, for a
// non-finite value. An image that meta.json names but the archive lacks, or that is not WebP or does
// not decode, fails with its name. Before any image is decoded, every image is found and its size read
// from its header, and the read fails when sizes disagree inside the archive (images with too few
// texels, codebooks other than 256 entries, mins or maxs other than 3 values, a palette smaller than
// its labels need, a count outside 1..2^31-1), when the cloud and the images together need more than
// the decode limit, or more than kMaxSogDecodeRatio times the archive's size.
std::unique_ptr<IVexaReader> makeSogReader();

// The reader's first steps on an open archive of `archiveBytes` bytes: meta.json (at most
// kMaxSogMetaBytes, judged before it is inflated) parsed into `meta`, its version, and a count of
// 1..2^31-1 whose cloud fits `limitBytes` and kMaxSogDecodeRatio times the archive. "" when the read
// may go on to the images, else the reader's message.
std::string readSogMetaCount(const ZipArchiveReader& zip, uint64_t archiveBytes, uint64_t limitBytes, SogMeta& meta);

} // namespace tes
