#include "ui/gtk_file_dialogs.h"

#include <cctype>
#include <memory>
#include <string_view>

#include <gtk/gtk.h>

namespace vexa
{
namespace
{

// Whether GTK runs in this process. GTK itself is process-wide; this only remembers that it started.
struct GtkState
{
    bool started = false;
};

// Starts GTK once; false with the reason in `error` when the display cannot be opened.
bool ensureGtk(GtkState& state, std::string& error)
{
    if (state.started)
        return true;
    // GTK would switch the C library to the user's locale, and with it the decimal separator that
    // the number parsing of our file readers relies on
    gtk_disable_setlocale();
    if (!gtk_init_check(nullptr, nullptr))
    {
        const char* display = g_getenv("DISPLAY");
        const char* wayland = g_getenv("WAYLAND_DISPLAY");
        error = "GTK cannot open a display (DISPLAY=\"";
        error += display != nullptr ? display : "";
        error += "\", WAYLAND_DISPLAY=\"";
        error += wayland != nullptr ? wayland : "";
        error += "\")";
        return false;
    }
    state.started = true;
    return true;
}

// "*.ply" as a pattern that also matches "*.PLY": each ASCII letter becomes "[pP]".
std::string caseInsensitivePattern(std::string_view extension)
{
    std::string pattern = "*.";
    for (const char c : extension)
    {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (std::isalpha(byte))
        {
            pattern += '[';
            pattern += static_cast<char>(std::tolower(byte));
            pattern += static_cast<char>(std::toupper(byte));
            pattern += ']';
        }
        else
        {
            pattern += c;
        }
    }
    return pattern;
}

void addFilter(GtkFileChooser* chooser, const FileDialogFilter& filter)
{
    GtkFileFilter* gtkFilter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtkFilter, filter.name.c_str());
    std::string_view rest = filter.extensions;
    while (!rest.empty())
    {
        const size_t comma = rest.find(',');
        const std::string_view extension = rest.substr(0, comma);
        if (!extension.empty())
            gtk_file_filter_add_pattern(gtkFilter, caseInsensitivePattern(extension).c_str());
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    }
    gtk_file_chooser_add_filter(chooser, gtkFilter); // the chooser takes the floating reference
}

// Runs GTK's queued work (the dialog's unmap and destruction) so the dialog leaves the screen now.
void drainGtkEvents()
{
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
}

// Shows the prepared chooser and turns its answer into a result; releases the chooser.
DialogResult runChooser(GtkFileChooserNative* native)
{
    DialogResult result;
    const gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(native));
    if (response == GTK_RESPONSE_ACCEPT)
    {
        gchar* filename = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(native));
        if (filename == nullptr)
        {
            result.outcome = DialogOutcome::Error;
            result.error = "the chosen file is not on a local file system";
        }
        else
        {
            // file names are in GLib's file-name encoding; the program works in UTF-8
            GError* conversionError = nullptr;
            gchar* utf8 = g_filename_to_utf8(filename, -1, nullptr, nullptr, &conversionError);
            if (utf8 != nullptr)
            {
                result.outcome = DialogOutcome::Chosen;
                result.path = utf8;
                g_free(utf8);
            }
            else
            {
                result.outcome = DialogOutcome::Error;
                result.error = "the chosen path cannot be converted to UTF-8";
                if (conversionError != nullptr)
                {
                    result.error += ": ";
                    result.error += conversionError->message;
                }
            }
            if (conversionError != nullptr)
                g_error_free(conversionError);
            g_free(filename);
        }
    }
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(native));
    g_object_unref(native);
    drainGtkEvents();
    return result;
}

DialogResult openWithGtk(GtkState& state, const OpenDialogRequest& request)
{
    DialogResult result;
    if (!ensureGtk(state, result.error))
    {
        result.outcome = DialogOutcome::Error;
        return result;
    }
    GtkFileChooserNative* native =
        gtk_file_chooser_native_new(request.title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    addFilter(GTK_FILE_CHOOSER(native), request.filter);
    return runChooser(native);
}

// Whether the UTF-8 `path` names something that exists.
bool pathExists(const std::string& path)
{
    gchar* filename = g_filename_from_utf8(path.c_str(), -1, nullptr, nullptr, nullptr);
    if (filename == nullptr)
        return false;
    const bool exists = g_file_test(filename, G_FILE_TEST_EXISTS) != FALSE;
    g_free(filename);
    return exists;
}

// Asks whether the existing file `path` (UTF-8) may be replaced; "Cancel" is the default answer.
bool confirmReplace(const std::string& path)
{
    gchar* name = g_path_get_basename(path.c_str());
    gchar* folder = g_path_get_dirname(path.c_str());
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
                               "A file named \u201c%s\u201d already exists. Do you want to replace it?", name);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog),
                                             "The file already exists in \u201c%s\u201d. Replacing it will "
                                             "overwrite its contents.",
                                             folder);
    gtk_window_set_title(GTK_WINDOW(dialog), "Replace file?");
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL, "_Replace", GTK_RESPONSE_ACCEPT,
                           nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    g_free(folder);
    g_free(name);
    drainGtkEvents();
    return response == GTK_RESPONSE_ACCEPT;
}

DialogResult saveWithGtk(GtkState& state, const SaveDialogRequest& request)
{
    DialogResult result;
    if (!ensureGtk(state, result.error))
    {
        result.outcome = DialogOutcome::Error;
        return result;
    }
    // the chooser comes back with the typed name after a declined replacement, as GTK's own question does
    std::string folder;
    std::string name = request.defaultName;
    for (;;)
    {
        GtkFileChooserNative* native =
            gtk_file_chooser_native_new(request.title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
        // GTK would ask about the name as typed; the file written may be another one (an extension added)
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, request.finalPath ? FALSE : TRUE);
        addFilter(chooser, request.filter);
        if (!folder.empty())
        {
            if (gchar* filename = g_filename_from_utf8(folder.c_str(), -1, nullptr, nullptr, nullptr))
            {
                gtk_file_chooser_set_current_folder(chooser, filename);
                g_free(filename);
            }
        }
        if (!name.empty())
            gtk_file_chooser_set_current_name(chooser, name.c_str());
        result = runChooser(native);
        if (result.outcome != DialogOutcome::Chosen || !request.finalPath)
            return result;
        result.path = request.finalPath(result.path);
        if (!pathExists(result.path) || confirmReplace(result.path))
            return result;
        gchar* chosenFolder = g_path_get_dirname(result.path.c_str());
        gchar* chosenName = g_path_get_basename(result.path.c_str());
        folder = chosenFolder;
        name = chosenName;
        g_free(chosenName);
        g_free(chosenFolder);
    }
}

} // namespace

FileDialogs gtkFileDialogs()
{
    auto state = std::make_shared<GtkState>();
    FileDialogs dialogs;
    dialogs.open = [state](const OpenDialogRequest& request) { return openWithGtk(*state, request); };
    dialogs.save = [state](const SaveDialogRequest& request) { return saveWithGtk(*state, request); };
    return dialogs;
}

} // namespace vexa
