// Reads the X id of a GTK top-level through GDK's own accessor, without X11 headers here.
#include "native_window.h"

#include <gtk/gtk.h>
#include <wx/window.h>

extern "C" unsigned long gdk_x11_window_get_xid(GdkWindow* window);

unsigned long NativeTopLevelId(const wxWindow* window) {
    if (!window) return 0;
    GtkWidget* widget = window->GetHandle();
    if (!widget) return 0;
    GdkWindow* gdkWindow = gtk_widget_get_window(widget);
    if (!gdkWindow) return 0;
    return gdk_x11_window_get_xid(gdkWindow);
}

void FlushToolkitRequests() {
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_sync(display);
}
