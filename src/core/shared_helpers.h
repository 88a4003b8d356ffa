#pragma once

// Small free functions that several subsystems share. None of them keeps state, logs or throws;
// every failure turns into the function's neutral result.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "src/core/env_flag.h" // envFlagEnabled: the one switch rule, shared with the GPU set-up

namespace vexa
{

// The value as compact JSON text (no indentation, no blanks after separators), object keys sorted,
// non-ASCII text as raw UTF-8. Invalid UTF-8 in strings becomes U+FFFD. Any other failure gives "".
std::string safeDumpJson(const nlohmann::json& value);

// The lower-cased extension of the last path element ("ply" for "Scene.PLY"), without the dot.
// Separators are '/' and '\'. Gives "" when the last element has no dot, ends in a dot, or the
// extension is longer than 16 bytes. Only ASCII letters change; other bytes are copied as they are.
std::string lowerFileExtension(std::string_view utf8Path);

// The "format" of a usage event about the model at `utf8Path`: its format key (formatKeyFromPath) when
// the program reads that format ("ply", "compressed.ply", "splat", "ksplat", "spz", "sog"), else
// "other", so that an event never carries a piece of a file name the user typed.
std::string eventFormatKey(std::string_view utf8Path);

// `utf8Path` with `extension` (such as ".json") appended when its file name has none. The extension is
// the file name's last '.' and what follows; a '.' that starts the name does not count, and "." and ".."
// have none. A path without a file name (ending in '/') is returned unchanged.
std::string withDefaultExtension(std::string_view utf8Path, std::string_view extension);

// The running kernel's release as uname reports it (for example "6.12.38+deb13-amd64"), or "Linux"
// when it cannot be read.
std::string getOsVersionString();

// Hands a web address or a path to the desktop's opener (xdg-open), as one argument without a shell.
// Returns true when the opener was started. An empty text, a text with a NUL byte or one that starts
// with '-' (which the opener would take as an option) returns false without starting anything.
bool openWithShell(std::string_view utf8Text);

} // namespace vexa
