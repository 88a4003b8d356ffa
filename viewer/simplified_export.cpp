/*
 * An export runs in fixed steps: complete the path, derive a format key from its extension, look
 * up the writer, encode the cloud into memory, then write the bytes atomically. A step that fails
 * fills in the error and ends the export, and the path is set before any of them can. Encoding
 * finishes before the disk is touched, so a writer's failure leaves an existing file alone.
 */
#include "viewer/simplified_export.h"

#include <filesystem>
#include <span>

#include "formats/format_registry.h"
#include "settings/atomic_file.h"
#include "src/core/shared_helpers.h"
#include "ui/text_table.h"

namespace vexa
{

std::string defaultSimplifiedFileName(std::string_view modelPath)
{
    // "dir/chair.v2.ply" gives "chair.v2_simplified.ply"; an empty path has no stem and gives
    // "vexa_simplified.ply".
    std::string stem = std::filesystem::path(modelPath).stem().string(); // UTF-8 on Linux
    if (stem.empty())
        stem = "vexa";
    return stem + "_simplified.ply";
}

std::string exportPathWithExtension(std::string_view chosenPath)
{
    return withDefaultExtension(chosenPath, ".ply");
}

std::string exportFormatKey(std::string_view path)
{
    std::string key = std::filesystem::path(path).extension().string();
    if (!key.empty() && key.front() == '.')
        key.erase(0, 1);
    // Only ASCII letters change, whatever the locale, so "PLY" becomes "ply" and UTF-8 bytes stay
    // intact.
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return key;
}

ExportOutcome exportSimplifiedCloud(const tes::SplatCloud& cloud, std::string_view chosenPath)
{
    ExportOutcome outcome;
    outcome.path = exportPathWithExtension(chosenPath);
    const std::string key = exportFormatKey(outcome.path);

    const tes::FormatRegistry registry;
    const tes::IVexaWriter* writer = registry.findWriter(key);
    if (writer == nullptr)
    {
        outcome.error = std::string(translate("No writer for selected format")) + ": " + key;
        return outcome;
    }
    tes::WriteOptions options;
    options.validate = false;
    tes::WriteResult written = writer->write(cloud, options);
    if (!written.ok())
    {
        outcome.error = written.error ? *written.error : std::string(translate("Failed to write simplified model"));
        return outcome;
    }
    const std::string failure =
        writeFileAtomically(std::filesystem::path(outcome.path), std::span<const uint8_t>(*written.bytes));
    if (!failure.empty())
        outcome.error = std::string(translate("Failed to write simplified model")) + ": " + failure;
    return outcome;
}

} // namespace vexa
