#pragma once

// In-memory ZIP archives (PKWARE APPNOTE subset): a writer of stored entries and a reader of stored
// and deflated entries. The writer makes no ZIP64 records: it refuses archives beyond the 32-bit sizes
// and 16-bit counts of the classic records. The reader also takes the ZIP64 end record and the ZIP64
// sizes and offsets of central headers (some writers use them for any archive), extracts entries of up
// to 4 GiB, and never trusts a header field for an allocation.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tes
{

inline constexpr uint64_t kZipMaxEntryCount = 0xFFFF;      // 16-bit record counts
inline constexpr uint64_t kZipMaxNameBytes = 0xFFFF;       // 16-bit name length
inline constexpr uint64_t kZipMaxOffsetBytes = 0xFFFFFFFF; // 32-bit sizes and offsets
inline constexpr size_t kZipLocalHeaderBytes = 30;
inline constexpr size_t kZipCentralHeaderBytes = 46;
inline constexpr size_t kZipEndRecordBytes = 22;

// The bytes at the end of an archive that hold its end record, whatever its comment.
inline constexpr size_t kZipTrailerBytes = kZipEndRecordBytes + 0xFFFF;

// "" when `tail`, the last min(archiveBytes, kZipTrailerBytes) bytes of an archive of `archiveBytes`
// bytes, may end an archive that ZipArchiveReader::open() takes, else why open() refuses it: no end
// record, no entries, a central directory that cannot lie before the end record. A shorter tail
// decides nothing ("").
std::string zipTrailerError(std::span<const uint8_t> tail, uint64_t archiveBytes);

// Returns "" when an entry with `nameBytes` and `dataBytes` can be appended to an archive that already
// holds `entryCount` entries in `archiveBytes` bytes, else why not (the limits above).
std::string zipStoredEntryLimitError(uint64_t archiveBytes, uint64_t entryCount, uint64_t nameBytes,
                                     uint64_t dataBytes);

// Returns "" when a central directory of `directoryBytes` bytes at `directoryOffset` fits the end
// record's 32-bit fields, else why not.
std::string zipCentralDirectoryLimitError(uint64_t directoryOffset, uint64_t directoryBytes);

class ZipArchiveWriter
{
public:
    struct Entry
    {
        std::string name;
        uint32_t localHeaderOffset = 0; // bytes from the start of the archive
        uint32_t size = 0;              // data bytes, stored as they are
        uint32_t crc32 = 0;
    };

    // Appends a stored (uncompressed) entry: local header, name and a copy of the data. Returns false
    // and changes nothing when the archive would exceed the ZIP limits; failure() then says why.
    [[nodiscard]] bool addStoredEntry(std::string_view name, std::span<const uint8_t> data);

    // Appends the central directory and the end record and moves the whole archive out (the writer is
    // empty afterwards). Returns nothing when the directory would not fit; failure() then says why.
    [[nodiscard]] std::optional<std::vector<uint8_t>> finish();

    // The reason of the last refused call, "" when none was refused.
    const std::string& failure() const { return failureMessage; }

private:
    std::vector<Entry> entries;
    std::vector<uint8_t> bytes;
    std::string failureMessage;
};

class ZipArchiveReader
{
public:
    struct Entry
    {
        std::string name;
        uint64_t compressedSize = 0; // 64 bits: a ZIP64 extra field may give any of the three
        uint64_t uncompressedSize = 0;
        uint64_t localHeaderOffset = 0;
        uint16_t method = 0; // 0 stored, 8 deflate; others are not extracted
    };

    // Reads the archive at `data` (not owned; it must outlive the reader). No entry larger than
    // `entryLimitBytes` is extracted.
    ZipArchiveReader(const uint8_t* data, size_t size, uint64_t entryLimitBytes = UINT64_MAX)
        : data(data), size(data ? size : 0), entryLimitBytes(entryLimitBytes)
    {
    }

    // Finds the end record (the last one whose comment length reaches the end of the archive, within
    // its last 64 KiB) and lists the central directory; true when at least one entry was read. A
    // directory cut short keeps the entries read before the first bad header.
    [[nodiscard]] bool open();

    // The entries in central-directory order (empty before open()).
    const std::vector<Entry>& entryList() const { return entries; }

    // Contents of the first entry whose name equals `name` byte for byte; empty when there is none or
    // it cannot be extracted, and then `error` (when not null) says why ("" for a missing or empty
    // entry).
    std::vector<uint8_t> readEntry(std::string_view name, std::string* error = nullptr) const;

    // The entry's uncompressed contents, or empty when they cannot be produced: header or data outside
    // the archive, a method other than stored or deflate, sizes that disagree with the data, a declared
    // size beyond the entry limit or beyond kMaxInflationRatio (formats/decode_budget.h) times the
    // compressed size. A deflated entry is inflated step by step into a buffer that grows with the
    // output and stops one byte past the declared size. `error` (when not null) gets
    // "ZIP entry <name>: <why>", or "" on success.
    std::vector<uint8_t> extract(const Entry& entry, std::string* error = nullptr) const;

    // As readEntry, without a copy of a stored entry: the result views the archive's own bytes, or, for
    // a deflated entry, `inflated`, which receives the inflated contents (moving that vector keeps the
    // view valid). Empty as readEntry is.
    std::span<const uint8_t> viewEntry(std::string_view name, std::vector<uint8_t>& inflated,
                                       std::string* error = nullptr) const;

private:
    std::span<const uint8_t> entryContents(const Entry& entry, std::vector<uint8_t>& inflated,
                                           std::string& reason) const;

    const uint8_t* data;
    size_t size;
    uint64_t entryLimitBytes;
    std::vector<Entry> entries;
};

} // namespace tes
