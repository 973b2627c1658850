// wayfire's IPC socket (plugin `ipc`): each message a 4-byte little-endian length and a JSON object,
// the request {"method": ..., "data": {...}} and the reply one object (or array) on the same
// connection, which serves any number of requests in turn.
#pragma once

#include <cstdint>
#include <string>

#include "platform/sway/json.h"
#include "platform/unix_stream.h"

namespace vxplat::wayfire {

using sway::Json;

// The socket named by $WAYFIRE_SOCKET (wayfire sets it for its children when `ipc` is loaded), else
// where wayfire makes it: $XDG_RUNTIME_DIR/wayfire-$WAYLAND_DISPLAY-.socket. Empty when neither is.
std::string SocketPath();

class Ipc {
public:
    bool Connect(const std::string& path) { return m_socket.Connect(path); }
    bool Connected() const { return m_socket.Open(); }
    // Calls `method` with `data` (a JSON object's text) and parses the reply within `timeoutMs`.
    // On any failure (wayfire has gone, a reply that is not JSON, the time is up) the connection is
    // closed and false returned: every later call fails at once. A reply that is an error of
    // wayfire's ({"error": ...}) is a reply: the caller reads it.
    bool Call(const std::string& method, const std::string& data, Json& reply, int timeoutMs = 2000);

private:
    bool Fail();
    UnixStream m_socket;
};

}  // namespace vxplat::wayfire
