// SAVE_TARGETS through GDK, with our own bounds: GTK's gtk_clipboard_store waits 10 s for a manager
// that never answers (xfce4-clipman owns CLIPBOARD_MANAGER and copies eagerly instead), which would
// hold every exit after a copy for 10 s.
#include "clipboard_handover.h"

#include <gtk/gtk.h>

#include <chrono>

namespace {

double NowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

gboolean OnSelectionNotify(GtkWidget*, GdkEventSelection*, gpointer done) {
    *static_cast<bool*>(done) = true;
    return TRUE;
}

gboolean KeepWaking(gpointer) { return G_SOURCE_CONTINUE; }

}  // namespace

bool HandClipboardToManager(const std::function<uint64_t()>& served, const std::function<bool()>& ours, int quietMs,
                            int limitMs) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !gdk_display_supports_clipboard_persistence(display)) return false;  // no manager runs
    // The toolkit's widget that owns the clipboard now (the wx clipboard's).
    GtkWidget* owner = nullptr;
    if (GdkWindow* w = gdk_selection_owner_get_for_display(display, GDK_SELECTION_CLIPBOARD))
        gdk_window_get_user_data(w, reinterpret_cast<gpointer*>(&owner));
    GtkWidget* window = gtk_invisible_new();
    gtk_widget_realize(window);
    bool done = false;
    const gulong handler = g_signal_connect(window, "selection-notify-event", G_CALLBACK(OnSelectionNotify), &done);
    // No target list: the manager asks for TARGETS and takes them all.
    gdk_display_store_clipboard(display, gtk_widget_get_window(window), GDK_CURRENT_TIME, nullptr, 0);
    const guint tick = g_timeout_add(25, KeepWaking, nullptr);
    const double start = NowMs();
    double lastRequest = start;
    uint64_t seen = served();
    while (!done) {
        g_main_context_iteration(nullptr, TRUE);
        const double now = NowMs();
        if (served() != seen) {
            seen = served();
            lastRequest = now;
        }
        if (now - lastRequest > quietMs || now - start > limitMs) break;
    }
    // The manager takes the clipboard over once it has the copy. wx's handler of that event stops it
    // there, so GTK still counts the clipboard as its widget's and would set it to nobody when wx
    // destroys the widget at exit, taking the manager's copy with it: GTK's own handler is run here.
    const double answered = NowMs();
    while (done && ours() && NowMs() - answered < quietMs) g_main_context_iteration(nullptr, TRUE);
    if (done && !ours() && owner && GTK_IS_WIDGET(owner) && GTK_WIDGET_GET_CLASS(owner)->selection_clear_event) {
        GdkEventSelection event{};
        event.type = GDK_SELECTION_CLEAR;
        event.window = gtk_widget_get_window(owner);
        event.selection = GDK_SELECTION_CLIPBOARD;
        event.time = GDK_CURRENT_TIME;
        GTK_WIDGET_GET_CLASS(owner)->selection_clear_event(owner, &event);
    }
    g_source_remove(tick);
    g_signal_handler_disconnect(window, handler);
    gtk_widget_destroy(window);
    return done;
}
