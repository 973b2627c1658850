// The ScreenCast portal conversation: CreateSession, SelectSources (one window, persistent),
// Start (the chooser), OpenPipeWireRemote. Each request answers through a Response signal on a
// request object whose path we can predict, so the signal is subscribed before the call.
#include "screencast.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <unistd.h>

#include <string>

namespace vxplat::portal {

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kScreenCast = "org.freedesktop.portal.ScreenCast";
constexpr uint32_t kCursorHidden = 1;
constexpr uint32_t kPersistUntilRevoked = 2;
constexpr int kCallTimeoutMs = 10000;

std::string Take(GError*& error) {
    std::string text = error ? error->message : "unknown error";
    g_clear_error(&error);
    return text;
}

}  // namespace

struct ScreenCastSession::Impl {
    GMainContext* context = nullptr;
    GDBusConnection* bus = nullptr;
    std::string sender;  // the unique name as request paths spell it
    std::string session; // the session's object path, once created
    unsigned counter = 0;
    std::string busError;

    Impl() {
        context = g_main_context_new();
        g_main_context_push_thread_default(context);
        GError* error = nullptr;
        // A connection of our own: the toolkit's shared one dispatches on the toolkit's loop.
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (address) {
            bus = g_dbus_connection_new_for_address_sync(
                address, GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
            g_free(address);
        }
        if (!bus) busError = Take(error);
        else {
            g_dbus_connection_set_exit_on_close(bus, FALSE);
            std::string unique = g_dbus_connection_get_unique_name(bus);
            for (char c : unique.substr(1)) sender += c == '.' ? '_' : c;
        }
        g_main_context_pop_thread_default(context);
    }

    ~Impl() {
        if (bus) {
            if (!session.empty())
                g_dbus_connection_call_sync(bus, kPortal, session.c_str(), "org.freedesktop.portal.Session", "Close", nullptr, nullptr,
                                            G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
        g_main_context_unref(context);
    }

    struct Wait {
        GMainLoop* loop = nullptr;
        bool answered = false;
        uint32_t response = 2;
        GVariant* results = nullptr;
    };

    static void OnResponse(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params, gpointer data) {
        auto* w = static_cast<Wait*>(data);
        if (w->answered) return;
        w->answered = true;
        g_variant_get(params, "(u@a{sv})", &w->response, &w->results);
        g_main_loop_quit(w->loop);
    }

    static gboolean OnTimeout(gpointer data) {
        g_main_loop_quit(static_cast<Wait*>(data)->loop);
        return G_SOURCE_REMOVE;
    }

    // Calls `method` with `args` (whose last member is the options vardict, built by the caller
    // without handle_token: it is added here) and waits for its Response. Returns the response
    // code (0 ok, 1 cancelled, 2 other; 3 when no answer came) and the results.
    uint32_t Request(const char* method, GVariantBuilder* options, GVariant* (*build)(const Impl&, GVariant*), uint32_t timeoutMs,
                     GVariant** results, std::string& error) {
        g_main_context_push_thread_default(context);
        const std::string token = "vantix" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
        const std::string requestPath = std::string(kPath) + "/request/" + sender + "/" + token;
        g_variant_builder_add(options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        GVariant* optionsValue = g_variant_builder_end(options);

        Wait wait;
        wait.loop = g_main_loop_new(context, FALSE);
        const guint subscription = g_dbus_connection_signal_subscribe(
            bus, kPortal, "org.freedesktop.portal.Request", "Response", requestPath.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NO_MATCH_RULE,
            OnResponse, &wait, nullptr);
        // The match rule is added by hand: NO_MATCH_RULE above keeps GIO from adding one that
        // names the sender by its well-known name, which the portal's signals do not carry.
        const std::string rule = "type='signal',interface='org.freedesktop.portal.Request',member='Response',path='" + requestPath + "'";
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "AddMatch",
                                    g_variant_new("(s)", rule.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
        GError* gerror = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(bus, kPortal, kPath, kScreenCast, method, build(*this, optionsValue),
                                                      G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &gerror);
        uint32_t code = 3;
        if (!reply) {
            error = Take(gerror);
            code = 2;
        } else {
            g_variant_unref(reply);
            GSource* timer = g_timeout_source_new(timeoutMs);
            g_source_set_callback(timer, OnTimeout, &wait, nullptr);
            g_source_attach(timer, context);
            if (!wait.answered) g_main_loop_run(wait.loop);
            g_source_destroy(timer);
            g_source_unref(timer);
            if (wait.answered) code = wait.response;
        }
        g_dbus_connection_signal_unsubscribe(bus, subscription);
        g_main_loop_unref(wait.loop);
        g_main_context_pop_thread_default(context);
        if (results) *results = wait.results;
        else if (wait.results) g_variant_unref(wait.results);
        return code;
    }

    GVariant* Property(const char* name, std::string& error) {
        GError* gerror = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(bus, kPortal, kPath, "org.freedesktop.DBus.Properties", "Get",
                                                      g_variant_new("(ss)", kScreenCast, name), G_VARIANT_TYPE("(v)"),
                                                      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &gerror);
        if (!reply) {
            error = Take(gerror);
            return nullptr;
        }
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        g_variant_unref(reply);
        return value;
    }
};

ScreenCastSession::ScreenCastSession() : m_impl(new Impl) {}
ScreenCastSession::~ScreenCastSession() { delete m_impl; }

CastStatus ScreenCastSession::Probe(uint32_t type) {
    if (!m_impl->bus) return CastStatus::NoBus;
    std::string error;
    GVariant* types = m_impl->Property("AvailableSourceTypes", error);
    if (!types) return CastStatus::NoPortal;
    const uint32_t available = g_variant_is_of_type(types, G_VARIANT_TYPE_UINT32) ? g_variant_get_uint32(types) : 0;
    g_variant_unref(types);
    return available & type ? CastStatus::Ok : CastStatus::NoWindowSource;
}

CastResult ScreenCastSession::Pick(uint32_t type, bool multiple, const std::string& restoreToken, uint32_t chooserTimeoutMs) {
    CastResult out;
    Impl& s = *m_impl;
    if (!s.bus) {
        out.status = CastStatus::NoBus;
        out.detail = s.busError;
        return out;
    }
    GVariant* types = s.Property("AvailableSourceTypes", out.detail);
    if (!types) {
        out.status = CastStatus::NoPortal;
        return out;
    }
    const uint32_t available = g_variant_is_of_type(types, G_VARIANT_TYPE_UINT32) ? g_variant_get_uint32(types) : 0;
    g_variant_unref(types);
    if (!(available & type)) {
        out.status = CastStatus::NoWindowSource;
        return out;
    }
    uint32_t version = 0, cursorModes = 0;
    if (GVariant* v = s.Property("version", out.detail)) {
        if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) version = g_variant_get_uint32(v);
        g_variant_unref(v);
    }
    if (GVariant* v = s.Property("AvailableCursorModes", out.detail)) {
        if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) cursorModes = g_variant_get_uint32(v);
        g_variant_unref(v);
    }
    out.detail.clear();

    auto fail = [&](uint32_t code, CastStatus other) {
        out.status = code == 1 ? CastStatus::Cancelled : code == 3 ? CastStatus::NoAnswer : other;
        return out;
    };

    // CreateSession
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string("vantix"));
    GVariant* results = nullptr;
    uint32_t code = s.Request("CreateSession", &options, [](const Impl&, GVariant* o) { return g_variant_new("(@a{sv})", o); },
                              kCallTimeoutMs, &results, out.detail);
    if (code == 0 && results) {
        const gchar* handle = nullptr;
        if (g_variant_lookup(results, "session_handle", "&s", &handle) && handle) s.session = handle;
    }
    if (results) g_variant_unref(results);
    if (code != 0 || s.session.empty()) return fail(code, CastStatus::Refused);

    // SelectSources: one window (or monitors), the cursor left out, kept until revoked (version 4 on).
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "types", g_variant_new_uint32(type));
    g_variant_builder_add(&options, "{sv}", "multiple", g_variant_new_boolean(multiple));
    if (cursorModes & kCursorHidden) g_variant_builder_add(&options, "{sv}", "cursor_mode", g_variant_new_uint32(kCursorHidden));
    if (version >= 4) {
        g_variant_builder_add(&options, "{sv}", "persist_mode", g_variant_new_uint32(kPersistUntilRevoked));
        if (!restoreToken.empty())
            g_variant_builder_add(&options, "{sv}", "restore_token", g_variant_new_string(restoreToken.c_str()));
    }
    code = s.Request("SelectSources", &options,
                     [](const Impl& i, GVariant* o) { return g_variant_new("(o@a{sv})", i.session.c_str(), o); }, kCallTimeoutMs,
                     nullptr, out.detail);
    if (code != 0) return fail(code, CastStatus::Refused);

    // Start: the chooser, unless the portal restores the earlier choice.
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    code = s.Request("Start", &options,
                     [](const Impl& i, GVariant* o) { return g_variant_new("(os@a{sv})", i.session.c_str(), "", o); },
                     chooserTimeoutMs, &results, out.detail);
    if (code != 0 || !results) {
        if (results) g_variant_unref(results);
        return fail(code, CastStatus::Refused);
    }
    const gchar* token = nullptr;
    if (g_variant_lookup(results, "restore_token", "&s", &token) && token) out.restoreToken = token;
    GVariant* streams = g_variant_lookup_value(results, "streams", G_VARIANT_TYPE("a(ua{sv})"));
    bool found = false;
    for (size_t i = 0, n = streams ? g_variant_n_children(streams) : 0; i < n; ++i) {
        GVariant* props = nullptr;
        CastStream cs;
        g_variant_get_child(streams, i, "(u@a{sv})", &cs.node, &props);
        cs.hasSize = g_variant_lookup(props, "size", "(ii)", &cs.width, &cs.height);
        cs.hasPosition = g_variant_lookup(props, "position", "(ii)", &cs.x, &cs.y);
        g_variant_unref(props);
        if (!found) {
            out.node = cs.node;
            out.width = cs.width;
            out.height = cs.height;
        }
        out.streams.push_back(cs);
        found = true;
    }
    if (streams) g_variant_unref(streams);
    g_variant_unref(results);
    if (!found) {
        out.status = CastStatus::Refused;
        out.detail = "the portal started no stream";
        return out;
    }

    // The PipeWire remote that shows this session's stream only.
    GError* gerror = nullptr;
    GUnixFDList* fds = nullptr;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        s.bus, kPortal, kPath, kScreenCast, "OpenPipeWireRemote", g_variant_new("(oa{sv})", s.session.c_str(), &options),
        G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &fds, nullptr, &gerror);
    if (!reply) {
        out.status = CastStatus::Refused;
        out.detail = Take(gerror);
        if (fds) g_object_unref(fds);
        return out;
    }
    gint32 index = -1;
    g_variant_get(reply, "(h)", &index);
    g_variant_unref(reply);
    out.pipewireFd = fds ? g_unix_fd_list_get(fds, index, &gerror) : -1;
    if (fds) g_object_unref(fds);
    if (out.pipewireFd < 0) {
        out.status = CastStatus::Refused;
        out.detail = gerror ? Take(gerror) : "no PipeWire remote";
        return out;
    }
    out.status = CastStatus::Ok;
    return out;
}

const char* toString(CastStatus status) {
    switch (status) {
    case CastStatus::Ok: return "ok";
    case CastStatus::Cancelled: return "the window was not shared";
    case CastStatus::NoBus: return "there is no session bus to reach the desktop portal";
    case CastStatus::NoPortal: return "no desktop portal with screen casting answers (xdg-desktop-portal and the desktop's back end)";
    case CastStatus::NoWindowSource: return "this desktop's portal shares whole screens only, not single windows";
    case CastStatus::Refused: return "the desktop portal refused to share a window";
    case CastStatus::NoAnswer: return "the desktop portal did not answer in time";
    }
    return "unknown";
}

}  // namespace vxplat::portal
