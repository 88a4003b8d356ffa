#pragma once

// The bytes of a whole file in memory, for readers that parse from memory. The block is not cleared
// before the read fills it, and in a normal build it is an anonymous mapping advised to huge pages:
// a 250 MB file then costs one copy out of the page cache and a few hundred page faults instead of
// some 60,000 (each far more expensive in a virtual machine). The sanitizer build takes plain heap
// memory so that over-reads past the file's end are still caught.

#include <cstddef>
#include <cstdint>
#include <span>

namespace vexa
{

class FileImage
{
public:
    FileImage() = default;
    ~FileImage();
    FileImage(FileImage&& other) noexcept;
    FileImage& operator=(FileImage&& other) noexcept;
    FileImage(const FileImage&) = delete;
    FileImage& operator=(const FileImage&) = delete;

    // A block of `sizeBytes` uninitialised bytes; an empty image (valid() false) when the memory
    // cannot be had. A size of 0 gives a valid, empty image.
    static FileImage allocate(size_t sizeBytes);

    bool valid() const { return isValid; }
    std::span<uint8_t> bytes() { return {block, sizeBytes}; }
    std::span<const uint8_t> bytes() const { return {block, sizeBytes}; }

private:
    void release();

    uint8_t* block = nullptr;
    size_t sizeBytes = 0;
    size_t mappedBytes = 0; // 0 for heap memory (or none)
    bool isValid = false;
};

} // namespace vexa
