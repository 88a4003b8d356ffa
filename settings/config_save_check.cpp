#include "settings/config_save_check.h"

#include <system_error>

#include "settings/atomic_file.h"

namespace vexa
{

std::string configSaveProblem(const std::filesystem::path& path)
{
    const std::filesystem::path folder = path.parent_path();
    if (!folder.empty())
    {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec)
            return ec.message();
    }
    // the checks and the temporary file of a real save; destroyed without a commit, it takes its
    // temporary file away again and leaves the target alone
    const AtomicFileWriter probe(path);
    const std::string failure = probe.failure();
    return failure.empty() ? std::string() : writeFailureReason(path, failure);
}

std::string writeFailureReason(const std::filesystem::path& path, std::string_view message)
{
    const std::string prefix = "cannot write " + path.string() + ": ";
    if (message.starts_with(prefix) && message.size() > prefix.size())
        return std::string(message.substr(prefix.size()));
    return std::string(message);
}

} // namespace vexa
