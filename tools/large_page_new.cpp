// The developer tools' global operator new: large blocks (splat arrays, file images) are backed by
// transparent huge pages. A converted file's arrays are written once, front to back, so with 4 KiB
// pages the process spends much of its time in page faults (one per page, and far more expensive in
// a virtual machine); 2 MiB pages take 512 times fewer. Where the kernel offers huge pages only on
// request ("madvise" mode) this is the request; elsewhere the advice is harmless.
//
// Linked into the tool executables (and the CPU benchmarks) only. Memory still comes from malloc and
// goes back through free, so the aligned allocation functions keep working beside these. The address
// sanitizer's build keeps the sanitizer's own functions, which check that every delete matches its new.

#if !defined(__SANITIZE_ADDRESS__)

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace
{

constexpr size_t kHugePageBytes = size_t(2) << 20;
// Blocks from this size on are advised: smaller ones are not worth a system call.
constexpr size_t kAdviseFromBytes = size_t(4) << 20;

void* allocate(size_t size)
{
    void* block = std::malloc(size == 0 ? 1 : size);
    if (!block)
        throw std::bad_alloc();
    if (size >= kAdviseFromBytes)
    {
        // only whole huge pages inside the block, so no neighbouring allocation is touched
        const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
        const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(kHugePageBytes - 1);
        if (end > begin)
            ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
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
