#pragma once

// The environment switches that only the tests set, read once at start-up into one record. Unset in
// normal use: every field then keeps its default and the program behaves as without them.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "viewer/frame_math.h"

namespace vexa
{

struct TestSwitches
{
    std::optional<int32_t> exitAfterFrames;     // VEXA_EXIT_AFTER_FRAMES
    std::optional<SurfaceLossTest> surfaceLoss; // VEXA_TEST_SURFACE_LOSS
    std::optional<uint64_t> bindingLimitBytes;  // VEXA_MAX_STORAGE_BINDING_BYTES
    int32_t minFrameMs = 0;                     // VEXA_TEST_MIN_FRAME_MS; 0: frames as fast as they come
    std::string itemProbeFile;                  // VEXA_ITEM_PROBE_FILE; empty: no probe
    std::string openPopup;                      // VEXA_OPEN_POPUP; empty: none
    // VEXA_TEST_HOLD_LOAD_UNTIL: a background load stays at "Reading and parsing" until this file
    // exists, so input can be sent under the loading overlay without a model large enough to be slow
    std::string holdLoadUntil;
    // VEXA_TEST_HOLD_FIRST_DRAW_UNTIL: a newly installed model waits for its first frame until this file
    // exists, as it does while the layout settles, so what is shown and counted before it can be checked
    std::string holdFirstDrawUntil;
    // VEXA_TEST_MAX_INTERSECTION_BYTES: the renderers' intersection buffers above this many bytes each
    // fail to be made, as when the GPU has no memory left; unset: only the device's limits
    std::optional<uint64_t> intersectionLimitBytes;
};

// The largest VEXA_TEST_MIN_FRAME_MS taken: a frame of ten seconds is slow enough for any test.
inline constexpr int32_t kMaxTestFrameMs = 10000;

// The switches as `variable` (a getenv-like lookup, null for an unset name) reports them; a value
// that does not parse leaves its field at the default.
TestSwitches readTestSwitches(const std::function<const char*(const char*)>& variable);

// A hold of one of the VEXA_TEST_HOLD_*_UNTIL switches: true while `releaseFile` is named and does not
// exist yet (the test creates it to let the program go on).
bool heldUntilReleased(const std::string& releaseFile);

// VEXA_TEST_MIN_FRAME_MS: a decimal number of milliseconds in [1, kMaxTestFrameMs] with nothing else
// around it; 0 for null, empty or anything else.
int32_t parseMinFrameMs(const char* text);

} // namespace vexa
