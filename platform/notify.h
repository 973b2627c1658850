// A desktop notification (org.freedesktop.Notifications on the session bus) with a picture, and
// the wait for its action in a process of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vxplat {

struct NotificationRequest {
    std::string summary, body;  // plain text (escaped where the server reads markup)
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;   // the picture shown: top row first, width * 3 bytes a row (none: empty)
    std::string folder;         // opened (xdg-open) when the user takes the action, where the server has actions
};

enum class NotifyStatus { Sent, NoBus, NoServer, TimedOut, Failed };
const char* toString(NotifyStatus status);

// Sends it, waiting at most about a second for a server that does not answer. Where the server
// offers actions and a folder is given, a background process (`waiter`: this program, run with
// the argument vector WaiterArguments gives) waits for the user's click and opens the folder.
NotifyStatus SendNotification(const NotificationRequest& request, const std::string& waiter);

// The arguments (after the program's name) of the waiting process for notification `id`.
std::vector<std::string> WaiterArguments(uint32_t id, const std::string& folder);
// The waiting process's work: until the notification is closed (or an hour passes), opens
// `folder` when its action is taken. Returns the process's status.
int WaitForNotificationAction(uint32_t id, const std::string& folder);

}  // namespace vxplat
