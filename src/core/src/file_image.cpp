#include "src/core/file_image.h"

#include <new>
#include <utility>

#if !defined(__SANITIZE_ADDRESS__)
#include <sys/mman.h>
#endif

#include "formats/parallel_blocks.h"

namespace vexa
{

namespace
{

#if !defined(__SANITIZE_ADDRESS__)
constexpr size_t kHugePageBytes = size_t(2) << 20;
// Below this a file is read into heap memory: a mapping of its own would cost more than it saves.
constexpr size_t kMappedFromBytes = size_t(1) << 20;
#endif

} // namespace

FileImage::~FileImage()
{
    release();
}

FileImage::FileImage(FileImage&& other) noexcept
    : block(std::exchange(other.block, nullptr)), sizeBytes(std::exchange(other.sizeBytes, 0)),
      mappedBytes(std::exchange(other.mappedBytes, 0)), isValid(std::exchange(other.isValid, false))
{
}

FileImage& FileImage::operator=(FileImage&& other) noexcept
{
    if (this != &other)
    {
        release();
        block = std::exchange(other.block, nullptr);
        sizeBytes = std::exchange(other.sizeBytes, 0);
        mappedBytes = std::exchange(other.mappedBytes, 0);
        isValid = std::exchange(other.isValid, false);
    }
    return *this;
}

FileImage FileImage::allocate(size_t size)
{
    FileImage image;
    if (size == 0)
    {
        image.isValid = true;
        return image;
    }
#if !defined(__SANITIZE_ADDRESS__)
    if (size >= kMappedFromBytes && size <= SIZE_MAX - kHugePageBytes)
    {
        // whole huge pages on a huge-page boundary, so the advice covers every byte (the mapping is made
        // one huge page larger and trimmed to the boundary); the kernel hands out zeroed pages as they
        // are first written, and nothing here clears them again
        const size_t rounded = (size + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
        void* mapped =
            ::mmap(nullptr, rounded + kHugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            return image;
        const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
        const uintptr_t aligned = (start + kHugePageBytes - 1) & ~uintptr_t(kHugePageBytes - 1);
        if (aligned != start)
            ::munmap(mapped, aligned - start);
        if (const size_t tail = kHugePageBytes - (aligned - start); tail != 0)
            ::munmap(reinterpret_cast<void*>(aligned + rounded), tail);
        mapped = reinterpret_cast<void*>(aligned);
        ::madvise(mapped, rounded, MADV_HUGEPAGE); // only advice: 4 KiB pages where it is refused
        // The kernel clears each page as it is first written; written here on all cores, one page per
        // block, that clearing is shared out instead of running inside the one read on one thread.
        uint8_t* pages = static_cast<uint8_t*>(mapped);
        tes::forEachBlock(rounded / kHugePageBytes, 1,
                          [pages](size_t first, size_t last)
                          {
                              for (size_t page = first; page < last; ++page)
                                  pages[page * kHugePageBytes] = 0;
                          });
        image.block = static_cast<uint8_t*>(mapped);
        image.mappedBytes = rounded;
        image.sizeBytes = size;
        image.isValid = true;
        return image;
    }
#endif
    image.block = new (std::nothrow) uint8_t[size]; // default-initialised: not cleared
    if (image.block == nullptr)
        return image;
    image.sizeBytes = size;
    image.isValid = true;
    return image;
}

void FileImage::release()
{
#if !defined(__SANITIZE_ADDRESS__)
    if (mappedBytes != 0)
        ::munmap(block, mappedBytes);
    else
#endif
        delete[] block;
    block = nullptr;
    sizeBytes = 0;
    mappedBytes = 0;
    isValid = false;
}

} // namespace vexa
