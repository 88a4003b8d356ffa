#pragma once

// The desktop's file dialogs through GTK 3's file chooser (GtkFileChooserNative: the desktop portal
// where one runs, GTK's own dialog otherwise).
//
// GTK is started on the first dialog, on the calling (main) thread, with the process locale left as
// it is; a display that cannot be opened is reported as the dialog's error, and the next dialog tries
// again. GTK keeps its own connection to the display, so the GLFW window's events simply wait while a
// dialog is open. Before a call returns, GTK's pending events are run so the dialog has left the
// screen.

#include "ui/file_dialogs.h"

namespace vexa
{

// Dialogs backed by GTK. The returned callables share one GTK state and must only be called on the
// main thread.
FileDialogs gtkFileDialogs();

} // namespace vexa
