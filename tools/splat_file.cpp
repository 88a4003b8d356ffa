#include "tools/splat_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <span>
#include <vector>

#include <fcntl.h>
#include <fmt/format.h>
#include <omp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "formats/ply_header.h"
#include "formats/ply_reader.h"
#include "formats/record_file.h"
#include "settings/atomic_file.h"
#include "src/core/file_probe.h"
#include "src/core/format_key.h"
#include "src/core/input_file.h"

namespace vexa::tools
{

namespace
{

// Records per streamed piece: about 2 MiB of a degree-3 file, so a piece stays in the caches while it
// is decoded; records of thousands of properties come fewer to a piece, about as many bytes.
constexpr size_t kStreamRecords = 8192;
constexpr size_t kStreamPieceBytes = size_t(2) << 20;

// A read-only private mapping of a whole file, its pages read in by the mapping call itself (one
// system call instead of a page fault per 4 KiB); unmapped by the destructor.
class MappedFile
{
public:
    MappedFile(const InputFile& file, uint64_t size) : bytes(static_cast<size_t>(size))
    {
        if (size == 0)
            return;
        void* address =
            ::mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE | MAP_POPULATE, file.descriptor(), static_cast<off_t>(0));
        mapped = address == MAP_FAILED ? nullptr : static_cast<const uint8_t*>(address);
    }
    ~MappedFile()
    {
        if (mapped)
            ::munmap(const_cast<uint8_t*>(mapped), bytes);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // False when a non-empty file could not be mapped.
    bool ok() const { return bytes == 0 || mapped != nullptr; }
    const uint8_t* data() const { return mapped; }
    size_t size() const { return mapped ? bytes : 0; }

private:
    size_t bytes;
    const uint8_t* mapped = nullptr;
};

enum class StreamOutcome
{
    Read,       // the cloud is complete
    Refused,    // the format's own message
    CannotRead, // the file failed to deliver its bytes
    NotPlain,   // not a plain PLY file: read it whole instead
};

// Streams a plain PLY file's records into the cloud, decoding each piece as it arrives, so the file
// is never held whole next to the cloud it becomes. `peek` holds the file's first bytes: its whole
// header, however long, or more than the readers take (probeSplatFile), since a header cut short would
// be parsed as a different one.
StreamOutcome streamPlainPly(const InputFile& file, uint64_t size, const std::vector<uint8_t>& peek,
                             std::optional<tes::SplatCloud>& cloud, std::string& error)
{
    if (tes::isCompressedPlyHeader(peek.data(), peek.size()))
        return StreamOutcome::NotPlain;
    const size_t parsedBytes = peek.size() < size ? tes::wholeLinesBytes(peek.data(), peek.size()) : peek.size();
    tes::PlyRecordLayout layout;
    std::string message = tes::readPlyLayout(peek.data(), parsedBytes, size, layout);
    if (message == tes::kPlyHeaderEndMissing && peek.size() < size)
        return StreamOutcome::NotPlain;
    if (!message.empty())
    {
        error = std::move(message);
        return StreamOutcome::Refused;
    }

    tes::SplatCloud result = tes::makeSizedCloud(static_cast<int32_t>(layout.vertexCount), layout.shDegree, "ply");

    // One parallel loop over the pieces: every thread reads a piece into its own buffer and decodes it
    // (the decoding's own loop then runs on that thread), so reading overlaps decoding and no thread
    // waits at a barrier between pieces.
    const size_t pieceRecords = std::clamp<size_t>(kStreamPieceBytes / layout.recordBytes, 1, kStreamRecords);
    const size_t pieceBytes = std::min(layout.vertexCount, pieceRecords) * layout.recordBytes;
    const size_t threads = static_cast<size_t>(std::max(omp_get_max_threads(), 1));
    std::vector<uint8_t> buffers(threads * pieceBytes); // allocated before the loop: nothing inside may throw
    const size_t pieces = (layout.vertexCount + pieceRecords - 1) / pieceRecords;
    std::atomic<bool> failed{false};
#pragma omp parallel for schedule(dynamic, 1) if (pieces > 1)
    for (int64_t p = 0; p < static_cast<int64_t>(pieces); ++p)
    {
        if (failed.load(std::memory_order_relaxed))
            continue;
        const size_t first = static_cast<size_t>(p) * pieceRecords;
        const size_t count = std::min(pieceRecords, layout.vertexCount - first);
        const std::span<uint8_t> bytes(buffers.data() + static_cast<size_t>(omp_get_thread_num()) * pieceBytes,
                                       count * layout.recordBytes);
        if (file.readAt(layout.headerBytes + uint64_t(first) * layout.recordBytes, bytes))
            tes::decodePlyRecords(layout, bytes.data(), first, count, result);
        else
            failed.store(true, std::memory_order_relaxed);
    }
    if (failed.load())
        return StreamOutcome::CannotRead;
    cloud = std::move(result);
    return StreamOutcome::Read;
}

} // namespace

const tes::IVexaReader* readerFor(const tes::FormatRegistry& registry, const std::filesystem::path& path)
{
    return registry.findReader(formatKeyFromPath(path.string()));
}

const tes::IVexaWriter* writerFor(const tes::FormatRegistry& registry, const std::filesystem::path& path)
{
    return registry.findWriter(formatKeyFromPath(path.string()));
}

std::optional<tes::SplatCloud> readSplatFile(const std::filesystem::path& path, const tes::IVexaReader& reader,
                                             std::string_view tool, std::string& error)
{
    const std::string cannotRead = fmt::format("{}: cannot read \"{}\"", tool, path.string());
    // a FIFO or a device is refused without waiting for a writer
    const InputFile file = InputFile::open(path);
    if (!file.ok() || file.size() > uint64_t(SIZE_MAX))
    {
        error = file.state() == InputFileState::NotRegular ? cannotRead + " (not a regular file)" : cannotRead;
        return std::nullopt;
    }
    const uint64_t size = file.size();
    try
    {
        // the first (and a SOG archive's last) bytes are judged before the rest is read or mapped
        const std::string key = formatKeyFromPath(path.string());
        FileProbe probe = probeSplatFile(file, key);
        if (probe.readFailed)
        {
            error = cannotRead;
            return std::nullopt;
        }
        if (!probe.refusal.empty())
        {
            error = std::move(probe.refusal);
            return std::nullopt;
        }

        // The "ply" key covers plain and compressed PLY; only the plain layout is streamed, with the
        // same decoding the reader uses.
        if (key == "ply" && size > 0)
        {
            std::optional<tes::SplatCloud> cloud;
            switch (streamPlainPly(file, size, probe.head, cloud, error))
            {
            case StreamOutcome::Read:
                return cloud;
            case StreamOutcome::Refused:
                return std::nullopt;
            case StreamOutcome::CannotRead:
                error = cannotRead;
                return std::nullopt;
            case StreamOutcome::NotPlain:
                break;
            }
        }

        const MappedFile mapped(file, size);
        if (!mapped.ok())
        {
            error = cannotRead;
            return std::nullopt;
        }
        tes::ReadResult result = reader.read(mapped.data(), mapped.size(), {});
        if (!result.ok())
        {
            error = std::move(*result.error);
            return std::nullopt;
        }
        return std::move(result.cloud);
    }
    catch (const std::exception& e) // allocating the cloud of what a header claims can fail
    {
        error = fmt::format("{}: {}", cannotRead, e.what());
        return std::nullopt;
    }
}

bool writeSplatFile(const std::filesystem::path& path, const tes::SplatCloud& cloud, const tes::IVexaWriter& writer,
                    std::string& error)
{
    std::optional<tes::RecordFile> plan = tes::planRecordFile(formatKeyFromPath(path.string()), cloud, {}, error);
    if (!plan && !error.empty())
        return false;
    if (!plan)
    {
        tes::WriteResult written = writer.write(cloud, {});
        if (!written.ok())
        {
            error = std::move(*written.error);
            return false;
        }
        error = writeFileAtomically(path, *written.bytes);
        return error.empty();
    }

    // Records go straight to the file: every thread encodes a piece into its own buffer and writes it
    // at its place, so the file is never held whole and the copies into the page cache run in parallel.
    AtomicFileWriter file(path);
    file.writeAt(0, plan->header);
    const size_t pieceRecords = kStreamRecords;
    const size_t pieceBytes = std::min(plan->recordCount, pieceRecords) * plan->recordBytes;
    const size_t threads = static_cast<size_t>(std::max(omp_get_max_threads(), 1));
    std::vector<uint8_t> buffers(threads * pieceBytes); // before the loop: nothing inside may throw
    const size_t pieces = (plan->recordCount + pieceRecords - 1) / pieceRecords;
#pragma omp parallel for schedule(dynamic, 1) if (pieces > 1)
    for (int64_t p = 0; p < static_cast<int64_t>(pieces); ++p)
    {
        const size_t first = static_cast<size_t>(p) * pieceRecords;
        const size_t count = std::min(pieceRecords, plan->recordCount - first);
        uint8_t* piece = buffers.data() + static_cast<size_t>(omp_get_thread_num()) * pieceBytes;
        plan->encodeRecords(first, count, piece);
        file.writeAt(plan->header.size() + uint64_t(first) * plan->recordBytes,
                     std::span<const uint8_t>(piece, count * plan->recordBytes));
    }
    error = file.commit();
    return error.empty();
}

} // namespace vexa::tools
