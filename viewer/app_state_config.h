#pragma once

// config.json on the App's side: where it is, the recent lists it keeps, and whether a change of them
// waits to be written.

#include <filesystem>
#include <string>
#include <vector>

namespace vexa
{

struct ConfigFeature
{
    std::filesystem::path path;                // empty until loadConfig ran
    std::vector<std::string> recentFiles;      // UTF-8, absolute, newest first
    std::vector<std::string> recentWorkspaces; // likewise
    bool saveFailureShown = false;             // a failed save was told once; later ones only log
    // a recent list changed since the last save: written at the start of the next frame, so the frame
    // that installed a model (or saved or loaded a workspace) does not also wait for the disk
    bool saveDue = false;
};

} // namespace vexa
