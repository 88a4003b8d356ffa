// The developer tools' global operator new: large blocks (splat arrays, file images, the zstd
// contexts the .spz layer allocates through operator new) are backed by transparent huge pages. A
// converted file's arrays are written once, front to back, so with 4 KiB pages the process spends much
// of its time in page faults (one per page, and far more expensive in a virtual machine: tens of
// microseconds each on the benchmark machine); 2 MiB pages take 512 times fewer. Where the kernel
// offers huge pages only on request ("madvise" mode) this is the request; elsewhere the advice is
// harmless.
//
// Linked into the tool executables, the viewer (a loaded model's arrays) and the CPU benchmarks only.
// Memory still comes from malloc and goes back through free, so the aligned allocation functions keep
// working beside these. The address sanitizer's build keeps the sanitizer's own functions, which check
// that every delete matches its new.

#if !defined(__SANITIZE_ADDRESS__)

#include <cstdint>
#include <cstdlib>
#include <new>

#include <sys/mman.h>

namespace
{

constexpr size_t kHugePageBytes = size_t(2) << 20;
// Blocks from this size on are made of whole huge pages: one fault of a 2 MiB page costs less than the
// 256 faults of a 1 MiB block's small pages, even when half of the huge page is never used. Smaller
// blocks stay with malloc's own arenas.
constexpr size_t kHugeFromBytes = size_t(1) << 20;

void* allocate(size_t size)
{
    if (size < kHugeFromBytes)
    {
        if (void* block = std::malloc(size == 0 ? 1 : size))
            return block;
        throw std::bad_alloc();
    }
    // aligned and rounded up to whole huge pages, so the advice covers every byte of the block and no
    // neighbouring allocation; free() takes aligned blocks like any other
    if (size > SIZE_MAX - kHugePageBytes)
        throw std::bad_alloc();
    const size_t rounded = (size + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
    void* block = std::aligned_alloc(kHugePageBytes, rounded);
    if (!block)
        throw std::bad_alloc();
    ::madvise(block, rounded, MADV_HUGEPAGE);
    return block;
}

} // namespace

void* operator new(size_t size)
{
    return allocate(size);
}

void* operator new[](size_t size)
{
    return allocate(size);
}

void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate(size);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate(size);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete[](void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, size_t) noexcept
{
    std::free(block);
}

void operator delete[](void* block, size_t) noexcept
{
    std::free(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}

#endif
