// Hyprland's request socket ($XDG_RUNTIME_DIR/hypr/$HYPRLAND_INSTANCE_SIGNATURE/.socket.sock): one
// connection per request, the request as plain text ("j/clients", "dispatch focuswindow ..."), the
// reply read until Hyprland closes the connection.
#pragma once

#include <string>

namespace vxplat::hyprland {

// The socket of the Hyprland instance named by $HYPRLAND_INSTANCE_SIGNATURE; empty without one.
std::string SocketPath();

class Ipc {
public:
    explicit Ipc(std::string path) : m_path(std::move(path)) {}
    // Sends `request` and reads the whole reply within `timeoutMs`. False when nothing answers at
    // the socket (Hyprland has gone), the time is up (a Hyprland that does not answer in 2 s is taken
    // as gone too: no later call waits again) or the reply is larger than any of Hyprland's; once
    // that has happened, every later call fails at once.
    bool Request(const std::string& request, std::string& reply, int timeoutMs = 2000);
    bool Gone() const { return m_gone; }

private:
    bool Fail() {
        m_gone = true;
        return false;
    }
    std::string m_path;
    bool m_gone = false;
};

}  // namespace vxplat::hyprland
