#pragma once

// The device limits a buffer's size is checked against before it is created. Pure: the GPU-free
// planning of uploads uses it as well as the creation helpers.

#include <cstdint>
#include <string>
#include <string_view>

namespace vexa
{

// "" when a buffer of `sizeBytes` fits the device's limits (maxBufferSize, and for storage buffers
// maxStorageBufferBindingSize), else a message naming the label, the size and the limit.
std::string checkBufferSize(std::string_view label, uint64_t sizeBytes, bool storage, uint64_t maxBufferSize,
                            uint64_t maxStorageBindingSize);

} // namespace vexa
