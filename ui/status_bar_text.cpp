#include "ui/status_bar_text.h"

#include <fmt/format.h>

#include "ui/text_table.h"

namespace vexa
{
namespace
{

// Cuts `text` to at most `maxBytes` without splitting a UTF-8 sequence, as a fixed text buffer would
// but without leaving half a character for the font to show as '?'.
void cutAtCharacter(std::string& text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return;
    size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end; // text[end] continues a sequence: cut before the sequence's lead byte
    text.resize(end);
}

} // namespace

const char* cameraModeName(int32_t mode)
{
    switch (mode)
    {
    case 0:
        return translate("Orbit");
    case 1:
        return translate("Fly");
    case 2:
        return translate("Trackball");
    case 3:
        return "FPS";
    default:
        return translate("Unknown");
    }
}

std::string_view modelFileName(std::string_view path)
{
    const size_t separator = path.find_last_of("/\\");
    if (separator == std::string_view::npos)
        return path;
    const std::string_view name = path.substr(separator + 1);
    return name.empty() ? path : name;
}

StatusBarTexts statusBarTexts(const StatusBarInput& input)
{
    StatusBarTexts texts;
    const uint32_t splats = input.modelLoaded ? input.splatCount : 0;
    const std::string_view model = input.modelLoaded ? modelFileName(input.modelPath) : std::string_view("--");

    std::string visible = fmt::format("{} --", translate("Visible"));
    if (splats != 0 && input.countersValid)
        visible = fmt::format("{} {} ({:.1f}%)", translate("Visible"), input.visibleCount, input.visiblePercent);
    cutAtCharacter(visible, kStatusBarVisibleMaxBytes);

    texts.left = fmt::format("{} | {} {} | {} | {} | {:.1f} fps ({:.2f} ms)", cameraModeName(input.cameraMode), splats,
                             translate("Splats"), visible, model, input.fps, input.frameMs);
    cutAtCharacter(texts.left, kStatusBarLeftMaxBytes);

    texts.right = fmt::format("{} v{}", "Pellix Viewer", "0.3.0");
    if (input.versionStatus == kVersionStatusUpdateAvailable)
        texts.notice = fmt::format(" | {} v{}", translate("Update available"), input.latestVersion);
    return texts;
}

} // namespace vexa
