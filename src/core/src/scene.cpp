#include "src/core/scene.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <limits>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "formats/format_registry.h"
#include "formats/splat_count.h"
#include "src/core/file_image.h"
#include "src/core/file_probe.h"
#include "src/core/format_key.h"
#include "src/core/input_file.h"
#include "src/core/splat_packing.h"

namespace vexa
{

struct Scene::Data
{
    tes::SplatCloud cloud;
    BoundingBox box;
    ModelTransform transform;
    std::string path;
    bool loaded = false;
};

namespace
{

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) / 1.0e6;
}

// Logs `logLine` as the failure of a load and hands `reason` (the same without the path) to the caller.
bool failLoad(std::string* error, const std::string& logLine, std::string reason)
{
    spdlog::error("{}", logLine);
    if (error != nullptr)
        *error = std::move(reason);
    return false;
}

// "" when `declared` splats (nothing: the bytes read so far do not say) fit `maxSplatCount`, else the
// refusal in the words of splatCountLimitMessage.
std::string splatLimitRefusal(std::optional<uint64_t> declared, uint64_t maxSplatCount)
{
    if (!declared || *declared <= maxSplatCount)
        return {};
    return splatCountLimitMessage(*declared, maxSplatCount);
}

// Reads a whole regular file whose first (and last) bytes the reader of `key` has accepted
// (probeSplatFile) and whose declared splat count is within `maxSplatCount`, so a file refused anyway
// costs only those bytes; false with the log line (and `error`) on any failure. The body is read with
// one read into a block nobody cleared first (FileImage).
bool readWholeFile(const std::string& path, std::string_view key, uint64_t maxSplatCount, FileImage& image,
                   std::string* error)
{
    const InputFile file = InputFile::open(std::filesystem::path(path));
    switch (file.state())
    {
    case InputFileState::Open:
        break;
    case InputFileState::Missing:
        return failLoad(error, fmt::format("Failed to open file: {}", path), "the file does not exist");
    case InputFileState::NotRegular:
        return failLoad(error, fmt::format("Failed to open file: {} (not a regular file)", path), "not a regular file");
    case InputFileState::NoStatus:
    case InputFileState::Unreadable:
        return failLoad(error, fmt::format("Failed to open file: {} ({})", path, file.problem()),
                        "the file cannot be opened for reading");
    }
    const uint64_t size = file.size();
    if (size > static_cast<uint64_t>(SIZE_MAX))
        return failLoad(error, fmt::format("Failed to read file: {}", path), "the file size cannot be read");

    const FileProbe probe = probeSplatFile(file, key);
    if (probe.readFailed)
    {
        const std::string reason = fmt::format("its first bytes cannot be read (of {} bytes)", size);
        return failLoad(error, fmt::format("Failed to read file: {} ({})", path, reason), reason);
    }
    if (!probe.refusal.empty())
    {
        const std::string logLine = fmt::format("Failed to parse {}: {}", path, probe.refusal);
        return failLoad(error, logLine, probe.refusal);
    }
    if (std::string reason = splatLimitRefusal(tes::declaredSplatCount(key, probe.head, size), maxSplatCount);
        !reason.empty())
    {
        const std::string logLine = fmt::format("Failed to load {}: {}", path, reason);
        return failLoad(error, logLine, std::move(reason));
    }

    image = FileImage::allocate(static_cast<size_t>(size));
    if (!image.valid())
    {
        const std::string reason = fmt::format("no memory for {} bytes", size);
        return failLoad(error, fmt::format("Failed to read file: {} ({})", path, reason), reason);
    }
    // the read must deliver exactly the size measured; a file that shrank meanwhile is refused
    const std::optional<size_t> got = file.readUpTo(0, image.bytes());
    if (!got || *got != size)
    {
        const std::string reason = fmt::format("read {} of {} bytes", got.value_or(0), size);
        return failLoad(error, fmt::format("Failed to read file: {} ({})", path, reason), reason);
    }
    return true;
}

} // namespace

Scene::Scene() : data(std::make_unique<Data>()) {}
Scene::~Scene() = default;

std::unique_ptr<Scene> Scene::create()
{
    return std::unique_ptr<Scene>(new Scene());
}

namespace
{

bool acceptable(const tes::SplatCloud& cloud)
{
    if (cloud.numPoints >= 0 && cloud.positions.size() / 3 >= static_cast<size_t>(cloud.numPoints))
        return true;
    spdlog::error("Scene::createFromIR: invalid positions for {} splats", cloud.numPoints);
    return false;
}

} // namespace

bool Scene::createFromIR(const tes::SplatCloud& cloud)
{
    return acceptable(cloud) && createFromIR(tes::SplatCloud(cloud));
}

bool Scene::createFromIR(tes::SplatCloud&& cloud)
{
    if (!acceptable(cloud))
        return false;
    data->cloud = std::move(cloud);
    data->loaded = true;
    computeBoundingBox();
    return true;
}

bool Scene::loadFile(std::string_view pathView, std::string* error, const SceneLoadLimits& limits)
{
    const std::string path(pathView);
    double readMs = 0.0;
    double parseMs = 0.0;
    try
    {
        // the name decides before a byte is read
        const std::string key = formatKeyFromPath(path);
        tes::FormatRegistry registry;
        const tes::IVexaReader* reader = registry.findReader(key);
        if (key.empty())
            return failLoad(error, fmt::format("No file extension: {}", path), "the file name has no extension");
        if (reader == nullptr)
        {
            const std::string reason = fmt::format("Unsupported format: .{}", key);
            return failLoad(error, reason, reason);
        }
        const auto readStart = std::chrono::steady_clock::now();
        FileImage image;
        if (!readWholeFile(path, key, limits.maxSplatCount, image, error))
            return false;
        readMs = millisecondsSince(readStart);
        // a count only the whole file shows (a SOG archive's meta.json) is judged before it is decoded
        if (std::string reason = splatLimitRefusal(tes::declaredSplatCount(key, image.bytes(), image.bytes().size()),
                                                   limits.maxSplatCount);
            !reason.empty())
        {
            const std::string logLine = fmt::format("Failed to load {}: {}", path, reason);
            return failLoad(error, logLine, std::move(reason));
        }

        const auto parseStart = std::chrono::steady_clock::now();
        tes::ReadResult result = reader->read(image.bytes().data(), image.bytes().size(), tes::ReadOptions{});
        parseMs = millisecondsSince(parseStart);
        if (!result.ok())
        {
            std::string reason = result.error ? *result.error : std::string("unknown error");
            // the line is made before the reason moves: argument order is not defined
            const std::string logLine = fmt::format("Failed to parse {}: {}", path, reason);
            return failLoad(error, logLine, std::move(reason));
        }
        if (std::string reason =
                splatLimitRefusal(uint64_t(std::max(result.cloud->numPoints, 0)), limits.maxSplatCount);
            !reason.empty())
        {
            const std::string logLine = fmt::format("Failed to load {}: {}", path, reason);
            return failLoad(error, logLine, std::move(reason));
        }
        data->cloud = std::move(*result.cloud);
    } // the file's bytes go here, before the box is computed
    catch (const std::exception& e)
    {
        // a reader or an allocation may throw on a hostile file: the program keeps running
        return failLoad(error, fmt::format("Failed to parse {}: {}", path, e.what()), e.what());
    }
    data->path = path;
    data->loaded = true;
    const auto boxStart = std::chrono::steady_clock::now();
    computeBoundingBox();
    spdlog::debug("Load stages of {}: read {:.1f} ms, parse {:.1f} ms, box {:.1f} ms", path, readMs, parseMs,
                  millisecondsSince(boxStart));
    spdlog::info("Loaded {} ({} splats, SH degree {})", path, data->cloud.numPoints, data->cloud.shDegree);
    return true;
}

const tes::SplatCloud& Scene::cloud() const
{
    return data->cloud;
}

BoundingBox Scene::boundingBox() const
{
    return data->box;
}

BoundingBox Scene::robustBoundingBox(float quantile) const
{
    if (!data->loaded || data->cloud.numPoints <= 0)
        return data->box;
    const size_t count = static_cast<size_t>(data->cloud.numPoints);
    size_t kept = 0;
    float cutoff = 0.0f;
    const BoundingBox box = vexa::robustBoundingBox(data->cloud.positions, count, quantile, data->box, &kept, &cutoff);
    if (kept > 0)
        spdlog::info("Robust bbox: kept {}/{} splats ({:.1f}%), cutoff distance {:.3f}", kept, count,
                     static_cast<float>(kept) * 100.0f / static_cast<float>(count), cutoff);
    return box;
}

uint32_t Scene::splatCount() const
{
    return data->loaded && data->cloud.numPoints > 0 ? static_cast<uint32_t>(data->cloud.numPoints) : 0u;
}

int32_t Scene::shDegree() const
{
    return data->cloud.shDegree;
}

bool Scene::isLoaded() const
{
    return data->loaded;
}

const std::string& Scene::filePath() const
{
    return data->path;
}

const ModelTransform& Scene::modelTransform() const
{
    return data->transform;
}

void Scene::setModelTransform(const ModelTransform& transform)
{
    data->transform = sanitizeModelTransform(transform);
}

void Scene::computeBoundingBox()
{
    const size_t count = data->cloud.numPoints > 0 ? static_cast<size_t>(data->cloud.numPoints) : 0;
    data->box = exactBoundingBox(data->cloud.positions, count);
    const BoundingBox& b = data->box;
    spdlog::debug("BoundingBox: [{:.3f},{:.3f},{:.3f}] - [{:.3f},{:.3f},{:.3f}]", b.min.x, b.min.y, b.min.z, b.max.x,
                  b.max.y, b.max.z);
}

} // namespace vexa
