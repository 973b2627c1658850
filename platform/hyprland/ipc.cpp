// Hyprland's request socket: a fresh connection per request, every write and read bounded by one deadline.
#include "ipc.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/poll_wait.h"
#include "platform/unix_stream.h"

namespace vxplat::hyprland {

namespace {

// The client list of a few hundred windows is well below this; more is not a reply of Hyprland's.
constexpr size_t kMaxReply = 64u << 20;

}  // namespace

std::string SocketPath() {
    const char* sig = std::getenv("HYPRLAND_INSTANCE_SIGNATURE");
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    if (!sig || !*sig || !run || !*run || std::strchr(sig, '/')) return {};
    return std::string(run) + "/hypr/" + sig + "/.socket.sock";
}

bool Ipc::Request(const std::string& request, std::string& reply, int timeoutMs) {
    reply.clear();
    if (m_gone) return false;
    const double deadline = NowMs() + timeoutMs;
    UnixStream s;
    if (!s.Connect(m_path)) {
        // A full backlog (EAGAIN) is a busy Hyprland; a refused or missing socket is a gone one.
        if (errno != EAGAIN && errno != EINTR) m_gone = true;
        return false;
    }
    if (!s.SendAll(request.data(), request.size(), deadline)) return Fail();
    char buf[65536];
    for (;;) {
        const ssize_t n = s.ReceiveSome(buf, sizeof buf, deadline);
        if (n < 0) return Fail();
        if (n == 0) break;  // Hyprland closes the connection after its reply
        if (reply.size() + size_t(n) > kMaxReply) return Fail();
        reply.append(buf, size_t(n));
    }
    return true;
}

}  // namespace vxplat::hyprland
