/*
 * Runs a GTK save chooser from start to finish in one blocking call and reports the result as an
 * outcome with a path or an error. The answer starts as Cancelled, and the branches below
 * overwrite it on success or failure. Once a chooser exists, it is released and GTK's pending
 * events are handled before returning.
 */
#include "ui/save_file_dialog.h"

#include <gtk/gtk.h>

namespace vexa
{

namespace
{

// Lets GTK finish what the dialog left behind (unmapping its window) before control returns.
void drainGtkEvents()
{
    while (gtk_events_pending())
        gtk_main_iteration();
}

} // namespace

SaveDialogAnswer runSaveDialog(const SaveDialogRequest& request)
{
    SaveDialogAnswer answer;
    // gtk_init_check does nothing after a successful first call, so each dialog may call it
    if (!gtk_init_check(nullptr, nullptr))
    {
        answer.outcome = SaveDialogOutcome::Failed;
        answer.error = "GTK cannot open the display";
        return answer;
    }

    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(request.title.c_str(), nullptr,
                                                                GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
    GtkFileChooser* fileChooser = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_do_overwrite_confirmation(fileChooser, TRUE);
    gtk_file_chooser_set_current_name(fileChooser, request.defaultName.c_str());
    // Without extensions no filter is added. With them, "ply" becomes the pattern "*.ply", and all
    // patterns share one filter.
    if (!request.extensions.empty())
    {
        GtkFileFilter* filter = gtk_file_filter_new(); // floating: the chooser takes it over
        gtk_file_filter_set_name(filter, request.filterName.c_str());
        for (const std::string& extension : request.extensions)
            gtk_file_filter_add_pattern(filter, ("*." + extension).c_str());
        gtk_file_chooser_add_filter(fileChooser, filter);
    }

    const gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser));
    // Another response, such as Cancel or closing the window, keeps the default Cancelled.
    if (response == GTK_RESPONSE_ACCEPT)
    {
        gchar* filename = gtk_file_chooser_get_filename(fileChooser);
        // GTK returns the name in GLib's file name encoding, which need not be UTF-8, so the
        // conversion can fail and give null.
        gchar* utf8 = filename ? g_filename_to_utf8(filename, -1, nullptr, nullptr, nullptr) : nullptr;
        if (utf8)
        {
            answer.outcome = SaveDialogOutcome::Chosen;
            answer.path = utf8;
        }
        else
        {
            answer.outcome = SaveDialogOutcome::Failed;
            answer.error = filename ? "the chosen file name is not valid UTF-8" : "the dialog returned no file";
        }
        // g_free accepts null, so the failure cases can share this clean-up.
        g_free(utf8);
        g_free(filename);
    }
    g_object_unref(chooser);
    drainGtkEvents();
    return answer;
}

} // namespace vexa
