/*
 * Turns the probe file into conditions a test can block on. read() parses the whole file into a
 * map, and the expect... methods hand expect() a predicate over that map. The predicate is tried
 * again after each waitForChange(), which sleeps on the inotify descriptor the constructor opened,
 * or for a short time if there is none. No items are kept between calls, so each check sees the
 * file as it is at that moment.
 */
#include "tests/viewer/probe_file.h"

#include <cmath>
#include <fstream>
#include <thread>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace vexa::test
{

ProbeFile::ProbeFile(std::filesystem::path fileIn) : file(std::move(fileIn))
{
    // IN_NONBLOCK lets waitForChange() empty the event queue without blocking at its end. The
    // watch is on the folder because a rename puts a new inode under the name, and a watch on the
    // old inode would not report it.
    watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // the program replaces the file whole (a rename into place) once per changed frame
    if (watch >= 0 && ::inotify_add_watch(watch, file.parent_path().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) < 0)
    {
        ::close(watch);
        watch = -1;
    }
}

ProbeFile::~ProbeFile()
{
    if (watch >= 0)
        ::close(watch);
}

ProbeItems ProbeFile::read() const
{
    std::ifstream in(file);
    ProbeItems items;
    std::string name;
    ProbeRect rect;
    // A missing file gives an empty map. Parsing stops at the first entry that is not a name and
    // four numbers, and a name listed twice keeps its last rectangle.
    while (in >> name >> rect.minX >> rect.minY >> rect.maxX >> rect.maxY)
        items[name] = rect;
    return items;
}

void ProbeFile::waitForChange(std::chrono::milliseconds limit) const
{
    if (watch < 0)
    {
        // no notification to wait on: the file is checked again after a short while
        std::this_thread::sleep_for(std::min(limit, std::chrono::milliseconds(20)));
        return;
    }
    pollfd ready{watch, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(limit.count())) > 0)
    {
        // The queue is emptied, or the next poll() would return at once for old events. The events
        // need no look: waitFor() tries its condition again after this, and a change that comes in
        // between stays queued and ends the next poll().
        alignas(inotify_event) char events[4096];
        while (::read(watch, events, sizeof events) > 0)
        {
        }
    }
}

bool ProbeFile::expectFact(const std::string& name, bool present) const
{
    return expect((present ? "the fact " : "the end of the fact ") + name,
                  [&](const ProbeItems& items) { return (items.count(name) > 0) == present; });
}

int32_t ProbeFile::frame() const
{
    const ProbeItems items = read();
    const auto found = items.find("frame");
    return found == items.end() ? 0 : static_cast<int32_t>(found->second.minX);
}

bool ProbeFile::expectFramesPass(int32_t frames) const
{
    // The target is fixed before the wait: with 41 reported last and 2 frames asked for, it is 43.
    // The test is >= because several frames may pass between two reads.
    const int32_t target = frame() + frames;
    return expect("frame " + std::to_string(target),
                  [&](const ProbeItems& items)
                  {
                      const auto found = items.find("frame");
                      return found != items.end() && static_cast<int32_t>(found->second.minX) >= target;
                  });
}

bool ProbeFile::waitForFramesPass(int32_t frames, std::chrono::milliseconds limit) const
{
    const int32_t target = frame() + frames;
    return waitFor([&] { return frame() >= target; }, limit);
}

bool ProbeFile::expectPointerAt(int x, int y) const
{
    return expect("the pointer at " + std::to_string(x) + ", " + std::to_string(y),
                  [&](const ProbeItems& items)
                  {
                      const auto pointer = items.find("pointer");
                      // For x = 100 a reported 101 passes and 101.5 does not.
                      return pointer != items.end() && std::abs(pointer->second.minX - float(x)) < 1.5f &&
                             std::abs(pointer->second.minY - float(y)) < 1.5f;
                  });
}

bool ProbeFile::expectPointerOff(int width, int height) const
{
    return expect("the pointer off the window",
                  [&](const ProbeItems& items)
                  {
                      const auto pointer = items.find("pointer");
                      // A probe that lists no pointer does not count as "off". With a width of
                      // 1280, 1279 is still inside and 1280 is off.
                      return pointer != items.end() &&
                             !(pointer->second.minX >= 0.0f && pointer->second.minX < float(width) &&
                               pointer->second.minY >= 0.0f && pointer->second.minY < float(height));
                  });
}

bool ProbeFile::expectPopupOver(int x, int y) const
{
    return expect("a popup over " + std::to_string(x) + ", " + std::to_string(y),
                  [&](const ProbeItems& items)
                  {
                      const auto popup = items.find("popup.open");
                      return popup != items.end() && popup->second.minX <= float(x) && float(x) < popup->second.maxX &&
                             popup->second.minY <= float(y) && float(y) < popup->second.maxY;
                  });
}

bool ProbeFile::expectCameraIdle() const
{
    // The frames come first, since the probe may still list the fact from before the input was
    // read.
    return expectFramesPass() && expectFact("fact.cameraIdle");
}

std::string ProbeFile::listing(const ProbeItems& items)
{
    std::string text;
    for (const auto& [name, rect] : items)
        text += "  " + name + (name == "frame" ? " " + std::to_string(static_cast<int32_t>(rect.minX)) : "") + "\n";
    return text.empty() ? std::string("  (nothing)\n") : text;
}

} // namespace vexa::test
