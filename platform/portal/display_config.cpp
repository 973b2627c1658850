// The logical monitors of GetCurrentState: the first connector of each (mirrored monitors share
// one), its place, and its size from the current mode of that connector, divided by the scale
// where mutter lays out in logical pixels (its layout mode 1), as is where it lays out in device
// pixels (mode 2, where windows' coordinates are device pixels and the scale is 1 for us).
#include "display_config.h"

#include <gio/gio.h>

#include <cmath>
#include <map>
#include <string>

namespace vxplat::portal {

namespace {

// Turns mutter's answer about the display layout into Monitor records. DisplayConfigMonitors
// fetches the reply over the session bus and hands it, null included, to MonitorsFromState, which
// reads it in two passes: first the current mode size of each connector, then the logical
// monitors, which look their size up by connector name. ShellVersion is a separate blocking
// property read. The functions share no state, and failures come back as an empty vector or
// string.
constexpr uint32_t kLayoutLogical = 1;

}  // namespace

// The whole reply is checked against its exact type first, so the typed reads below cannot meet a
// child of another type. g_variant_get_child_value returns a reference of its own, so each one
// taken here needs its unref.
std::vector<Monitor> MonitorsFromState(GVariant* state) {
    std::vector<Monitor> out;
    if (!state || !g_variant_is_of_type(state, G_VARIANT_TYPE("(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})")))
        return out;
    GVariant* monitors = g_variant_get_child_value(state, 1);
    GVariant* logical = g_variant_get_child_value(state, 2);
    GVariant* props = g_variant_get_child_value(state, 3);
    // A failed lookup leaves the variable as it was, so a reply without layout-mode counts as
    // logical layout.
    uint32_t layoutMode = kLayoutLogical;
    g_variant_lookup(props, "layout-mode", "u", &layoutMode);

    // Each connector's current mode.
    std::map<std::string, std::pair<int, int>> modes;
    for (size_t i = 0; i < g_variant_n_children(monitors); ++i) {
        GVariant* m = g_variant_get_child_value(monitors, i);
        GVariant* names = g_variant_get_child_value(m, 0);
        const gchar* connector = nullptr;
        // "&s" borrows the string from `names`, so `connector` is valid only until that is
        // released; the map key is a copy.
        g_variant_get_child(names, 0, "&s", &connector);
        GVariant* modeList = g_variant_get_child_value(m, 1);
        for (size_t j = 0; j < g_variant_n_children(modeList); ++j) {
            GVariant* mode = g_variant_get_child_value(modeList, j);
            int32_t w = 0, h = 0;
            g_variant_get_child(mode, 1, "i", &w);
            g_variant_get_child(mode, 2, "i", &h);
            GVariant* modeProps = g_variant_get_child_value(mode, 6);
            gboolean current = FALSE;
            g_variant_lookup(modeProps, "is-current", "b", &current);
            // A connector with no current mode gets no entry, and a logical monitor naming it is
            // skipped below.
            if (current && connector) modes[connector] = {w, h};
            g_variant_unref(modeProps);
            g_variant_unref(mode);
        }
        g_variant_unref(modeList);
        g_variant_unref(names);
        g_variant_unref(m);
    }

    for (size_t i = 0; i < g_variant_n_children(logical); ++i) {
        GVariant* l = g_variant_get_child_value(logical, i);
        int32_t x = 0, y = 0;
        double scale = 1;
        uint32_t transform = 0;
        g_variant_get_child(l, 0, "i", &x);
        g_variant_get_child(l, 1, "i", &y);
        g_variant_get_child(l, 2, "d", &scale);
        g_variant_get_child(l, 3, "u", &transform);
        GVariant* monitorNames = g_variant_get_child_value(l, 5);
        std::string connector;
        if (g_variant_n_children(monitorNames) > 0) {
            const gchar* c = nullptr;
            g_variant_get_child(monitorNames, 0, "(&s&s&s&s)", &c, nullptr, nullptr, nullptr);
            // Copied before monitorNames is released, since `c` points into it.
            if (c) connector = c;
        }
        g_variant_unref(monitorNames);
        g_variant_unref(l);
        auto mode = modes.find(connector);
        // Written as !(scale > 0) so that NaN is refused along with zero and negatives before the
        // division.
        if (mode == modes.end() || !(scale > 0)) continue;
        int w = mode->second.first, h = mode->second.second;
        if (transform % 2 == 1) std::swap(w, h);  // turned by 90 or 270 degrees
        Monitor mon;
        mon.name = connector;
        // In logical layout, 3840x2160 at scale 1.5 becomes 2560x1440, so at x = 1920, y = 0 the
        // area is {1920, 0, 4480, 1440}. In the other layout the mode's size stands and mon.scale
        // keeps its default.
        if (layoutMode == kLayoutLogical) {
            w = int(std::lround(w / scale));
            h = int(std::lround(h / scale));
            mon.scale = scale;
        }
        mon.area = {x, y, x + w, y + h};
        out.push_back(std::move(mon));
    }
    g_variant_unref(props);
    g_variant_unref(logical);
    g_variant_unref(monitors);
    return out;
}

std::vector<Monitor> DisplayConfigMonitors(int timeoutMs) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return {};
    // NO_AUTO_START keeps the question from launching a service. The reply type is not demanded
    // here because MonitorsFromState checks it.
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                                                  "org.gnome.Mutter.DisplayConfig", "GetCurrentState", nullptr, nullptr,
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, timeoutMs, nullptr, nullptr);
    std::vector<Monitor> out = MonitorsFromState(reply);
    if (reply) g_variant_unref(reply);
    g_object_unref(bus);
    return out;
}

std::string ShellVersion(int timeoutMs) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return {};
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Properties", "Get",
                                                  g_variant_new("(ss)", "org.gnome.Shell", "ShellVersion"), G_VARIANT_TYPE("(v)"),
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, timeoutMs, nullptr, nullptr);
    std::string version;
    if (reply) {
        GVariant* value = nullptr;
        // The unpacked value holds its own reference, apart from the reply's.
        g_variant_get(reply, "(v)", &value);
        if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) version = g_variant_get_string(value, nullptr);
        if (value) g_variant_unref(value);
        g_variant_unref(reply);
    }
    g_object_unref(bus);
    return version;
}

}  // namespace vxplat::portal
