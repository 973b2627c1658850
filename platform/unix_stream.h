// A Unix stream socket to a compositor's IPC, every send and receive bounded by a deadline on the
// NowMs() clock of poll_wait.h, so that a compositor that stops answering never holds us up.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace vxplat {

class UnixStream {
public:
    UnixStream() = default;
    ~UnixStream() { Close(); }
    UnixStream(const UnixStream&) = delete;
    UnixStream& operator=(const UnixStream&) = delete;

    // Connects to `path` (non-blocking); false when nothing listens there, errno saying why
    // (EAGAIN: a listener whose backlog is full).
    bool Connect(const std::string& path);
    bool Open() const { return m_fd >= 0; }
    void Close();

    // All of `data` sent, or exactly `size` bytes received, by `deadline`; false on a timeout, an
    // error or the peer's end.
    bool SendAll(const void* data, size_t size, double deadline);
    bool ReceiveAll(void* data, size_t size, double deadline);
    // What arrives next, up to `size` bytes: the count, 0 at the peer's end, -1 on a timeout or error.
    ssize_t ReceiveSome(void* data, size_t size, double deadline);

private:
    bool Wait(short events, double deadline) const;
    int m_fd = -1;
};

}  // namespace vxplat
