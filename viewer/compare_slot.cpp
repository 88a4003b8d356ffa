/*
 * Builds a self-contained description of the slot for display; an unloaded slot yields the default
 * one whatever the other arguments hold.
 */
#include "viewer/compare_slot.h"

#include "src/core/shared_helpers.h"
#include "ui/recent_file_label.h"

namespace vexa
{

CompareSlotInfo makeCompareSlotInfo(bool slotLoaded, const std::string& slotPath, uint32_t splatCount,
                                    uint32_t shDegree, bool holdsSimplified, const std::string& modelAPath)
{
    CompareSlotInfo info;
    if (!slotLoaded)
        return info;
    info.loaded = true;
    info.path = slotPath;
    info.splatCount = splatCount;
    info.shDegree = shDegree;
    // A path takes precedence over holdsSimplified; with neither, name and format keep their
    // defaults.
    if (!slotPath.empty())
    {
        info.name = recentFileLabel(slotPath);
        info.format = lowerFileExtension(slotPath);
    }
    else if (holdsSimplified)
    {
        // the stem of model A's file name: its name up to the last dot
        const size_t slash = modelAPath.find_last_of("/\\");
        std::string stem = slash == std::string::npos ? modelAPath : modelAPath.substr(slash + 1);
        const size_t dot = stem.find_last_of('.');
        // A dot in first place is kept, so ".ply" does not shrink to nothing; "dir/room.v2.ply"
        // becomes "room.v2_simplified".
        if (dot != std::string::npos && dot != 0)
            stem.resize(dot);
        info.name = (stem.empty() ? std::string("model") : stem) + "_simplified";
        info.format = "(simplified)";
    }
    return info;
}

} // namespace vexa
