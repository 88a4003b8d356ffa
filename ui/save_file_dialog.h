#pragma once

// The desktop's Save dialog (GTK 3's native file chooser, which goes through the desktop portal where
// one runs). Modal: it runs its own event loop on the calling (main) thread until the user answers.

#include <string>
#include <vector>

namespace vexa
{

struct SaveDialogRequest
{
    std::string title;                   // UTF-8
    std::string filterName;              // the one file filter's name, UTF-8
    std::vector<std::string> extensions; // its extensions without the dot ("ply")
    std::string defaultName;             // the proposed file name, UTF-8
};

enum class SaveDialogOutcome
{
    Chosen,
    Cancelled,
    Failed,
};

struct SaveDialogAnswer
{
    SaveDialogOutcome outcome = SaveDialogOutcome::Cancelled;
    std::string path;  // UTF-8, absolute, when Chosen
    std::string error; // what failed, when Failed (no display, the name cannot be converted)
};

// Shows the dialog and waits for the answer. An existing file is only chosen after the user confirmed
// replacing it. Never throws; without a display it answers Failed.
SaveDialogAnswer runSaveDialog(const SaveDialogRequest& request);

} // namespace vexa
