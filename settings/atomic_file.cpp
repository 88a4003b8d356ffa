#include "settings/atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexa
{
namespace
{

constexpr size_t kWriteChunkBytes = size_t(1) << 20;

std::string writeFailure(const std::filesystem::path& path, std::string_view what, int error)
{
    if (error != 0)
        return fmt::format("cannot write {}: {} ({})", path.string(), what, std::strerror(error));
    return fmt::format("cannot write {}: {}", path.string(), what);
}

bool allowed(const AtomicWriteOptions& options, AtomicWriteStep step)
{
    return !options.beforeStep || options.beforeStep(step);
}

// The file a write to `path` replaces: `path` itself, or the end of its chain of symbolic links, so a
// link (a dotfile manager's config.json, say) stays a link and its target gets the new content. A
// link to nothing yet names the file to create. Empty, with `error` set, when the chain cannot be read
// or loops.
std::optional<std::filesystem::path> followLinks(std::filesystem::path path, int& error)
{
    constexpr int kMaxLinkHops = 40; // the kernel's own limit for one path lookup
    for (int hop = 0; hop < kMaxLinkHops; ++hop)
    {
        struct stat info = {};
        if (::lstat(path.c_str(), &info) != 0)
        {
            if (errno == ENOENT)
                return path;
            error = errno;
            return std::nullopt;
        }
        if (!S_ISLNK(info.st_mode))
            return path;
        std::error_code ec;
        const std::filesystem::path link = std::filesystem::read_symlink(path, ec);
        if (ec)
        {
            error = ec.value();
            return std::nullopt;
        }
        path = link.is_absolute() ? link : path.parent_path() / link; // relative to the link's folder
    }
    error = ELOOP;
    return std::nullopt;
}

// A name no other writer in this or another process picks at the same time.
std::filesystem::path temporaryPathFor(const std::filesystem::path& target)
{
    thread_local uint64_t sequence = 0; // per thread; the thread id below keeps threads apart
    const uint64_t threadTag = static_cast<uint64_t>(std::hash<std::thread::id>{}(std::this_thread::get_id()));
    std::filesystem::path temporary = target;
    temporary += fmt::format(".tmp-{}-{:x}-{}", ::getpid(), threadTag & 0xffffff, ++sequence);
    return temporary;
}

} // namespace

AtomicFileWriter::AtomicFileWriter(std::filesystem::path path, AtomicWriteOptions writeOptions)
    : named(std::move(path)), options(std::move(writeOptions))
{
    if (named.empty())
    {
        fail("cannot write an empty path");
        return;
    }

    // the temporary file goes beside the file the links end at, and is renamed over that file
    int linkError = 0;
    std::optional<std::filesystem::path> resolved = followLinks(named, linkError);
    if (!resolved)
    {
        fail(writeFailure(named, "cannot follow its symbolic link", linkError));
        return;
    }
    target = std::move(*resolved);

    // the target decides the mode; only a regular file (or nothing) may be replaced
    struct stat existing = {};
    if (::stat(target.c_str(), &existing) == 0)
    {
        if (!S_ISREG(existing.st_mode))
        {
            fail(writeFailure(named, "it is not a regular file", 0));
            return;
        }
        mode = existing.st_mode & 07777;
        keepMode = true;
    }
    else if (errno != ENOENT)
    {
        fail(writeFailure(named, "cannot look at it", errno));
        return;
    }
    if (!keepMode && options.newFileMode)
    {
        mode = *options.newFileMode & 07777;
        keepMode = true;
    }

    // 1. a new temporary file beside the target, readable by nobody else until it is complete
    temporary = temporaryPathFor(target);
    if (!allowed(options, AtomicWriteStep::CreateTemporary))
    {
        fail(writeFailure(named, "cannot create a temporary file", EIO));
        return;
    }
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, keepMode ? 0600 : 0666);
    if (fd < 0)
        fail(writeFailure(named, "cannot create a temporary file", errno));
}

AtomicFileWriter::~AtomicFileWriter()
{
    // an open descriptor means the temporary file is ours and was never put in place
    if (committed || fd < 0)
        return;
    ::close(fd);
    ::unlink(temporary.c_str());
}

void AtomicFileWriter::fail(std::string message)
{
    std::lock_guard<std::mutex> lock(failureMutex);
    if (firstFailure.empty())
        firstFailure = std::move(message);
}

std::string AtomicFileWriter::failure() const
{
    std::lock_guard<std::mutex> lock(failureMutex);
    return firstFailure;
}

bool AtomicFileWriter::writeAt(uint64_t offset, std::span<const uint8_t> bytes)
{
    // 2. the content, a chunk at a time
    if (fd < 0 || !failure().empty())
        return false;
    size_t done = 0;
    while (done < bytes.size())
    {
        if (!allowed(options, AtomicWriteStep::WriteBytes))
        {
            fail(writeFailure(named, "writing failed", EIO));
            return false;
        }
        const size_t chunk = std::min(kWriteChunkBytes, bytes.size() - done);
        const ssize_t written = ::pwrite(fd, bytes.data() + done, chunk, static_cast<off_t>(offset + done));
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            fail(writeFailure(named, "writing failed", errno));
            return false;
        }
        done += static_cast<size_t>(written);
    }
    return true;
}

std::string AtomicFileWriter::commit()
{
    if (std::string problem = failure(); !problem.empty())
        return problem; // the destructor removes the temporary file
    auto abandon = [&](std::string_view what, int error)
    {
        ::close(fd);
        fd = -1;
        ::unlink(temporary.c_str());
        return writeFailure(named, what, error);
    };

    // 3. the final mode, then the bytes on the disk before the name points at them
    if (!allowed(options, AtomicWriteStep::SyncFile))
        return abandon("flushing failed", EIO);
    if (keepMode && ::fchmod(fd, static_cast<mode_t>(mode)) != 0)
        return abandon("cannot set its mode", errno);
    if (::fsync(fd) != 0)
        return abandon("flushing failed", errno);
    const int closing = ::close(fd);
    fd = -1;
    if (closing != 0)
    {
        const int closeError = errno;
        ::unlink(temporary.c_str());
        return writeFailure(named, "closing failed", closeError);
    }

    // 4. the switch: readers see either the old file or the new one
    errno = 0;
    const bool renamed = allowed(options, AtomicWriteStep::Rename) && ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!renamed)
    {
        const int renameError = errno != 0 ? errno : EIO;
        ::unlink(temporary.c_str());
        return writeFailure(named, "cannot replace it", renameError);
    }
    committed = true;

    // 5. the folder entry itself; the new content is already in place, so a failure here is reported
    // but nothing is undone
    if (!allowed(options, AtomicWriteStep::SyncFolder))
        return writeFailure(named, "flushing its folder failed", EIO);
    std::filesystem::path folder = target.parent_path();
    if (folder.empty())
        folder = ".";
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0)
    {
        const bool synced = ::fsync(folderFd) == 0 || errno == EINVAL; // some file systems cannot
        const int syncError = errno;
        ::close(folderFd);
        if (!synced)
            return writeFailure(named, "flushing its folder failed", syncError);
    }
    return {};
}

std::string writeFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                                const AtomicWriteOptions& options)
{
    AtomicFileWriter writer(path, options);
    writer.writeAt(0, bytes);
    return writer.commit();
}

std::string writeFileAtomically(const std::filesystem::path& path, std::string_view text,
                                const AtomicWriteOptions& options)
{
    return writeFileAtomically(
        path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()), options);
}

} // namespace vexa
