#pragma once

// The CPU side of one loaded model: its splat cloud, the box of its untransformed positions, the
// path it came from, a loaded flag and its (always sanitised) model transform.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "formats/splat_cloud.h"
#include "src/core/bounding_box.h"
#include "src/core/model_transform.h"

namespace vexa
{

// What a load may bring in besides what the file itself allows.
struct SceneLoadLimits
{
    // The most splats the model may hold (the GPU's: maxUploadSplatCount); a file declaring more is
    // refused from its header, before its body is read.
    uint64_t maxSplatCount = UINT64_MAX;
};

class Scene
{
public:
    // An empty scene: default cloud, zero box, default transform, empty path, not loaded.
    static std::unique_ptr<Scene> create();
    ~Scene();

    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // Copies the cloud in and computes its box. False (scene unchanged) when numPoints is negative or
    // positions holds fewer than 3 * numPoints values. Zero splats are accepted.
    bool createFromIR(const tes::SplatCloud& cloud);
    // The same, taking the cloud over instead of copying it (it is left empty on success).
    bool createFromIR(tes::SplatCloud&& cloud);

    // Reads a regular file (UTF-8 path) and parses it with the reader of its extension. The extension
    // is judged before the file is opened, and the file's first bytes (its last too, for a SOG archive)
    // and its size before the rest is read: a file they refuse, or whose declared splat count exceeds
    // `limits`, costs no more than those bytes. False with one error log line on any failure (missing,
    // not a regular file, unreadable, unknown extension, too many splats, reader error or exception);
    // the scene is then unchanged. `error` (optional) receives the reason without the path, such as the
    // reader's message ("ply read failed: ...").
    bool loadFile(std::string_view path, std::string* error = nullptr, const SceneLoadLimits& limits = {});

    const tes::SplatCloud& cloud() const;
    BoundingBox boundingBox() const;
    // See robustBoundingBox(); the stored box when the scene is not loaded.
    BoundingBox robustBoundingBox(float quantile) const;
    uint32_t splatCount() const; // numPoints when loaded, else 0
    int32_t shDegree() const;
    bool isLoaded() const;
    const std::string& filePath() const;

    const ModelTransform& modelTransform() const;
    void setModelTransform(const ModelTransform& transform); // stores the sanitised transform

    // Recomputes the stored box from the positions (finite splats only).
    void computeBoundingBox();

private:
    Scene();
    struct Data;
    std::unique_ptr<Data> data;
};

} // namespace vexa
