/*
 * Copies the bytes into a memfd and names it by its descriptor number, which the object owns and
 * closes.
 */
#include "tests/fuzz/memory_file.h"

#include <string>

#include <sys/mman.h>
#include <unistd.h>

namespace vexa::fuzz
{

MemoryFile::MemoryFile(std::span<const uint8_t> bytes)
{
    fd = ::memfd_create("vexa-fuzz-input", MFD_CLOEXEC);
    if (fd < 0)
        return;
    size_t done = 0;
    while (done < bytes.size())
    {
        // A write may take fewer bytes than asked, so the loop resumes at done.
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote <= 0)
        {
            ::close(fd);
            // Makes ok() false and stops the destructor closing the descriptor again.
            fd = -1;
            return;
        }
        done += static_cast<size_t>(wrote);
    }
}

MemoryFile::~MemoryFile()
{
    if (fd >= 0)
        ::close(fd);
}

std::filesystem::path MemoryFile::path() const
{
    return std::filesystem::path("/proc/self/fd") / std::to_string(fd);
}

} // namespace vexa::fuzz
