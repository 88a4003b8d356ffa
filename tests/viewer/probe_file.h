#pragma once

// The item probe file a viewer run writes (VEXA_ITEM_PROBE_FILE), read by the end-to-end tests: where
// the program's widgets are, its frame number and the facts of its state (camera at rest, load stage,
// popups...). A test waits for what the program reports there instead of sleeping for a time; a wait
// wakes as soon as a frame replaces the file.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

namespace vexa::test
{

struct ProbeRect
{
    float minX = 0.0f;
    float minY = 0.0f;
    float maxX = 0.0f;
    float maxY = 0.0f;
};

using ProbeItems = std::map<std::string, ProbeRect>;

// How long a fact the program reports may take to come: generous enough for sanitizer builds, slowed
// frames and a loaded machine, so it only ends a test that would otherwise wait for ever.
inline constexpr std::chrono::seconds kFactLimit{180};

class ProbeFile
{
public:
    // Watches the folder of `file`, which must exist already (the file itself need not).
    explicit ProbeFile(std::filesystem::path file);
    ~ProbeFile();
    ProbeFile(const ProbeFile&) = delete;
    ProbeFile& operator=(const ProbeFile&) = delete;

    const std::filesystem::path& path() const { return file; }
    // What the last whole frame listed; empty before the first.
    ProbeItems read() const;

    // Waits until `done` holds, checking again whenever the file changes (and at least every
    // kRecheck, for conditions that lie outside it), at most `limit`.
    template <typename Done> bool waitFor(Done done, std::chrono::milliseconds limit = kFactLimit) const
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done())
        {
            const auto now = std::chrono::steady_clock::now();
            if (now > deadline)
                return false;
            waitForChange(std::min(kRecheck, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now)));
        }
        return true;
    }
    // Waits until `holds` is true of the probe's items, at most `limit`; a failure of the calling test
    // names `what` and what the probe listed last.
    template <typename Holds>
    bool expect(const std::string& what, Holds holds, std::chrono::milliseconds limit = kFactLimit) const
    {
        ProbeItems items;
        if (waitFor(
                [&]
                {
                    items = read();
                    return holds(items);
                },
                limit))
            return true;
        ADD_FAILURE() << "waited " << std::chrono::duration_cast<std::chrono::seconds>(limit).count() << " s for "
                      << what << "; the probe listed:\n"
                      << listing(items);
        return false;
    }

    // Waits until the probe lists the fact `name` (with `present` false: no longer lists it).
    bool expectFact(const std::string& name, bool present = true) const;
    // The frame number the probe reported last; 0 before the first.
    int32_t frame() const;
    // Waits until `frames` frames have begun and ended after the one reported last. Two make sure
    // that input sent before the call has been read by a whole frame; three, that a frame drawn after
    // that input has been presented.
    bool expectFramesPass(int32_t frames = 2) const;
    // The same without failing: false when the frames did not come within `limit`.
    bool waitForFramesPass(int32_t frames, std::chrono::milliseconds limit) const;
    // Waits until the program has seen the pointer at window coordinates (x, y).
    bool expectPointerAt(int x, int y) const;
    // Waits until the program has seen the pointer leave its window of `width` x `height`.
    bool expectPointerOff(int width, int height) const;
    // Waits until the popup in front (a menu, a submenu, a list) covers window coordinates (x, y).
    bool expectPopupOver(int x, int y) const;
    // Waits until the camera is at rest (no fly-to, no orbit or fly motion left) after the input sent
    // so far has been read.
    bool expectCameraIdle() const;

    // The names of `items`, one a line, for a failure message.
    static std::string listing(const ProbeItems& items);

private:
    static constexpr std::chrono::milliseconds kRecheck{100};

    // Returns when the file was replaced or after `limit`.
    void waitForChange(std::chrono::milliseconds limit) const;

    std::filesystem::path file;
    int watch = -1; // an inotify descriptor on the file's folder; -1: recheck on time alone
};

} // namespace vexa::test
