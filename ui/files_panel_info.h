#pragma once

// What the Files panel is shown besides its lists: the summary of compare slot B and the notices of a
// model that failed to open and of settings that cannot be saved. Plain values, so the App can hold
// and fill them without the panel itself.

#include <cstdint>
#include <string>

namespace vexa
{

// What compare slot B holds, filled by the main loop every frame.
struct CompareSlotInfo
{
    bool loaded = false;
    std::string name;   // display name, UTF-8
    std::string path;   // full path, shown as a tooltip
    std::string format; // shown after "Format"
    uint32_t splatCount = 0;
    uint32_t shDegree = 0;
};

// The last model that failed to open, shown until the next load starts. An empty path means none.
struct LoadFailureNotice
{
    std::string path;    // UTF-8, the file that was asked for
    std::string message; // the reader's or the loader's reason, UTF-8
};

// config.json could not be saved (or cannot be where it is): shown until the user closes it.
struct ConfigSaveNotice
{
    std::string path;   // UTF-8, the config.json that was to be written
    std::string reason; // why it could not be, UTF-8
};

} // namespace vexa
