#pragma once

// The device id: a random UUID version 4 made on the first run, kept in config.json under
// "device_id" and sent with every usage event.

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vexa
{

// True for 1 to 128 bytes of 0-9, A-Z, a-z, '_' and '-'.
bool isValidDeviceId(std::string_view id);

// The member "device_id" of `config` when it is a valid id (see isValidDeviceId); otherwise (not an
// object, no such member, not a string, an invalid text) an empty text.
std::string readDeviceId(const nlohmann::json& config);

// 36 characters xxxxxxxx-xxxx-4xxx-Yxxx-xxxxxxxxxxxx in lower-case hexadecimal, Y one of 8, 9, a, b,
// from 16 bytes of the system's non-deterministic random device. Throws when that device fails.
std::string generateUuidV4();

// The id stored at `path`, or a new one, which is then stored there: the other members of a readable
// config are kept; a file that cannot be read or parsed is first moved aside (the move logged, and
// the copy's path stored in `movedAside` when that is not null; it is left alone otherwise), and the
// new file holds only "device_id". A new file gets mode kNewConfigFileMode. When the id cannot be
// stored it is still returned for this run (and the failure logged). Empty only on an unexpected
// failure (no random device, out of memory).
std::string loadOrCreateDeviceId(const std::filesystem::path& path, std::filesystem::path* movedAside = nullptr);

// loadOrCreateDeviceId(defaultConfigFilePath(), movedAside).
std::string loadDeviceId(std::filesystem::path* movedAside = nullptr);

} // namespace vexa
