// The native dialogs of the main commands: opening a model and saving a screenshot.

#include "ui/text_table.h"
#include "viewer/app.h"
#include "viewer/dialog_flows.h"

namespace vexa
{

void App::openModelDialog()
{
    if (const std::optional<std::string> path = chooseModelFile(fileDialogs, translate("Open model file")))
        loadSceneAsync(*path);
}

void App::saveScreenshotDialog()
{
    // the capture starts on the next frame that can take it, tagged with this path
    if (std::optional<std::string> path = chooseScreenshotFile(fileDialogs))
        screenshots.requests.requestDialogCapture(std::move(*path));
}

} // namespace vexa
