// Notifications: the texts, the waiter's arguments, and the calls handed to the notification
// module, which speaks D-Bus through GIO (loaded only where a notification is sent).
#include "platform/notify.h"

#include "platform/desktops.h"

namespace vxplat {

const char* toString(NotifyStatus status) {
    switch (status) {
    case NotifyStatus::Sent: return "sent";
    case NotifyStatus::NoBus: return "no session bus";
    case NotifyStatus::NoServer: return "no notification server runs";
    case NotifyStatus::TimedOut: return "the notification server did not answer within a second";
    case NotifyStatus::Failed: return "the notification server refused the notification";
    }
    return "unknown";
}

std::vector<std::string> WaiterArguments(uint32_t id, const std::string& folder) {
    return {"--notification-action", std::to_string(id), folder};
}

NotifyStatus SendNotification(const NotificationRequest& request, const std::string& waiter) {
    const DesktopsTable* desktops = Desktops(DesktopsModule::Notify);
    return desktops ? desktops->sendNotification(request, waiter) : NotifyStatus::NoBus;
}

int WaitForNotificationAction(uint32_t id, const std::string& folder) {
    const DesktopsTable* desktops = Desktops(DesktopsModule::Notify);
    return desktops ? desktops->waitForNotificationAction(id, folder) : 1;
}

}  // namespace vxplat
