// The ScreenCast portal conversation: CreateSession, SelectSources (one window, persistent),
// Start (the chooser), OpenPipeWireRemote, each request through PortalBus.
#include "screencast.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <unistd.h>

#include <functional>
#include <string>

#include "platform/portal/portal_bus.h"

namespace vxplat::portal {

namespace {

// Takes a ScreenCastSession from a capability check to an open PipeWire descriptor, blocking at
// each step. Pick checks the bus and the source type, then creates a portal session, sets its
// options, starts it and fetches the descriptor; the later steps all need the session path that
// the first one stores in Impl. A failure ends the sequence with a status and usually a detail
// text. Closing is left to Impl's destructor, so the ScreenCastSession has to stay alive while the
// caller reads frames.
constexpr const char* kScreenCast = "org.freedesktop.portal.ScreenCast";
constexpr uint32_t kCursorHidden = 1;
constexpr uint32_t kPersistUntilRevoked = 2;
constexpr int kCallTimeoutMs = PortalBus::kCallTimeoutMs;

// Empties the error as it reads it: the reference leaves the caller's pointer null, ready for
// another GLib call. A null error gives the fallback text.
std::string Take(GError*& error) {
    std::string text = error ? error->message : "unknown error";
    g_clear_error(&error);
    return text;
}

}  // namespace

struct ScreenCastSession::Impl {
    // Declared first because bus and busError are initialised from it. It is also destroyed after
    // the destructor's body has run, so the connection is still open when Close is sent.
    PortalBus portal;
    GDBusConnection* bus = portal.Connection();
    const std::string& busError = portal.Error();
    std::string session; // the session's object path, once created

    ~Impl() {
        // A session that was never created needs no Close. The result is ignored, and the wait is
        // held to two seconds so that a silent portal cannot stall the destructor for long.
        if (bus && !session.empty())
            g_dbus_connection_call_sync(bus, kPortal, session.c_str(), "org.freedesktop.portal.Session", "Close", nullptr, nullptr,
                                        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    }

    uint32_t Request(const char* method, GVariantBuilder* options, const std::function<GVariant*(GVariant*)>& build, uint32_t timeoutMs,
                     GVariant** results, std::string& error) {
        return portal.Request(kScreenCast, method, options, build, timeoutMs, results, error);
    }
    GVariant* Property(const char* name, std::string& error) { return portal.Property(kScreenCast, name, error); }
};

ScreenCastSession::ScreenCastSession() : m_impl(new Impl) {}
ScreenCastSession::~ScreenCastSession() { delete m_impl; }

// The source types are a bit mask: with 1 available and type 2 asked for, 1 & 2 is 0 and the
// answer is NoWindowSource. That status is returned for any missing type, so CastMonitors turns it
// into NoScreenGrab.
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
    // Both stay 0 when the portal does not tell them, which leaves out the optional settings below
    // instead of failing.
    uint32_t version = 0, cursorModes = 0;
    if (GVariant* v = s.Property("version", out.detail)) {
        if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) version = g_variant_get_uint32(v);
        g_variant_unref(v);
    }
    if (GVariant* v = s.Property("AvailableCursorModes", out.detail)) {
        if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) cursorModes = g_variant_get_uint32(v);
        g_variant_unref(v);
    }
    // The two optional reads may have left an error text that has no bearing on the outcome.
    out.detail.clear();

    // Code 3 is kNoAnswer. The rest, kPortalGone included, become the status passed in, and so
    // does code 0 when a step succeeded without the data it owed.
    auto fail = [&](uint32_t code, CastStatus other) {
        out.status = code == 1 ? CastStatus::Cancelled : code == 3 ? CastStatus::NoAnswer : other;
        return out;
    };

    // CreateSession
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    // A fixed token is enough, since each session has its own bus connection and the portal puts
    // the sender's name in the session path.
    g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string("vantix"));
    GVariant* results = nullptr;
    uint32_t code = s.Request("CreateSession", &options, [](GVariant* o) { return g_variant_new("(@a{sv})", o); },
                              kCallTimeoutMs, &results, out.detail);
    if (code == 0 && results) {
        const gchar* handle = nullptr;
        // The "&s" format lends a string owned by results, so it is copied before the unref. From
        // here on every early return closes the session through Impl.
        if (g_variant_lookup(results, "session_handle", "&s", &handle) && handle) s.session = handle;
    }
    if (results) g_variant_unref(results);
    if (code != 0 || s.session.empty()) return fail(code, CastStatus::Refused);

    // SelectSources: one window (or monitors), the cursor left out, kept until revoked (version 4 on).
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "types", g_variant_new_uint32(type));
    g_variant_builder_add(&options, "{sv}", "multiple", g_variant_new_boolean(multiple));
    if (cursorModes & kCursorHidden) g_variant_builder_add(&options, "{sv}", "cursor_mode", g_variant_new_uint32(kCursorHidden));
    // Below version 4 a restore token passed in goes unused, and Start shows the chooser.
    if (version >= 4) {
        g_variant_builder_add(&options, "{sv}", "persist_mode", g_variant_new_uint32(kPersistUntilRevoked));
        if (!restoreToken.empty())
            g_variant_builder_add(&options, "{sv}", "restore_token", g_variant_new_string(restoreToken.c_str()));
    }
    code = s.Request("SelectSources", &options,
                     [&](GVariant* o) { return g_variant_new("(o@a{sv})", s.session.c_str(), o); }, kCallTimeoutMs,
                     nullptr, out.detail);
    if (code != 0) return fail(code, CastStatus::Refused);

    // Start: the chooser, unless the portal restores the earlier choice.
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    // This wait spans the user's decision, hence the caller's timeout and not the short one for
    // calls.
    code = s.Request("Start", &options,
                     [&](GVariant* o) { return g_variant_new("(os@a{sv})", s.session.c_str(), "", o); },
                     chooserTimeoutMs, &results, out.detail);
    if (code != 0 || !results) {
        if (results) g_variant_unref(results);
        return fail(code, CastStatus::Refused);
    }
    const gchar* token = nullptr;
    // Read before the streams are checked, so a later failure still carries the new token. It
    // stays empty when the portal gives none, and callers that save it then delete the stored one.
    if (g_variant_lookup(results, "restore_token", "&s", &token) && token) out.restoreToken = token;
    GVariant* streams = g_variant_lookup_value(results, "streams", G_VARIANT_TYPE("a(ua{sv})"));
    bool found = false;
    for (size_t i = 0, n = streams ? g_variant_n_children(streams) : 0; i < n; ++i) {
        GVariant* props = nullptr;
        CastStream cs;
        g_variant_get_child(streams, i, "(u@a{sv})", &cs.node, &props);
        // The flags tell a missing value from a real one, as 0,0 is a valid position. CastMonitors
        // falls back to the frame's own size where none is given.
        cs.hasSize = g_variant_lookup(props, "size", "(ii)", &cs.width, &cs.height);
        cs.hasPosition = g_variant_lookup(props, "position", "(ii)", &cs.x, &cs.y);
        g_variant_unref(props);
        // The first stream also fills the single-stream fields that ChooseWindow reads; the list
        // keeps the portal's order, by which CastMonitors pairs streams with frames.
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
    // Called directly, as this method returns its descriptor in the reply and sends no Response
    // signal.
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        s.bus, kPortal, kPortalPath, kScreenCast, "OpenPipeWireRemote", g_variant_new("(oa{sv})", s.session.c_str(), &options),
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
    // The reply holds an index into the descriptor list, not a descriptor. The lookup returns a
    // duplicate, which stays open after the list is released.
    out.pipewireFd = fds ? g_unix_fd_list_get(fds, index, &gerror) : -1;
    if (fds) g_object_unref(fds);
    if (out.pipewireFd < 0) {
        out.status = CastStatus::Refused;
        // A reply without a descriptor list sets no error, so it gets its own text.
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
