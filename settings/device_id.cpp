/*
 * Keeps one identifier in a JSON config file across runs. loadOrCreateDeviceId reads the file once
 * and returns the stored id if it is valid; otherwise it generates one, moves an unreadable file
 * out of the way and writes the id back beside the members it read. Trouble with storing is logged
 * and does not stop the caller from getting an id for this run.
 */
#include "settings/device_id.h"

#include <array>
#include <cstdint>
#include <random>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "settings/config_location.h"
#include "settings/json_file.h"

namespace vexa
{
namespace
{

constexpr size_t kMaxDeviceIdBytes = 128;

// Explicit ranges accept ASCII only, whatever the locale; std::isalnum depends on the locale and
// is undefined for negative char values.
bool isIdCharacter(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '-';
}

// The file at `path` is about to be replaced although it could not be read: keep it under another
// name, stored in `movedTo` when not null. False when it has to stay where it is (then nothing may be
// written over it).
bool keepUnreadableConfig(const std::filesystem::path& path, const JsonFileRead& read, std::filesystem::path* movedTo)
{
    // Only in these two states would a write destroy content that was never loaded; in any other
    // state the caller may write at once.
    if (read.state != JsonFileState::Unreadable && read.state != JsonFileState::Invalid)
        return true;
    std::string error;
    const std::optional<std::filesystem::path> aside = moveUnreadableFileAside(path, error);
    if (!aside)
    {
        spdlog::warn("Config: {} cannot be read ({}) and cannot be moved aside ({}); it is left as it is",
                     path.string(), read.problem, error);
        return false;
    }
    spdlog::warn("Config: {} cannot be read ({}); moved it to {}", path.string(), read.problem, aside->string());
    if (movedTo != nullptr)
        *movedTo = *aside;
    return true;
}

} // namespace

bool isValidDeviceId(std::string_view id)
{
    if (id.empty() || id.size() > kMaxDeviceIdBytes)
        return false;
    for (const char c : id)
        if (!isIdCharacter(c))
            return false;
    return true;
}

std::string readDeviceId(const nlohmann::json& config)
{
    if (!config.is_object())
        return {};
    const auto it = config.find("device_id");
    if (it == config.end() || !it->is_string())
        return {};
    // get_ref throws on a type mismatch, so the is_string test has to come first.
    const std::string& id = it->get_ref<const std::string&>();
    return isValidDeviceId(id) ? id : std::string();
}

std::string generateUuidV4()
{
    std::random_device device;
    std::array<uint8_t, 16> bytes = {};
    for (uint8_t& byte : bytes)
        byte = static_cast<uint8_t>(device() & 0xffu);
    // The masks overwrite only the marker bits and keep the random rest: 0xa7 becomes 0x47, so the
    // third group starts with 4, and in byte 8 0xff becomes 0xbf, so the fourth starts with b.
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0fu) | 0x40u); // version 4
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3fu) | 0x80u); // RFC 4122 variant

    std::string text;
    text.reserve(36);
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        // Hyphens before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits: 32 digits
        // and 4 hyphens fill the 36 reserved characters.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += fmt::format("{:02x}", bytes[i]);
    }
    return text;
}

std::string loadOrCreateDeviceId(const std::filesystem::path& path, std::filesystem::path* movedAside)
{
    try
    {
        JsonFileRead read = readJsonFileChecked(path);
        std::string id = readDeviceId(read.object);
        if (!id.empty())
            return id;

        // A stored but invalid id arrives here too and is replaced. Generating comes before any
        // change to the file, so a failing random device throws while the file is still untouched.
        id = generateUuidV4();
        // If the old file cannot be moved, the id is returned unsaved, and the next run will make
        // a different one unless the file has become readable.
        if (!keepUnreadableConfig(path, read, movedAside))
            return id;
        // Starting from the object that was read keeps its other members; in the other states
        // there is nothing to keep.
        nlohmann::json config = read.state == JsonFileState::Object ? std::move(read.object) : nlohmann::json::object();
        config["device_id"] = id;
        AtomicWriteOptions options;
        options.newFileMode = kNewConfigFileMode;
        if (const std::string error = writeJsonFile(path, config, options); !error.empty())
            spdlog::warn("Config: the device id is not stored: {}", error);
        return id;
    }
    catch (const std::exception& e)
    {
        spdlog::debug("Config: no device id ({})", e.what());
        return {};
    }
}

std::string loadDeviceId(std::filesystem::path* movedAside)
{
    return loadOrCreateDeviceId(defaultConfigFilePath(), movedAside);
}

} // namespace vexa
