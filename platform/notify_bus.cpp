// Notifications through GIO's D-Bus: a private connection, short timeouts (a server that hangs
// costs at most about a second), and the action's wait handed to a process of its own.
#include "platform/notify_bus.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

// Sends a desktop notification over a private session-bus connection and, when it carries an
// action, leaves the click to a separate process. Sending first asks the server for its
// capabilities, since they decide whether the body is escaped and whether an action is offered,
// then posts the notification and starts the waiter with the id from the reply. The waiter opens
// its own connection, runs a main loop until that id is acted on or closed, or time runs out, and
// then may launch xdg-open. The two processes share nothing but the id and folder passed as
// arguments.
extern char** environ;

namespace vxplat {

namespace {

// Serves as both the bus name and the interface name in the calls and signal subscriptions below.
constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr int kBoundMs = 1000;  // both calls together

// The session bus, never started for us: GIO would launch one on an X display where none runs.
GDBusConnection* Connect() {
    // An unset or empty address falls back to the socket in the runtime directory: /run/user/1000
    // gives unix:path=/run/user/1000/bus. The access check makes a missing socket a plain null
    // result.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    std::string path;
    if (!address || !*address) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (!runtime || !*runtime) return nullptr;
        path = std::string(runtime) + "/bus";
        if (::access(path.c_str(), F_OK) != 0) return nullptr;
        path = "unix:path=" + path;
        // Points into path, which therefore has to live until the connection call has returned.
        address = path.c_str();
    }
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address, GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    // Losing the bus must not end the whole process.
    if (bus) g_dbus_connection_set_exit_on_close(bus, FALSE);
    return bus;
}

// One pass over the input, so the ampersands it inserts are not escaped again: a<b&c becomes
// a&lt;b&amp;c.
std::string Escaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += c;
    }
    return out;
}

// Takes ownership of the error, which must not be null; callers cannot use it afterwards.
NotifyStatus FromError(GError* error) {
    NotifyStatus st = NotifyStatus::Failed;
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) st = NotifyStatus::TimedOut;
    else if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
             g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER))
        st = NotifyStatus::NoServer;
    g_error_free(error);
    return st;
}

// The waiter runs apart from our streams and terminal (a script reading our output must not wait for it).
void StartWaiter(const std::string& program, const std::vector<std::string>& args) {
    posix_spawn_file_actions_t files;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&files);
    posix_spawnattr_init(&attr);
    // Descriptor 0 is opened for reading, 1 and 2 for writing.
    for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_addopen(&files, fd, "/dev/null", fd ? O_WRONLY : O_RDONLY, 0);
    // A session of its own detaches the waiter from our controlling terminal.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    // The pointers borrow from program and args, which outlive the spawn call; the list must end
    // with a null.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &files, &attr, argv.data(), environ) == 0) {
        // Not our child for long: it is reaped by whoever adopts it once we end.
    }
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
}

}  // namespace

NotifyStatus SendNotificationOnBus(const NotificationRequest& request, const std::string& waiter) {
    GDBusConnection* bus = Connect();
    if (!bus) return NotifyStatus::NoBus;
    GError* error = nullptr;
    const gint64 start = g_get_monotonic_time();
    // Capped at 800 ms so that the second call keeps at least 200 ms of the shared bound.
    GVariant* caps = g_dbus_connection_call_sync(bus, kName, kPath, kName, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
                                                 G_DBUS_CALL_FLAGS_NONE, kBoundMs - 200, nullptr, &error);
    if (!caps) {
        g_object_unref(bus);
        return FromError(error);
    }
    bool actions = false, markup = false;
    GVariantIter* it = nullptr;
    const gchar* cap = nullptr;
    g_variant_get(caps, "(as)", &it);
    // The strings are borrowed from caps, so caps is released only after the loop.
    while (g_variant_iter_next(it, "&s", &cap)) {
        actions = actions || g_strcmp0(cap, "actions") == 0;
        markup = markup || g_strcmp0(cap, "body-markup") == 0;
    }
    g_variant_iter_free(it);
    g_variant_unref(caps);

    GVariantBuilder acts, hints;
    g_variant_builder_init(&acts, G_VARIANT_TYPE("as"));
    if (actions && !request.folder.empty()) {
        // Actions go as pairs of key and label. The waiter compares against this same key, so the
        // two must change together.
        g_variant_builder_add(&acts, "s", "default");
        g_variant_builder_add(&acts, "s", "Open the folder");
    }
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    // The picture is sent only if its byte count fits its size exactly: 2 by 2 needs 12 bytes.
    // Widening to size_t first keeps the product from wrapping at 32 bits. On a mismatch the
    // notification goes out without a picture.
    if (request.width && request.height && request.rgb.size() == size_t(request.width) * request.height * 3) {
        GVariant* data = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, request.rgb.data(), request.rgb.size(), 1);
        // Width, height, bytes per row, no alpha, 8 bits per sample, 3 channels, then the pixels.
        g_variant_builder_add(&hints, "{sv}", "image-data",
                              g_variant_new("(iiibii@ay)", int(request.width), int(request.height), int(request.width * 3),
                                            FALSE, 8, 3, data));
    }
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("vantix"));
    // Escaping for a server that shows plain text would put the entities themselves before the
    // user.
    const std::string body = markup ? Escaped(request.body) : request.body;
    // The wait is what the first call left over: after 300 ms, 700 ms remain. Building the message
    // consumes both builders, so neither needs clearing.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, kName, kPath, kName, "Notify",
        g_variant_new("(susssasa{sv}i)", "Vantix", 0u, "vantix", request.summary.c_str(), body.c_str(), &acts, &hints, -1),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
        std::max(200, kBoundMs - int((g_get_monotonic_time() - start) / 1000)), nullptr, &error);
    g_object_unref(bus);
    if (!reply) return FromError(error);
    guint32 id = 0;
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
    // Has to follow the reply, which brings the id the waiter listens for. A failed start is not
    // reported, as the notification is already out.
    if (actions && !request.folder.empty() && !waiter.empty()) StartWaiter(waiter, WaiterArguments(id, request.folder));
    return NotifyStatus::Sent;
}

// Returns 0 when nothing was to be opened, 1 when the bus or the launch fails, otherwise the exit
// status of xdg-open.
int WaitForNotificationActionOnBus(uint32_t id, const std::string& folder) {
    GDBusConnection* bus = Connect();
    if (!bus) return 1;
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // Lives on this stack frame, which is enough because the callbacks run inside the loop below.
    struct State {
        uint32_t id;
        GMainLoop* loop;
        bool open = false;
    } state{id, loop};
    auto onSignal = [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal, GVariant* params,
                       gpointer data) {
        auto* s = static_cast<State*>(data);
        guint32 which = 0;
        if (g_strcmp0(signal, "ActionInvoked") == 0) {
            const gchar* key = nullptr;
            g_variant_get(params, "(u&s)", &which, &key);
            // The signals also report other programs' notifications; a foreign id leaves the loop
            // running.
            if (which != s->id) return;
            s->open = g_strcmp0(key, "default") == 0;
        } else {
            // A close leaves open untouched, so one that follows the action does not cancel it.
            g_variant_get(params, "(uu)", &which, nullptr);
            if (which != s->id) return;
        }
        g_main_loop_quit(s->loop);
    };
    for (const char* signal : {"ActionInvoked", "NotificationClosed"})
        g_dbus_connection_signal_subscribe(bus, kName, kName, signal, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onSignal,
                                           &state, nullptr);
    // After an hour the loop ends with open still false, just as if the notification had been
    // closed.
    g_timeout_add_seconds(3600, [](gpointer l) { g_main_loop_quit(static_cast<GMainLoop*>(l)); return G_SOURCE_REMOVE; }, loop);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    g_object_unref(bus);
    if (!state.open) return 0;
    // The folder goes to xdg-open as an argument of its own: no shell reads it.
    pid_t pid = 0;
    char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(folder.c_str()), nullptr};
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return 1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // An xdg-open ended by a signal has no exit status and counts as 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace vxplat
