// sway's IPC (the i3 protocol: "i3-ipc", payload length, message type, JSON) over its Unix socket.
#pragma once

#include <cstdint>
#include <string>

namespace vxplat::sway {

enum class IpcType : uint32_t { RunCommand = 0, GetWorkspaces = 1, GetOutputs = 3, GetTree = 4, GetVersion = 7 };

class Ipc {
public:
    Ipc() = default;
    ~Ipc();
    Ipc(const Ipc&) = delete;
    Ipc& operator=(const Ipc&) = delete;

    // Connects to `path` (usually $SWAYSOCK); false when nothing answers there.
    bool Connect(const std::string& path);
    bool Connected() const { return m_fd >= 0; }
    // Sends one message and reads its reply within `timeoutMs`. On any failure (the compositor has
    // gone, a reply that does not fit the protocol, the time is up) the connection is closed and
    // false returned: every later call fails at once instead of waiting again.
    bool Request(IpcType type, const std::string& payload, std::string& reply, int timeoutMs = 2000);

private:
    bool WriteAll(const void* data, size_t size, int64_t deadline);
    bool ReadAll(void* data, size_t size, int64_t deadline);
    void Close();
    int m_fd = -1;
};

}  // namespace vxplat::sway
