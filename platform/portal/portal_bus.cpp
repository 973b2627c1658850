// The portal's request pattern over a connection of our own. Each request answers through a
// Response signal on a request object whose path we can predict, so the signal is subscribed
// before the call.
#include "portal_bus.h"

#include <unistd.h>

namespace vxplat::portal {

namespace {

// Talks to the desktop portal over a private bus connection with its own main context, so waiting
// for an answer does not run the toolkit's loop. Request subscribes to the answer, makes the call,
// then runs a loop on that context until OnResponse, OnOwnerChanged or OnTimeout quits it; the
// three report through a Wait on Request's stack. Property is a plain blocking read without a
// loop. If the constructor could not connect, its error text is kept and both methods return it.
std::string Take(GError*& error) {
    std::string text = error ? error->message : "unknown error";
    g_clear_error(&error);
    return text;
}

// Shared by one Request and its callbacks. If neither flag is set when the loop ends, the time ran
// out. `results` is an owned reference that Request must pass on or release.
struct Wait {
    GMainLoop* loop = nullptr;
    bool answered = false;
    bool gone = false;
    uint32_t response = 2;
    GVariant* results = nullptr;
};

void OnResponse(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params, gpointer data) {
    auto* w = static_cast<Wait*>(data);
    // Only the first answer counts; unpacking a second would overwrite `results` and lose its
    // reference.
    if (w->answered) return;
    w->answered = true;
    g_variant_get(params, "(u@a{sv})", &w->response, &w->results);
    g_main_loop_quit(w->loop);
}

// The portal's name changing owner: without a new owner the portal has gone, and no answer comes.
void OnOwnerChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params, gpointer data) {
    auto* w = static_cast<Wait*>(data);
    const gchar *name = nullptr, *before = nullptr, *now = nullptr;
    g_variant_get(params, "(&s&s&s)", &name, &before, &now);
    if (now && *now) return;
    w->gone = true;
    g_main_loop_quit(w->loop);
}

// Sets no flag, which is how Request tells a timeout from an answer or a vanished portal.
gboolean OnTimeout(gpointer data) {
    g_main_loop_quit(static_cast<Wait*>(data)->loop);
    return G_SOURCE_REMOVE;
}

}  // namespace

PortalBus::PortalBus() {
    m_context = g_main_context_new();
    // GIO delivers to the context that is the thread's default when a connection or subscription
    // is made. The push must be matched by a pop on the same thread.
    g_main_context_push_thread_default(m_context);
    GError* error = nullptr;
    // A connection of our own: the toolkit's shared one dispatches on the toolkit's loop.
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address) {
        m_bus = g_dbus_connection_new_for_address_sync(
            address, GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        g_free(address);
    }
    if (!m_bus) m_error = Take(error);
    else {
        // With exit-on-close set, GIO would end the process when the bus connection closes.
        g_dbus_connection_set_exit_on_close(m_bus, FALSE);
        std::string unique = g_dbus_connection_get_unique_name(m_bus);
        // The portal builds request paths from the caller's unique name without the colon and with
        // dots replaced: ":1.42" becomes "1_42".
        for (char c : unique.substr(1)) m_sender += c == '.' ? '_' : c;
    }
    g_main_context_pop_thread_default(m_context);
}

PortalBus::~PortalBus() {
    if (m_bus) {
        // Closed explicitly before the reference is dropped, and the context goes last because the
        // connection was made under it.
        g_dbus_connection_close_sync(m_bus, nullptr, nullptr);
        g_object_unref(m_bus);
    }
    g_main_context_unref(m_context);
}

// Returns the portal's response code, 2 when there is no connection or the call fails, kNoAnswer
// on timeout and kPortalGone when the portal loses its owner. `error` is written only in the two
// cases that give 2. The caller leaves `options` open, since the token is added and the builder
// ended here; `build` places the finished dictionary among the method's arguments.
uint32_t PortalBus::Request(const char* iface, const char* method, GVariantBuilder* options, const std::function<GVariant*(GVariant*)>& build,
                            uint32_t timeoutMs, GVariant** results, std::string& error) {
    if (results) *results = nullptr;
    if (!m_bus) {
        error = m_error;
        return 2;
    }
    g_main_context_push_thread_default(m_context);
    // Process id and a counter raised for each request keep the paths apart, so a late Response to
    // an earlier request cannot match this one. Process 4321 with the counter at 1 gives
    // "vantix4321_1".
    const std::string token = "vantix" + std::to_string(::getpid()) + "_" + std::to_string(++m_counter);
    const std::string requestPath = std::string(kPortalPath) + "/request/" + m_sender + "/" + token;
    g_variant_builder_add(options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    GVariant* optionsValue = g_variant_builder_end(options);

    Wait wait;
    wait.loop = g_main_loop_new(m_context, FALSE);
    const guint subscription = g_dbus_connection_signal_subscribe(
        m_bus, kPortal, "org.freedesktop.portal.Request", "Response", requestPath.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NO_MATCH_RULE,
        OnResponse, &wait, nullptr);
    // The match rule is added by hand: NO_MATCH_RULE above keeps GIO from adding one that names the
    // sender by its well-known name, which the portal's signals do not carry.
    const std::string rule = "type='signal',interface='org.freedesktop.portal.Request',member='Response',path='" + requestPath + "'";
    // Made as a blocking call so that the rule is in force at the bus before the portal is asked.
    g_dbus_connection_call_sync(m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "AddMatch",
                                g_variant_new("(s)", rule.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
    const guint owner = g_dbus_connection_signal_subscribe(m_bus, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                                                           "/org/freedesktop/DBus", kPortal, G_DBUS_SIGNAL_FLAGS_NONE, OnOwnerChanged,
                                                           &wait, nullptr);
    GError* gerror = nullptr;
    // The blocking call does not dispatch m_context, so a Response that arrives during it stays
    // queued until the loop below runs.
    GVariant* reply = g_dbus_connection_call_sync(m_bus, kPortal, kPortalPath, iface, method, build(optionsValue), G_VARIANT_TYPE("(o)"),
                                                  G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &gerror);
    uint32_t code = kNoAnswer;
    if (!reply) {
        error = Take(gerror);
        code = 2;
    } else {
        g_variant_unref(reply);
        // The time limit starts after the call has returned, so the call's own kCallTimeoutMs
        // comes on top of it.
        GSource* timer = g_timeout_source_new(timeoutMs);
        g_source_set_callback(timer, OnTimeout, &wait, nullptr);
        g_source_attach(timer, m_context);
        if (!wait.answered && !wait.gone) g_main_loop_run(wait.loop);
        g_source_destroy(timer);
        g_source_unref(timer);
        if (wait.answered) code = wait.response;
        else if (wait.gone) code = kPortalGone;
    }
    // Both subscriptions hold the address of `wait`, so they must go before it leaves scope.
    g_dbus_connection_signal_unsubscribe(m_bus, owner);
    g_dbus_connection_signal_unsubscribe(m_bus, subscription);
    g_main_loop_unref(wait.loop);
    g_main_context_pop_thread_default(m_context);
    // Ownership passes to the caller, who gets null when no answer came; a caller that passed no
    // pointer has the results released here.
    if (results) *results = wait.results;
    else if (wait.results) g_variant_unref(wait.results);
    return code;
}

GVariant* PortalBus::Property(const char* iface, const char* name, std::string& error) {
    if (!m_bus) {
        error = m_error;
        return nullptr;
    }
    GError* gerror = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(m_bus, kPortal, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
                                                  g_variant_new("(ss)", iface, name), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
                                                  kCallTimeoutMs, nullptr, &gerror);
    if (!reply) {
        error = Take(gerror);
        return nullptr;
    }
    GVariant* value = nullptr;
    // Unpacking takes a new reference, so the value outlives the reply and the caller has to
    // release it.
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    return value;
}

}  // namespace vxplat::portal
