/*
 * Compares a buffer's size with the device limits and returns the first one broken as text, or an
 * empty string when it fits.
 */
#include "src/core/buffer_limits.h"

#include <fmt/format.h>

namespace vexa
{

std::string checkBufferSize(std::string_view label, uint64_t sizeBytes, bool storage, uint64_t maxBufferSize,
                            uint64_t maxStorageBindingSize)
{
    if (sizeBytes > maxBufferSize)
        return fmt::format("buffer \"{}\" size ({} bytes) exceeds maxBufferSize ({} bytes)", label, sizeBytes,
                           maxBufferSize);
    // Only storage buffers face the binding limit; a size equal to a limit still passes.
    if (storage && sizeBytes > maxStorageBindingSize)
        return fmt::format("buffer \"{}\" size ({} bytes) exceeds maxStorageBufferBindingSize ({} bytes)", label,
                           sizeBytes, maxStorageBindingSize);
    return std::string();
}

} // namespace vexa
