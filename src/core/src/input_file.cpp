/*
 * Opens a regular file for reading and serves reads at given offsets, reporting failure as a state
 * with a message instead of an exception. The opening goes through a check by path, the open
 * itself and a second check on the descriptor. The object owns that descriptor, so moves hand it
 * over and the destructor closes it.
 */
#include "src/core/input_file.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexa
{

InputFile InputFile::open(const std::filesystem::path& path)
{
    // a first look spares opening a device (which may act on an open) or a folder at all
    struct stat status = {};
    if (::stat(path.c_str(), &status) != 0)
    {
        if (errno == ENOENT || errno == ENOTDIR)
            return InputFile(InputFileState::Missing, "the file does not exist");
        return InputFile(InputFileState::NoStatus, fmt::format("its status cannot be read ({})", std::strerror(errno)));
    }
    if (!S_ISREG(status.st_mode))
        return InputFile(InputFileState::NotRegular, "not a regular file");

    // O_NONBLOCK: a FIFO put at the path since the look must not make the open wait for a writer
    const int opened = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (opened < 0)
    {
        if (errno == ENOENT)
            return InputFile(InputFileState::Missing, "the file does not exist");
        return InputFile(InputFileState::Unreadable, fmt::format("cannot open it ({})", std::strerror(errno)));
    }
    // From here the object owns the descriptor, so each early return below closes it through the
    // destructor.
    InputFile file(InputFileState::Open, {});
    file.fd = opened;
    if (::fstat(opened, &status) != 0)
    {
        // Copied at once, because later calls may overwrite errno.
        const int error = errno;
        return InputFile(InputFileState::Unreadable,
                         fmt::format("its status cannot be read ({})", std::strerror(error)));
    }
    // The path may have been replaced since the first look; this check is about the file actually
    // opened.
    if (!S_ISREG(status.st_mode))
        return InputFile(InputFileState::NotRegular, "not a regular file");
    // The flag only served the open, so later reads get ordinary blocking behaviour.
    const int flags = ::fcntl(opened, F_GETFL);
    if (flags < 0 || ::fcntl(opened, F_SETFL, flags & ~O_NONBLOCK) != 0)
    {
        const int error = errno;
        return InputFile(InputFileState::Unreadable, fmt::format("cannot read it ({})", std::strerror(error)));
    }
    file.sizeBytes = static_cast<uint64_t>(status.st_size);
    return file;
}

InputFile::InputFile(InputFile&& other) noexcept
    : fileState(std::exchange(other.fileState, InputFileState::Missing)), why(std::move(other.why)),
      fd(std::exchange(other.fd, -1)), sizeBytes(std::exchange(other.sizeBytes, 0))
{
}

InputFile& InputFile::operator=(InputFile&& other) noexcept
{
    // Without this check a self-move would close the descriptor and then keep its stale number.
    if (this != &other)
    {
        if (fd >= 0)
            ::close(fd);
        fileState = std::exchange(other.fileState, InputFileState::Missing);
        why = std::move(other.why);
        fd = std::exchange(other.fd, -1);
        sizeBytes = std::exchange(other.sizeBytes, 0);
    }
    return *this;
}

InputFile::~InputFile()
{
    if (fd >= 0)
        ::close(fd);
}

// Loops because pread may return fewer bytes than asked. Asking for 100 bytes at offset 950 of a
// 1000-byte file gets 50, then 0, and returns 50. An error gives nullopt even if earlier rounds
// already wrote into out.
std::optional<size_t> InputFile::readUpTo(uint64_t offset, std::span<uint8_t> out) const
{
    if (!ok())
        return std::nullopt;
    size_t done = 0;
    while (done < out.size())
    {
        const ssize_t got = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break; // the end of the file
        done += static_cast<size_t>(got);
    }
    return done;
}

// All or nothing: reaching the end of the file early counts as failure, though out may then be
// partly overwritten.
bool InputFile::readAt(uint64_t offset, std::span<uint8_t> out) const
{
    const std::optional<size_t> got = readUpTo(offset, out);
    return got && *got == out.size();
}

} // namespace vexa
