// sway's IPC (the i3 protocol: "i3-ipc", payload length, message type, JSON) over its Unix socket.
#pragma once

#include <cstdint>
#include <string>

#include "platform/unix_stream.h"

namespace vxplat::sway {

enum class IpcType : uint32_t { RunCommand = 0, GetWorkspaces = 1, GetOutputs = 3, GetTree = 4, GetVersion = 7 };

class Ipc {
public:
    // Connects to `path` (usually $SWAYSOCK); false when nothing answers there.
    bool Connect(const std::string& path) { return m_socket.Connect(path); }
    bool Connected() const { return m_socket.Open(); }
    // Sends one message and reads its reply within `timeoutMs`. On any failure (the compositor has
    // gone, a reply that does not fit the protocol, the time is up) the connection is closed and
    // false returned: every later call fails at once instead of waiting again.
    bool Request(IpcType type, const std::string& payload, std::string& reply, int timeoutMs = 2000);

private:
    bool Fail();
    UnixStream m_socket;
};

}  // namespace vxplat::sway
