#pragma once

// Where config.json lives. The candidates, in order, each only when its variables are set and usable:
//   $XDG_CONFIG_HOME/VexaViewer/config.json   (only when XDG_CONFIG_HOME is an absolute path)
//   $HOME/.config/VexaViewer/config.json
//   $HOME/.vexaviewer/config.json
// The first candidate that exists wins, else the first one (the file is created there); with no
// candidate at all, config.json in the current directory. The environment is read through a reader
// function, so tests choose the variables.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexa
{

// The permission bits of a new config.json: it holds the device id, so only its owner reads it. A file
// that exists already keeps its own mode.
inline constexpr uint32_t kNewConfigFileMode = 0600;

// Takes a variable name and returns its value as UTF-8 text, or nothing when the variable is unset or
// empty. An empty reader counts as "no environment".
using EnvReader = std::function<std::optional<std::string>(std::string_view name)>;

// The process environment: a copy of the variable's value, nothing when it is unset or empty. Safe
// from any thread as long as nobody changes the environment at the same time.
std::optional<std::string> getEnvUtf8(std::string_view name);

// The reader's value of `name` as a path; an empty path when the reader is empty or gives nothing.
std::filesystem::path pathFromEnv(const EnvReader& reader, std::string_view name);

// $HOME/.vexaviewer/config.json, or an empty path without HOME.
std::filesystem::path homeConfigPath(const EnvReader& reader);

// The current working directory's config.json; the relative "config.json" when the current
// directory cannot be determined.
std::filesystem::path currentDirConfigPath();

// The candidates in order (see the top of this file); empty when no variable gives one.
std::vector<std::filesystem::path> configFileCandidates(const EnvReader& reader);

// The first existing candidate (a directory of that name counts as existing; a path whose status
// cannot be read does not), else the first candidate, else currentDirConfigPath().
std::filesystem::path configFilePath(const EnvReader& reader);

// configFilePath with getEnvUtf8.
std::filesystem::path defaultConfigFilePath();

} // namespace vexa
