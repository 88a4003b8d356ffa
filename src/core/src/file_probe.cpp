#include "src/core/file_probe.h"

#include <algorithm>

#include "formats/header_check.h"
#include "formats/ply_header.h"

namespace vexa
{

namespace
{

// Past the longest header the readers take, so the checks see everything the readers would.
constexpr uint64_t kMostPlyHeadBytes = tes::kMaxPlyHeaderBytes + tes::kHeaderCheckBytes;

// Grows `head` (the first bytes of `file`) until it holds the end of a PLY header, the whole file or
// more than the longest header; false when the file fails to deliver them.
bool readPlyHead(const InputFile& file, std::vector<uint8_t>& head)
{
    const uint64_t most = std::min(file.size(), kMostPlyHeadBytes);
    while (head.size() < most && !tes::findPlyHeaderEnd(head.data(), head.size()))
    {
        const size_t have = head.size();
        const size_t next = static_cast<size_t>(std::min<uint64_t>(most, uint64_t(have) * 2));
        head.reserve(next); // exactly: resize() alone would double the last step's 16 MiB
        head.resize(next);
        if (!file.readAt(have, std::span<uint8_t>(head).subspan(have)))
            return false;
    }
    return true;
}

} // namespace

FileProbe probeSplatFile(const InputFile& file, std::string_view key)
{
    FileProbe probe;
    const uint64_t size = file.size();
    probe.head.resize(static_cast<size_t>(std::min<uint64_t>(size, tes::kHeaderCheckBytes)));
    if (!file.readAt(0, probe.head))
    {
        probe.readFailed = true;
        return probe;
    }
    probe.refusal = tes::checkFileHeader(key, probe.head, size, tes::ReadOptions{});
    if (!probe.refusal.empty())
        return probe;
    // a PLY header the first 64 KiB leave undecided is judged whole (or as far as a reader reads one)
    if ((key == "ply" || key == "compressed.ply") && !tes::findPlyHeaderEnd(probe.head.data(), probe.head.size()) &&
        probe.head.size() < size)
    {
        if (!readPlyHead(file, probe.head))
        {
            probe.readFailed = true;
            return probe;
        }
        probe.refusal = tes::checkFileHeader(key, probe.head, size, tes::ReadOptions{});
        if (!probe.refusal.empty())
            return probe;
    }

    if (const size_t tailBytes = static_cast<size_t>(std::min<uint64_t>(size, tes::fileTrailerBytes(key)));
        tailBytes > 0)
    {
        std::vector<uint8_t> tail(tailBytes);
        if (!file.readAt(size - tailBytes, tail))
        {
            probe.readFailed = true;
            return probe;
        }
        probe.refusal = tes::checkFileTrailer(key, tail, size);
    }
    return probe;
}

} // namespace vexa
