#pragma once

// What decides whether a splat file is read at all, read before the rest of it: its first 64 KiB
// (a PLY header however far it runs, up to the readers' 16 MiB limit) and, for a SOG archive, its last
// 64 KiB, judged by the format library's header checks. A file they refuse costs no more than those
// bytes, whatever its size.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/input_file.h"

namespace vexa
{

struct FileProbe
{
    bool readFailed = false;   // the file did not deliver the bytes its size promised
    std::string refusal;       // the reader's message for a file its first (or last) bytes refuse, else ""
    std::vector<uint8_t> head; // the file's first bytes, as far as they were read
};

// Reads the bytes above from `file` and asks tes::checkFileHeader and tes::checkFileTrailer about them
// for the registry's reader of `key`.
FileProbe probeSplatFile(const InputFile& file, std::string_view key);

} // namespace vexa
