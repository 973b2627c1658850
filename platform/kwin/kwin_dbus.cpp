// GIO's D-Bus client for KWin: a blocking call with a time limit, the pipe's write end passed as a
// file descriptor and the pixels read from its other end on a thread of their own (KWin may write
// before it replies, and a full pipe would stall both sides).
#include "kwin_dbus.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "platform/wayland/shm_pixels.h"

namespace vxplat::kwin {

namespace {

std::string s_scriptFile;  // the move script's file, until the script is unloaded

GDBusConnection* Bus() {
    static GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    return bus;
}

bool s_opening = false;     // OpenBusSoon has been called
bool s_cursor = false;      // KWin paints the pointer into the screenshots
bool s_unanswered = false;  // a request went out without waiting for its answer

// QImage's formats as KWin names them, to the shared-memory layouts the kit reads; the ones with
// alpha keep it (`premultiplied` says how).
uint32_t ShmFormatOf(uint32_t qimageFormat, bool& premultiplied) {
    premultiplied = qimageFormat == 6 || qimageFormat == 18;
    switch (qimageFormat) {
    case 4: return wayland::kXrgb8888;  // RGB32: B, G, R, X in memory
    case 5:                             // ARGB32
    case 6: return wayland::kArgb8888;  // ARGB32_Premultiplied: B, G, R, A in memory
    case 16: return wayland::kXbgr8888;  // RGBX8888: R, G, B, X in memory
    case 17:                             // RGBA8888
    case 18: return wayland::kAbgr8888;  // RGBA8888_Premultiplied: R, G, B, A in memory
    case 13: return wayland::kBgr888;    // RGB888: R, G, B in memory
    case 29: return wayland::kRgb888;    // BGR888: B, G, R in memory
    default: return 0xFFFFFFFFu;
    }
}

// How KWin draws the screen ("gl2", "qpainter", ...; org.kde.kwin.Compositing); empty when it does
// not say.
std::string CompositingType() {
    GVariant* r = g_dbus_connection_call_sync(Bus(), "org.kde.KWin", "/Compositor", "org.freedesktop.DBus.Properties", "Get",
                                              g_variant_new("(ss)", "org.kde.kwin.Compositing", "compositingType"),
                                              G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    if (!r) return {};
    GVariant* v = nullptr;
    g_variant_get(r, "(v)", &v);
    std::string type = g_variant_is_of_type(v, G_VARIANT_TYPE_STRING) ? g_variant_get_string(v, nullptr) : "";
    g_variant_unref(v);
    g_variant_unref(r);
    return type;
}

uint32_t Uint(GVariant* dict, const char* key) {
    uint32_t v = 0;
    g_variant_lookup(dict, key, "u", &v);
    return v;
}

}  // namespace

void OpenBusSoon() {
    if (s_opening) return;
    s_opening = true;
    // GIO makes the one connection of the process; Bus() later takes it, waiting if it is not
    // ready yet. The reference this hands over is dropped where a main loop runs the callback.
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, [](GObject*, GAsyncResult* r, gpointer) {
        if (GDBusConnection* c = g_bus_get_finish(r, nullptr)) g_object_unref(c);
    }, nullptr);
}

void FlushBus() {
    if (s_unanswered)
        if (GDBusConnection* bus = Bus()) g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    s_unanswered = false;
}

bool KWinOnBus() {
    GDBusConnection* bus = Bus();
    if (!bus) return false;
    GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                              "NameHasOwner", g_variant_new("(s)", "org.kde.KWin"), G_VARIANT_TYPE("(b)"),
                                              G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    if (!r) return false;
    gboolean owned = FALSE;
    g_variant_get(r, "(b)", &owned);
    g_variant_unref(r);
    return owned;
}

namespace {

// Calls one of ScreenShot2's methods, `args` made from the options and the pipe's index, and reads
// the raw pixels KWin writes into the pipe.
GrabStatus CaptureRaw(const char* method, const std::function<GVariant*(GVariant* options, int fdIndex)>& args,
                      const std::function<void(GVariantBuilder&)>& moreOptions, RawShot& out, int timeoutMs,
                      std::string* windowId = nullptr) {
    GDBusConnection* bus = Bus();
    if (!bus || g_dbus_connection_is_closed(bus)) return GrabStatus::Disconnected;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return GrabStatus::ReadFailed;

    // The reader: everything until KWin closes its end, or the time is up.
    std::vector<uint8_t>& data = out.data;
    data.clear();
    std::atomic<bool> stop{false};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::thread reader([&] {
        uint8_t buf[65536];
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            pollfd p{fds[0], POLLIN, 0};
            if (stop || left <= 0 || ::poll(&p, 1, int(std::min<long long>(left, 100))) < 0) break;
            if (!p.revents) continue;
            const ssize_t n = ::read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            if (data.size() + size_t(n) > (size_t(1) << 30)) break;
            data.insert(data.end(), buf, buf + n);
        }
    });

    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&options, "{sv}", "native-resolution", g_variant_new_boolean(TRUE));
    g_variant_builder_add(&options, "{sv}", "include-cursor", g_variant_new_boolean(s_cursor));
    if (moreOptions) moreOptions(options);
    GUnixFDList* fdList = g_unix_fd_list_new();
    const int index = g_unix_fd_list_append(fdList, fds[1], nullptr);
    ::close(fds[1]);  // the list holds its own copy, which goes with it
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        bus, "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", method,
        args(g_variant_builder_end(&options), index), G_VARIANT_TYPE("(a{sv})"),
        G_DBUS_CALL_FLAGS_NONE, timeoutMs, fdList, nullptr, nullptr, &error);
    g_object_unref(fdList);  // closes our copy of the write end: the reader sees the end of the data
    if (!reply) stop = true;
    reader.join();
    ::close(fds[0]);

    if (!reply) {
        GrabStatus st = GrabStatus::ReadFailed;
        if (error && g_dbus_error_is_remote_error(error)) {
            gchar* name = g_dbus_error_get_remote_error(error);
            if (name && std::strstr(name, "NoAuthorized")) st = GrabStatus::Refused;
            if (name && (std::strstr(name, "ServiceUnknown") || std::strstr(name, "NoReply"))) st = GrabStatus::Disconnected;
            if (name && std::strstr(name, "InvalidScreen")) st = GrabStatus::ScreenGone;
            if (name && std::strstr(name, "InvalidWindow")) st = GrabStatus::WindowGone;
            // KWin registers the service only where its screenshot effect runs.
            if (name && (std::strstr(name, "UnknownObject") || std::strstr(name, "UnknownInterface") || std::strstr(name, "UnknownMethod")))
                st = CompositingType() == "qpainter" ? GrabStatus::NoScreenshotsNoOpenGL : GrabStatus::NoScreenshots;
            // KWin 6.7 registers the service whatever it draws with, but with QPainter it cancels
            // every capture ("Screenshot got cancelled") instead of handing out pixels.
            if (name && std::strstr(name, "ScreenShot2.Error.Cancelled") && CompositingType() == "qpainter")
                st = GrabStatus::NoScreenshotsNoOpenGL;
            // Else a cancel is the user's, in KWin's own picker.
            else if (name && std::strstr(name, "ScreenShot2.Error.Cancelled") && std::strcmp(method, "CaptureInteractive") == 0)
                st = GrabStatus::Cancelled;
            g_free(name);
        } else if (error && (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED) || g_dbus_connection_is_closed(bus))) {
            st = GrabStatus::Disconnected;
        }
        if (error) g_error_free(error);
        return st;
    }
    GVariant* results = g_variant_get_child_value(reply, 0);
    out.width = Uint(results, "width");
    out.height = Uint(results, "height");
    out.stride = Uint(results, "stride");
    out.format = ShmFormatOf(Uint(results, "format"), out.premultiplied);
    if (windowId) {
        const gchar* id = nullptr;
        windowId->clear();
        if (g_variant_lookup(results, "windowId", "&s", &id) && id) *windowId = id;
    }
    g_variant_unref(results);
    g_variant_unref(reply);
    if (!wayland::KnownShmFormat(out.format)) return GrabStatus::UnknownFormat;
    if (!out.width || !out.height || uint64_t(out.stride) * out.height > data.size()) return GrabStatus::ReadFailed;
    return GrabStatus::Ok;
}

}  // namespace

GrabStatus ToGrab(const RawShot& shot, Grab& out, bool withAlpha) {
    if (withAlpha)
        return wayland::ShmToGrabWithAlpha(shot.format, shot.data.data(), shot.width, shot.height, shot.stride, shot.premultiplied, out);
    const GrabStatus st = wayland::NewWhiteGrab(shot.width, shot.height, out);
    if (st != GrabStatus::Ok) return st;
    wayland::PasteShm(shot.format, shot.data.data(), shot.width, shot.height, shot.stride, false, 0, 0, out);
    return GrabStatus::Ok;
}

std::string Version() {
    GDBusConnection* bus = Bus();
    if (!bus) return {};
    GVariant* r = g_dbus_connection_call_sync(bus, "org.kde.KWin", "/KWin", "org.kde.KWin", "supportInformation", nullptr,
                                              G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (!r) return {};
    const gchar* text = nullptr;
    g_variant_get(r, "(&s)", &text);
    std::string version;
    // A line "KWin version: 5.27.5" near the report's top.
    if (const char* at = text ? std::strstr(text, "KWin version: ") : nullptr) {
        at += std::strlen("KWin version: ");
        while (*at && (std::isdigit(static_cast<unsigned char>(*at)) || *at == '.')) version += *at++;
    }
    g_variant_unref(r);
    return version;
}

GrabStatus CaptureAreaRaw(int x, int y, int w, int h, RawShot& out, int timeoutMs) {
    if (w <= 0 || h <= 0) return GrabStatus::TooLarge;
    return CaptureRaw("CaptureArea", [&](GVariant* o, int fd) { return g_variant_new("(iiuu@a{sv}h)", x, y, uint32_t(w), uint32_t(h), o, fd); },
                      nullptr, out, timeoutMs);
}

GrabStatus CaptureArea(int x, int y, int w, int h, Grab& out, int timeoutMs) {
    RawShot shot;
    const GrabStatus st = CaptureAreaRaw(x, y, w, h, shot, timeoutMs);
    return st == GrabStatus::Ok ? ToGrab(shot, out) : st;
}

GrabStatus CaptureScreenRaw(const std::string& name, RawShot& out, int timeoutMs) {
    return CaptureRaw("CaptureScreen", [&](GVariant* o, int fd) { return g_variant_new("(s@a{sv}h)", name.c_str(), o, fd); }, nullptr,
                      out, timeoutMs);
}

GrabStatus CaptureWindowRaw(const std::string& uuid, bool decoration, bool shadow, RawShot& out, int timeoutMs) {
    return CaptureRaw(
        "CaptureWindow", [&](GVariant* o, int fd) { return g_variant_new("(s@a{sv}h)", uuid.c_str(), o, fd); },
        [&](GVariantBuilder& b) {
            g_variant_builder_add(&b, "{sv}", "include-decoration", g_variant_new_boolean(decoration));
            g_variant_builder_add(&b, "{sv}", "include-shadow", g_variant_new_boolean(shadow));
        },
        out, timeoutMs);
}

GrabStatus CaptureWindow(const std::string& uuid, bool decoration, Grab& out, int timeoutMs) {
    RawShot shot;
    const GrabStatus st = CaptureWindowRaw(uuid, decoration, false, shot, timeoutMs);
    return st == GrabStatus::Ok ? ToGrab(shot, out) : st;
}

void IncludeCursor(bool on) { s_cursor = on; }

bool DrawsForScreenshots() { return Bus() && CompositingType() != "qpainter"; }

GrabStatus CaptureInteractiveWindow(bool decoration, Grab& out, std::string& windowId, int timeoutMs) {
    RawShot shot;
    const GrabStatus st = CaptureRaw(
        "CaptureInteractive", [&](GVariant* o, int fd) { return g_variant_new("(u@a{sv}h)", 0u, o, fd); },  // kind 0: a window
        [&](GVariantBuilder& b) {
            g_variant_builder_add(&b, "{sv}", "include-decoration", g_variant_new_boolean(decoration));
            g_variant_builder_add(&b, "{sv}", "include-shadow", g_variant_new_boolean(FALSE));
        },
        shot, timeoutMs, &windowId);
    return st == GrabStatus::Ok ? ToGrab(shot, out) : st;
}

namespace {

GVariant* CallScripting(const char* method, GVariant* args, const GVariantType* type) {
    return g_dbus_connection_call_sync(Bus(), "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", method, args, type,
                                       G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
}

std::string PluginName() { return "vantix-move-" + std::to_string(::getpid()); }

}  // namespace

bool StartMoveToCorner(const std::string& uuid) {
    if (!Bus()) return false;
    // The uuid goes into the script as text: only its own characters are let through.
    for (char c : uuid)
        if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == '-' || c == '{' || c == '}')) return false;
    if (!s_scriptFile.empty()) EndMoveToCorner();  // a start that failed left its script
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    std::string path = std::string(dir && *dir ? dir : "/tmp") + "/vantix-move-XXXXXX.js";
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    const int fd = ::mkstemps(name.data(), 3);
    if (fd < 0) return false;
    path = name.data();
    const std::string script =
        "(function () {\n"
        // KWin 6 names the list windowList(); 5.27 has clientList() only.
        "  const list = typeof workspace.windowList === 'function' ? workspace.windowList() : workspace.clientList();\n"
        "  for (let i = 0; i < list.length; ++i) {\n"
        "    const w = list[i];\n"
        "    if (String(w.internalId) !== '" + uuid + "') continue;\n"
        "    const a = workspace.clientArea(KWin.PlacementArea, w);\n"
        "    const g = w.frameGeometry;\n"
        "    w.frameGeometry = {x: a.x, y: a.y, width: g.width, height: g.height};\n"
        "  }\n"
        "})();\n";
    const bool written = ::write(fd, script.data(), script.size()) == ssize_t(script.size());
    ::close(fd);
    // KWin reads the file when the script starts, which it does on a thread of its own: the file
    // stays until the script is unloaded.
    s_scriptFile = path;
    if (!written) return false;
    auto load = [&] {
        int32_t id = -1;
        if (GVariant* r = CallScripting("loadScript", g_variant_new("(ss)", path.c_str(), PluginName().c_str()), G_VARIANT_TYPE("(i)"))) {
            g_variant_get(r, "(i)", &id);
            g_variant_unref(r);
        }
        return id;
    };
    int32_t id = load();
    if (id < 0) {
        // The name is taken by a script left from an interrupted run of a process with our id.
        if (GVariant* r = CallScripting("unloadScript", g_variant_new("(s)", PluginName().c_str()), nullptr)) g_variant_unref(r);
        id = load();
    }
    if (id < 0) return false;
    GVariant* st = CallScripting("start", nullptr, nullptr);
    if (!st) return false;
    g_variant_unref(st);
    return true;
}

void EndMoveToCorner() {
    if (!Bus()) return;
    // KWin takes the requests of one connection in order: a later script of ours with this name is
    // loaded after this one has gone.
    g_dbus_connection_call(Bus(), "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "unloadScript",
                           g_variant_new("(s)", PluginName().c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    s_unanswered = true;
    if (!s_scriptFile.empty()) ::unlink(s_scriptFile.c_str());
    s_scriptFile.clear();
}

}  // namespace vxplat::kwin
