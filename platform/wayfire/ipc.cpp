// wayfire's IPC socket: blocking calls with a deadline on every read and write.
#include "ipc.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace vxplat::wayfire {

namespace {

// The view list of a desktop with hundreds of windows is far below this; more is not wayfire's.
constexpr uint32_t kMaxReply = 64u << 20;

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool WaitFd(int fd, short events, int64_t deadline) {
    for (;;) {
        const int64_t left = deadline - NowMs();
        if (left <= 0) return false;
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, int(left));
        if (n > 0) return (p.revents & (events | POLLHUP | POLLERR)) != 0;
        if (n < 0 && errno != EINTR) return false;
    }
}

}  // namespace

std::string SocketPath() {
    if (const char* s = std::getenv("WAYFIRE_SOCKET"); s && *s) return s;
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    const char* display = std::getenv("WAYLAND_DISPLAY");
    if (!run || !*run || !display || !*display || std::strchr(display, '/')) return {};
    return std::string(run) + "/wayfire-" + display + "-.socket";
}

Ipc::~Ipc() { Fail(); }

bool Ipc::Fail() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    return false;
}

bool Ipc::Connect(const std::string& path) {
    Fail();
    sockaddr_un addr{};
    if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) return false;
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return Fail();
    return true;
}

bool Ipc::WriteAll(const void* data, size_t size, int64_t deadline) {
    const char* p = static_cast<const char*>(data);
    while (size) {
        if (!WaitFd(m_fd, POLLOUT, deadline)) return false;
        const ssize_t n = ::send(m_fd, p, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool Ipc::ReadAll(void* data, size_t size, int64_t deadline) {
    char* p = static_cast<char*>(data);
    while (size) {
        if (!WaitFd(m_fd, POLLIN, deadline)) return false;
        const ssize_t n = ::recv(m_fd, p, size, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;  // wayfire has gone
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool Ipc::Call(const std::string& method, const std::string& data, Json& reply, int timeoutMs) {
    if (m_fd < 0) return false;
    const int64_t deadline = NowMs() + timeoutMs;
    // Method names are ours and plain (no character to escape); `data` is JSON we wrote.
    const std::string body = "{\"method\":\"" + method + "\",\"data\":" + (data.empty() ? "{}" : data) + "}";
    const uint32_t length = uint32_t(body.size());
    unsigned char header[4] = {uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), uint8_t(length >> 24)};
    if (!WriteAll(header, 4, deadline) || !WriteAll(body.data(), body.size(), deadline)) return Fail();
    // No events are watched on this connection, so the next message is the reply.
    unsigned char in[4];
    if (!ReadAll(in, 4, deadline)) return Fail();
    const uint32_t replyLength = uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
    if (replyLength > kMaxReply) return Fail();
    std::string text(replyLength, '\0');
    if (!ReadAll(text.data(), replyLength, deadline) || !ParseJson(text, reply)) return Fail();
    return true;
}

}  // namespace vxplat::wayfire
