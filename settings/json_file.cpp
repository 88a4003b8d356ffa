#include "settings/json_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <system_error>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include "formats/bounded_json.h"
#include "src/core/input_file.h"

namespace vexa
{
namespace
{

// The whole file, or nothing with `problem` set. Reads one byte past the cap to see whether the file
// is larger, without trusting its size as reported beforehand.
std::optional<std::string> readWholeFile(const InputFile& file, bool& tooLarge, std::string& problem)
{
    tooLarge = false;
    std::string text;
    text.reserve(static_cast<size_t>(std::min<uint64_t>(file.size(), kMaxJsonFileBytes)));
    std::array<uint8_t, 65536> buffer;
    for (;;)
    {
        const std::optional<size_t> got = file.readUpTo(text.size(), buffer);
        if (!got)
        {
            problem = fmt::format("reading it failed ({})", std::strerror(errno));
            return std::nullopt;
        }
        if (text.size() + *got > kMaxJsonFileBytes)
        {
            tooLarge = true;
            problem = fmt::format("it holds more than {} bytes", kMaxJsonFileBytes);
            return std::nullopt;
        }
        text.append(reinterpret_cast<const char*>(buffer.data()), *got);
        if (*got < buffer.size())
            return text;
    }
}

// A name in the UTC time of the move: sorts by date and holds no separator.
std::string asideTimestamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc = {};
    if (::gmtime_r(&now, &utc) == nullptr)
        return "unknown-time";
    return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour,
                       utc.tm_min, utc.tm_sec);
}

// Renames `from` to `to` unless `to` exists: 0, or the errno (EEXIST when taken).
int renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // a file system without the flag: look first (nothing else writes this folder's aside names)
    struct stat existing = {};
    if (::lstat(to.c_str(), &existing) == 0)
        return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

} // namespace

JsonFileRead readJsonFileChecked(const std::filesystem::path& path, JsonRoot root)
{
    JsonFileRead result;
    try
    {
        // only a regular file is opened, and without waiting: a FIFO or a device never blocks the read
        const InputFile file = InputFile::open(path);
        switch (file.state())
        {
        case InputFileState::Open:
            break;
        case InputFileState::Missing:
            return result;
        case InputFileState::NotRegular:
            result.state = JsonFileState::NotAFile;
            result.problem = "it is not a regular file";
            return result;
        case InputFileState::NoStatus:
            result.state = JsonFileState::NotAFile; // nothing known about it: never moved
            result.problem = file.problem();
            return result;
        case InputFileState::Unreadable:
            result.state = JsonFileState::Unreadable;
            result.problem = file.problem();
            return result;
        }

        bool tooLarge = false;
        const std::optional<std::string> text = readWholeFile(file, tooLarge, result.problem);
        if (!text)
        {
            result.state = tooLarge ? JsonFileState::Invalid : JsonFileState::Unreadable;
            return result;
        }

        // strict, and bounded before a value is built: a megabyte of '[' is refused in one pass
        tes::BoundedJson parsed = tes::parseBoundedJson(*text, {kMaxJsonFileBytes, kMaxJsonNesting});
        result.state = JsonFileState::Invalid;
        if (!parsed.ok())
            result.problem = std::move(parsed.problem);
        else if (root == JsonRoot::Object && !parsed.value.is_object())
            result.problem = "it does not hold a JSON object";
        else
        {
            result.state = JsonFileState::Object;
            result.object = std::move(parsed.value);
        }
        return result;
    }
    catch (const std::exception& e)
    {
        // only an allocation can throw here
        result.state = JsonFileState::Unreadable;
        result.object = nlohmann::json::object();
        result.problem = fmt::format("reading it failed ({})", e.what());
        return result;
    }
}

nlohmann::json readJsonFile(const std::filesystem::path& path)
{
    JsonFileRead read = readJsonFileChecked(path);
    return read.state == JsonFileState::Object ? std::move(read.object) : nlohmann::json::object();
}

std::string jsonFileText(const nlohmann::json& value)
{
    try
    {
        return value.dump(2, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::replace) + "\n";
    }
    catch (const std::exception&)
    {
        return {};
    }
}

std::string writeJsonFile(const std::filesystem::path& path, const nlohmann::json& value,
                          const AtomicWriteOptions& options)
{
    const std::filesystem::path folder = path.parent_path();
    if (!folder.empty())
    {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec)
            return fmt::format("cannot create the folder {}: {}", folder.string(), ec.message());
    }
    const std::string text = jsonFileText(value);
    if (text.empty())
        return fmt::format("cannot write {}: out of memory", path.string());
    return writeFileAtomically(path, text, options);
}

std::optional<std::filesystem::path> moveUnreadableFileAside(const std::filesystem::path& named, std::string& error)
{
    try
    {
        // a link stays where it is and keeps pointing at the same name; the file it ends at moves
        int linkError = 0;
        const std::optional<std::filesystem::path> resolved = followSymbolicLinks(named, linkError);
        if (!resolved)
        {
            error = fmt::format("cannot follow the symbolic link {}: {}", named.string(), std::strerror(linkError));
            return std::nullopt;
        }
        const std::filesystem::path& path = *resolved;
        const std::string base = path.filename().string() + ".unreadable-" + asideTimestamp();
        for (int attempt = 1; attempt <= 100; ++attempt)
        {
            std::filesystem::path target = path;
            target.replace_filename(attempt == 1 ? base : fmt::format("{}-{}", base, attempt));
            const int status = renameNoReplace(path, target);
            if (status == 0)
                return target;
            if (status != EEXIST)
            {
                error =
                    fmt::format("cannot rename {} to {}: {}", path.string(), target.string(), std::strerror(status));
                return std::nullopt;
            }
        }
        error = fmt::format("cannot rename {}: every aside name is taken", path.string());
    }
    catch (const std::exception& e)
    {
        error = fmt::format("cannot rename {}: {}", named.string(), e.what());
    }
    return std::nullopt;
}

} // namespace vexa
