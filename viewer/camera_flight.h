#pragma once

// Camera poses as bookmarks: capturing the current pose, blending two poses, and the fly-to that
// moves the camera from where it is to a bookmark in 0.75 s with an ease-in-out curve, turning along
// the shortest arc. Pure: the App applies the poses to the camera and its controller.

#include <optional>
#include <string>

#include "settings/camera_bookmark.h"
#include "src/core/camera.h"
#include "viewer/camera_controller.h"

namespace vexa
{

inline constexpr float kCameraFlightSeconds = 0.75f;

// The current pose named `name`: the camera's position, orientation and field of view, the
// controller's focus point and focus distance.
CameraBookmark makeCameraBookmark(const Camera& camera, const CameraController& controller, std::string name);

// The pose at `t` (clamped to [0, 1]) between `from` and `to`, eased by smoothstep s = t^2 (3 - 2t):
// position, focal point, field of view and focus distance blend linearly by s, the rotation by a
// spherical blend along the shorter arc (q and -q are the same orientation). The name is `to`'s.
CameraBookmark interpolateBookmarks(const CameraBookmark& from, const CameraBookmark& to, float t);

// `bookmark` with an orbit centre the camera can turn and zoom about. A focal point nearer to the
// position than kMinBookmarkFocusDistance (an entry written by hand or damaged, whose missing numbers
// read as 0) leaves the camera no distance to orbit or dolly from: it moves along the view direction to
// the bookmark's focus distance, or to kDefaultBookmarkFocusDistance when that is only the minimum.
// The view itself (position, rotation, field of view) is kept.
CameraBookmark withOrbitDistance(const CameraBookmark& bookmark);

// One fly-to at a time; starting another restarts from the given pose.
class CameraFlight
{
public:
    // Starts a flight of kCameraFlightSeconds from `from` to `to`.
    void start(const CameraBookmark& from, const CameraBookmark& to);

    // Advances the flight by `dt` seconds (a negative or non-finite dt counts as 0) and returns the pose
    // to apply, or nothing while no flight runs. The step that reaches the end returns `to` exactly
    // and ends the flight, also when dt is longer than the whole flight.
    std::optional<CameraBookmark> step(float dt);

    // Ends any flight and forgets its poses (default bookmarks, elapsed 0, duration 1).
    void stop();

    bool active() const { return flying; }
    float elapsed() const { return elapsedSeconds; }
    float duration() const { return durationSeconds; }
    const CameraBookmark& from() const { return fromPose; }
    const CameraBookmark& to() const { return toPose; }

private:
    CameraBookmark fromPose;
    CameraBookmark toPose;
    bool flying = false;
    float elapsedSeconds = 0.0f;
    float durationSeconds = 1.0f;
};

} // namespace vexa
