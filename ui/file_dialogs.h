#pragma once

// The native file dialogs as the application sees them: an open dialog and a save dialog, each with
// one filter, answering with a UTF-8 path, a cancel or an error text. The App holds a FileDialogs
// value; the desktop one is made by gtkFileDialogs (ui/gtk_file_dialogs.h), tests put in callables
// that answer from a script.

#include <functional>
#include <string>

namespace vexa
{

struct FileDialogFilter
{
    std::string name;       // shown to the user, UTF-8 ("3D Gaussian Files")
    std::string extensions; // comma-separated, without dots ("sog,ply,splat,ksplat,spz")
};

struct OpenDialogRequest
{
    std::string title; // UTF-8 window title
    FileDialogFilter filter;
};

struct SaveDialogRequest
{
    std::string title;
    FileDialogFilter filter;
    std::string defaultName; // proposed file name ("vexa-screenshot.png")
    // The path the program writes for a chosen path (the chosen one with its default extension added).
    // The dialog asks before that file is replaced and answers with it. Empty: the chosen path itself.
    std::function<std::string(const std::string&)> finalPath = {};
};

enum class DialogOutcome
{
    Chosen,
    Cancelled,
    Error,
};

struct DialogResult
{
    DialogOutcome outcome = DialogOutcome::Cancelled;
    std::string path;  // UTF-8, absolute; only for Chosen
    std::string error; // what failed; only for Error
};

// Both calls block until the user answers. An empty callable answers Error ("no file dialog").
struct FileDialogs
{
    std::function<DialogResult(const OpenDialogRequest&)> open;
    std::function<DialogResult(const SaveDialogRequest&)> save;
};

} // namespace vexa
