// The desktop portal on the session bus (GIO): a connection of our own and the portal's request
// pattern, in which a call answers at once with a request object and later, through that object's
// Response signal, with its outcome.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <string>

namespace vxplat::portal {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

// What a request's wait ended with, beside the portal's own codes (0 done, 1 cancelled by the
// user, 2 other failure).
constexpr uint32_t kNoAnswer = 3;    // no Response within the time given
constexpr uint32_t kPortalGone = 4;  // the portal left the bus while it was awaited

class PortalBus {
public:
    PortalBus();
    ~PortalBus();  // closes the connection
    PortalBus(const PortalBus&) = delete;
    PortalBus& operator=(const PortalBus&) = delete;

    GDBusConnection* Connection() const { return m_bus; }  // null when the bus could not be reached
    const std::string& Error() const { return m_error; }   // why not

    // Calls `iface`.`method` with the arguments `build` makes of the options (to which handle_token
    // is added here) and waits for its Response: the code (0 ok, 1 cancelled, 2 other, kNoAnswer,
    // kPortalGone) and the results. The wait ends early when the portal's name leaves the bus.
    uint32_t Request(const char* iface, const char* method, GVariantBuilder* options, const std::function<GVariant*(GVariant*)>& build,
                     uint32_t timeoutMs, GVariant** results, std::string& error);
    // A property of the portal's interface `iface`; null (and `error`) when it cannot be read.
    GVariant* Property(const char* iface, const char* name, std::string& error);

    static constexpr int kCallTimeoutMs = 10000;

private:
    GMainContext* m_context = nullptr;
    GDBusConnection* m_bus = nullptr;
    std::string m_sender;  // the unique name as request paths spell it
    std::string m_error;
    unsigned m_counter = 0;
};

}  // namespace vxplat::portal
