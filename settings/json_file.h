#pragma once

// Whole JSON files for the settings code: reading one object strictly, writing one atomically, and
// moving a file that cannot be read out of the way before it is replaced.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "formats/bounded_json.h"
#include "settings/atomic_file.h"

namespace vexa
{

// Larger files are not read (a settings file is a few kilobytes).
inline constexpr size_t kMaxJsonFileBytes = size_t(16) << 20;
// Deeper arrays and objects make a file invalid: writing such a value back would recurse that deep.
inline constexpr int kMaxJsonNesting = tes::kMaxJsonNesting;

enum class JsonFileState
{
    Missing,    // nothing at the path
    NotAFile,   // a directory or another non-regular file: never read, never moved
    Unreadable, // a regular file that cannot be opened or read
    Invalid,    // read, but too large, not strict JSON, nested too deeply, or not the root asked for
    Object,     // `object` holds the file's value (an object unless JsonRoot::AnyValue was asked for)
};

// The root value a file must hold.
enum class JsonRoot
{
    Object,   // settings files, workspaces
    AnyValue, // bookmark files hold an array
};

struct JsonFileRead
{
    JsonFileState state = JsonFileState::Missing;
    nlohmann::json object = nlohmann::json::object(); // the file's object, else an empty object
    std::string problem; // why the file was not used (Unreadable, Invalid, NotAFile), else empty
};

// Reads `path` as one strict JSON text (no comments, nothing but white space after the value) whose
// root is `root`. Only a regular file is opened, so a FIFO or a device never blocks the read. A file
// over kMaxJsonFileBytes, or nested deeper than kMaxJsonNesting, is refused before any value is built,
// so it costs no more than its bytes. Never throws.
JsonFileRead readJsonFileChecked(const std::filesystem::path& path, JsonRoot root = JsonRoot::Object);

// The file's object, or an empty object when it is missing, unreadable or not a JSON object.
nlohmann::json readJsonFile(const std::filesystem::path& path);

// The text a settings file holds: `value` indented by 2, non-ASCII text as UTF-8 (invalid UTF-8
// becomes U+FFFD), and a final newline. Empty only when the text cannot be built (out of memory).
std::string jsonFileText(const nlohmann::json& value);

// Creates the parent folder (and its ancestors) when needed and writes jsonFileText(value) with
// writeFileAtomically. Returns an empty text on success, else what failed; a failure leaves the old
// file as it was.
[[nodiscard]] std::string writeJsonFile(const std::filesystem::path& path, const nlohmann::json& value,
                                        const AtomicWriteOptions& options = {});

// Renames the regular file `path` to "<name>.unreadable-<UTC date>-<time>" in its folder (with "-2",
// "-3", ... added when that name is taken), so the file survives byte for byte before a new one
// replaces it. When `path` is a symbolic link, the file its links end at is renamed in its own folder
// and the link stays, so the new file is written where the link points. Returns the new path, or
// nothing (with `error` set) when it could not be moved.
std::optional<std::filesystem::path> moveUnreadableFileAside(const std::filesystem::path& path, std::string& error);

} // namespace vexa
