/*
 * Parses and applies an artificial cap on the storage binding size, and words the notices about a
 * model's upload. The parsed cap is optional and can only reduce the device's own limit, never
 * raise it. The notices join translated phrases with numbers or with a failure text that is
 * inserted as given.
 */
#include "viewer/upload_notice.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "ui/text_table.h"

namespace vexa
{

std::optional<uint64_t> parseBindingLimit(const char* text)
{
    if (text == nullptr || *text < '0' || *text > '9') // digits only: no sign, no blanks
        return std::nullopt;
    char* end = nullptr;
    // strtoull reports overflow through errno and does not clear it on success, so a leftover
    // error would make a good number look out of range.
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || value == 0)
        return std::nullopt;
    return static_cast<uint64_t>(value);
}

SplatUploadLimits lowerBindingLimit(const SplatUploadLimits& device, std::optional<uint64_t> lowered)
{
    SplatUploadLimits limits = device;
    if (lowered)
        limits.maxBindingBytes = std::min(limits.maxBindingBytes, *lowered);
    return limits;
}

std::string shFallbackNotice(uint32_t modelDegree, uint32_t shownDegree, uint64_t bindingLimitBytes)
{
    if (shownDegree >= modelDegree)
        return {};
    constexpr uint64_t kMiB = uint64_t(1) << 20;
    // From 1 MiB up the limit is shown in rounded MiB, below that in bytes: 134217728 reads "128
    // MiB", while 1000 reads "1000 bytes" instead of "0 MiB".
    const std::string limit = bindingLimitBytes >= kMiB
                                  ? fmt::format("{:.0f} MiB", static_cast<double>(bindingLimitBytes) / double(kMiB))
                                  : fmt::format("{} bytes", bindingLimitBytes);
    return fmt::format("{}: {} {} / {} ({})",
                       translate("Shown at a lower SH degree to fit this GPU's storage buffer limit"),
                       translate("SH Degree"), shownDegree, modelDegree, limit);
}

std::string uploadFailureNotice(const std::string& failure)
{
    return fmt::format("{}: {}", translate("The model does not fit this GPU"), failure);
}

} // namespace vexa
