// Notifications over the session bus (GIO): the notification's module behind SendNotification and
// WaitForNotificationAction.
#pragma once

#include <cstdint>
#include <string>

#include "platform/notify.h"

namespace vxplat {

NotifyStatus SendNotificationOnBus(const NotificationRequest& request, const std::string& waiter);
int WaitForNotificationActionOnBus(uint32_t id, const std::string& folder);

}  // namespace vxplat
