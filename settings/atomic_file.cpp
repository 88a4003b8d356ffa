#include "settings/atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <sys/file.h>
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

// A name no other writer in this or another process picks at the same time:
// "<target>.tmp-<pid>-<thread tag in hex>-<sequence>".
std::filesystem::path temporaryPathFor(const std::filesystem::path& target)
{
    thread_local uint64_t sequence = 0; // per thread; the thread id below keeps threads apart
    const uint64_t threadTag = static_cast<uint64_t>(std::hash<std::thread::id>{}(std::this_thread::get_id()));
    std::filesystem::path temporary = target;
    temporary += fmt::format(".tmp-{}-{:x}-{}", ::getpid(), threadTag & 0xffffff, ++sequence);
    return temporary;
}

// Takes the number at the front of `text` in `base`, and the '-' after it when `dash`; false when
// there is no number (or no dash).
bool takeNumber(std::string_view& text, int base, bool dash, uint64_t& value)
{
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (status != std::errc() || end == text.data())
        return false;
    text.remove_prefix(size_t(end - text.data()));
    if (!dash)
        return true;
    if (text.empty() || text.front() != '-')
        return false;
    text.remove_prefix(1);
    return true;
}

// The process that made `name` as a temporary file of a write to the file named `targetName`, or
// nothing when `name` is no such temporary file.
std::optional<pid_t> temporaryOwner(std::string_view name, std::string_view targetName)
{
    const std::string prefix = std::string(targetName) + ".tmp-";
    if (!name.starts_with(prefix))
        return std::nullopt;
    std::string_view rest = name.substr(prefix.size());
    uint64_t pid = 0;
    uint64_t tag = 0;
    uint64_t sequence = 0;
    if (!takeNumber(rest, 10, true, pid) || !takeNumber(rest, 16, true, tag) ||
        !takeNumber(rest, 10, false, sequence) || !rest.empty() || pid == 0 ||
        pid > uint64_t(std::numeric_limits<pid_t>::max()))
        return std::nullopt;
    return static_cast<pid_t>(pid);
}

// True when the open file `fd` is still the file at `path` (not removed or replaced meanwhile).
bool stillNamedBy(int fd, const std::filesystem::path& path)
{
    struct stat opened = {};
    struct stat named = {};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

// A writer killed before it could remove its temporary file (kill -9, a crash, a power cut) leaves it
// beside the target. A live writer holds a lock on its temporary file from its creation to the rename
// (the kernel drops it with the writer's process, however it ends), so a file whose lock can be had
// belongs to no live writer and is removed. The process id in the name cannot tell: a writer in another
// PID namespace (a container, another machine sharing the folder) has a number that here names another
// process or none. This process's own names are left alone all the same: where locks are emulated per
// process (NFS), another thread's lock would not hold this process off. Says nothing unless a leftover
// cannot be removed.
void removeStaleTemporaries(const std::filesystem::path& target)
{
    std::filesystem::path folder = target.parent_path();
    if (folder.empty())
        folder = ".";
    const std::string targetName = target.filename().string();
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    {
        const std::filesystem::path& path = it->path();
        const std::optional<pid_t> owner = temporaryOwner(path.filename().string(), targetName);
        if (!owner || *owner == ::getpid())
            continue;
        struct stat info = {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        // another user's file may not open: it may be written still
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        const bool abandoned = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && stillNamedBy(fd, path);
        const bool removed = abandoned && (::unlink(path.c_str()) == 0 || errno == ENOENT);
        const int error = errno;
        ::close(fd); // releases the lock
        if (abandoned && !removed)
            spdlog::warn("Cannot remove {}, left by a write that did not finish: {}", path.string(),
                         std::strerror(error));
    }
}

// Creates a new temporary file beside `target` and locks it for the writer's lifetime; -1 (errno set)
// when that fails. A name another writer holds (the same process id in another PID namespace) is
// skipped, and a file a cleaner removed between its creation and its lock is made again.
int createLockedTemporary(const std::filesystem::path& target, mode_t mode, std::filesystem::path& temporary)
{
    constexpr int kAttempts = 16;
    for (int attempt = 0; attempt < kAttempts; ++attempt)
    {
        temporary = temporaryPathFor(target);
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0)
        {
            if (errno == EEXIST)
                continue;
            return -1;
        }
        // a cleaner holds the lock only while it looks, so this waits at most that long
        int locked = 0;
        while ((locked = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR)
        {
        }
        if (locked == 0 && stillNamedBy(fd, temporary))
            return fd;
        const int error = errno;
        ::close(fd);
        if (locked != 0)
        {
            ::unlink(temporary.c_str());
            errno = error;
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

} // namespace

std::optional<std::filesystem::path> followSymbolicLinks(std::filesystem::path path, int& error)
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
    std::optional<std::filesystem::path> resolved = followSymbolicLinks(named, linkError);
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
    removeStaleTemporaries(target);
    if (!allowed(options, AtomicWriteStep::CreateTemporary))
    {
        fail(writeFailure(named, "cannot create a temporary file", EIO));
        return;
    }
    fd = createLockedTemporary(target, keepMode ? 0600 : 0666, temporary);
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

    // 4. the switch: readers see either the old file or the new one. The file stays open, and so
    // locked, until it has its final name, so no other writer takes it for a leftover meanwhile.
    errno = 0;
    const bool renamed = allowed(options, AtomicWriteStep::Rename) && ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!renamed)
        return abandon("cannot replace it", errno != 0 ? errno : EIO);
    committed = true;
    // the bytes were flushed above, so a failing close loses nothing
    const int closing = ::close(fd);
    const int closeError = errno;
    fd = -1;
    if (closing != 0)
        spdlog::warn("{} is written, but closing it reported: {}", named.string(), std::strerror(closeError));

    // 5. the folder entry itself. The new content is in place and every reader sees it, so the file
    // is written: a failure here only means the rename may not survive a power cut, which is worth a
    // warning, not a failed save.
    const auto warnUnsynced = [&](int error)
    {
        spdlog::warn("{} is written, but its folder could not be flushed to disk ({}); a power cut may still "
                     "undo the write",
                     named.string(), std::strerror(error));
        return std::string();
    };
    if (!allowed(options, AtomicWriteStep::SyncFolder))
        return warnUnsynced(EIO);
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
            return warnUnsynced(syncError);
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
