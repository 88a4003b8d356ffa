/*
 * Fills one record of test settings through a lookup function passed in, so the caller decides
 * where the values come from. Numeric switches go through parsers that take the raw, possibly null
 * text, while file and popup names are copied as they are. heldUntilReleased looks at the disk on
 * each call with a named file, so a hold ends at the first call that finds it.
 */
#include "viewer/test_switches.h"

#include <charconv>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "viewer/upload_notice.h"

namespace vexa
{

int32_t parseMinFrameMs(const char* text)
{
    if (text == nullptr)
        return 0;
    const char* end = text + std::strlen(text);
    int32_t value = 0;
    const auto [ptr, ec] = std::from_chars(text, end, value);
    // ptr must reach the end of the text: "16" gives 16, "16ms" stops at the m and gives 0, and
    // "10001" is over the limit and gives 0.
    if (ec != std::errc() || ptr != end || value < 1 || value > kMaxTestFrameMs)
        return 0;
    return value;
}

bool heldUntilReleased(const std::string& releaseFile)
{
    std::error_code ignored; // a file that cannot be looked at counts as not there yet
    return !releaseFile.empty() && !std::filesystem::exists(releaseFile, ignored);
}

TestSwitches readTestSwitches(const std::function<const char*(const char*)>& variable)
{
    // std::string cannot be built from a null pointer, so an unset name becomes "".
    const auto text = [&](const char* name)
    {
        const char* value = variable(name);
        return std::string(value ? value : "");
    };
    TestSwitches switches;
    switches.exitAfterFrames = parseExitAfterFrames(variable("VEXA_EXIT_AFTER_FRAMES"));
    switches.surfaceLoss = parseSurfaceLossTest(variable("VEXA_TEST_SURFACE_LOSS"));
    switches.bindingLimitBytes = parseBindingLimit(variable(kBindingLimitVariable));
    switches.minFrameMs = parseMinFrameMs(variable("VEXA_TEST_MIN_FRAME_MS"));
    switches.itemProbeFile = text("VEXA_ITEM_PROBE_FILE");
    switches.openPopup = text("VEXA_OPEN_POPUP");
    switches.holdLoadUntil = text("VEXA_TEST_HOLD_LOAD_UNTIL");
    switches.holdFirstDrawUntil = text("VEXA_TEST_HOLD_FIRST_DRAW_UNTIL");
    switches.intersectionLimitBytes = parseBindingLimit(variable("VEXA_TEST_MAX_INTERSECTION_BYTES"));
    return switches;
}

} // namespace vexa
