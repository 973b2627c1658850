// sway's IPC socket: blocking requests with a deadline on every read and write.
#include "ipc.h"

#include <cstring>

#include "platform/poll_wait.h"

namespace vxplat::sway {

namespace {

constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
// sway's whole tree with a few hundred windows is well below this; more is not a reply of sway's.
constexpr uint32_t kMaxReply = 64u << 20;

}  // namespace

bool Ipc::Fail() {
    m_socket.Close();
    return false;
}

bool Ipc::Request(IpcType type, const std::string& payload, std::string& reply, int timeoutMs) {
    if (!m_socket.Open()) return false;
    const double deadline = NowMs() + timeoutMs;
    char header[14];
    std::memcpy(header, kMagic, 6);
    const uint32_t length = uint32_t(payload.size()), code = uint32_t(type);
    std::memcpy(header + 6, &length, 4);
    std::memcpy(header + 10, &code, 4);
    if (!m_socket.SendAll(header, sizeof header, deadline) || !m_socket.SendAll(payload.data(), payload.size(), deadline))
        return Fail();
    // Events are not subscribed to, so the next message is the reply.
    char in[14];
    uint32_t replyLength = 0, replyType = 0;
    if (!m_socket.ReceiveAll(in, sizeof in, deadline) || std::memcmp(in, kMagic, 6) != 0) return Fail();
    std::memcpy(&replyLength, in + 6, 4);
    std::memcpy(&replyType, in + 10, 4);
    if (replyType != code || replyLength > kMaxReply) return Fail();
    reply.assign(replyLength, '\0');
    return m_socket.ReceiveAll(reply.data(), replyLength, deadline) || Fail();
}

}  // namespace vxplat::sway
