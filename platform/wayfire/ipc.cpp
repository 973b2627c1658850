// wayfire's IPC socket: blocking calls with a deadline on every read and write.
#include "ipc.h"

#include <cstdlib>
#include <cstring>

#include "platform/poll_wait.h"

namespace vxplat::wayfire {

namespace {

// The view list of a desktop with hundreds of windows is far below this; more is not wayfire's.
constexpr uint32_t kMaxReply = 64u << 20;

}  // namespace

std::string SocketPath() {
    if (const char* s = std::getenv("WAYFIRE_SOCKET"); s && *s) return s;
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    const char* display = std::getenv("WAYLAND_DISPLAY");
    if (!run || !*run || !display || !*display || std::strchr(display, '/')) return {};
    return std::string(run) + "/wayfire-" + display + "-.socket";
}

bool Ipc::Fail() {
    m_socket.Close();
    return false;
}

bool Ipc::Call(const std::string& method, const std::string& data, Json& reply, int timeoutMs) {
    if (!m_socket.Open()) return false;
    const double deadline = NowMs() + timeoutMs;
    // Method names are ours and plain (no character to escape); `data` is JSON we wrote.
    const std::string body = "{\"method\":\"" + method + "\",\"data\":" + (data.empty() ? "{}" : data) + "}";
    const uint32_t length = uint32_t(body.size());
    unsigned char header[4] = {uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), uint8_t(length >> 24)};
    if (!m_socket.SendAll(header, 4, deadline) || !m_socket.SendAll(body.data(), body.size(), deadline)) return Fail();
    // No events are watched on this connection, so the next message is the reply.
    unsigned char in[4];
    if (!m_socket.ReceiveAll(in, 4, deadline)) return Fail();
    const uint32_t replyLength = uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
    if (replyLength > kMaxReply) return Fail();
    std::string text(replyLength, '\0');
    if (!m_socket.ReceiveAll(text.data(), replyLength, deadline) || !ParseJson(text, reply)) return Fail();
    return true;
}

}  // namespace vxplat::wayfire
