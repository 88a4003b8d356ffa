#pragma once

// The reader and writer interfaces of the format library. Implementations keep no state, so one
// object may serve any number of calls, from any thread.

#include <cstddef>
#include <cstdint>

#include "formats/splat_cloud.h"

namespace tes
{

class IVexaReader
{
public:
    virtual ~IVexaReader() = default;

    // Parses `size` bytes at `data` into a cloud. A null pointer or a size of 0 is an empty input,
    // which every reader refuses with its own message. The pointer is not kept after the call.
    virtual ReadResult read(const uint8_t* data, size_t size, const ReadOptions& options) const = 0;
};

class IVexaWriter
{
public:
    virtual ~IVexaWriter() = default;

    // Encodes the cloud into the complete bytes of a file.
    virtual WriteResult write(const SplatCloud& cloud, const WriteOptions& options) const = 0;
};

} // namespace tes
