// wayfire's back end, its pure parts: the replies to window-rules/list-outputs and list-views (as
// wayfire 0.10 writes them), the frame and client in the layout, the order that stands for stacking,
// and the IPC socket against a socket of the test's own (one that answers, one that never does).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/wayfire/ipc.h"
#include "platform/wayfire/views.h"

using namespace vxplat::wayfire;

namespace {

// Feeds canned JSON replies through the parsers and drives the IPC client over a real Unix socket,
// so no running compositor is needed. The parsing tests build their view lists with ViewJson and
// read them through Parse, always against the two outputs below. The IPC tests play the compositor
// with Server, ReadMessage and WriteMessage, where each message is a four-byte little-endian
// length followed by the JSON body.
const char* kOutputs = R"([{"id": 1, "name": "HEADLESS-1", "geometry": {"x": 0, "y": 0, "width": 1280, "height": 800},
    "workarea": {"x": 0, "y": 0, "width": 1280, "height": 800}, "wset-index": 1},
   {"id": 5, "name": "HEADLESS-2", "geometry": {"x": 1280, "y": 0, "width": 640, "height": 480},
    "workarea": {"x": 0, "y": 30, "width": 640, "height": 450}, "wset-index": 2}])";

// The pid is a literal 4 with the id after it, so id 3 gives pid 43. The title goes in unescaped
// and must hold no quote or backslash; text past 1023 characters would be cut off and no longer
// parse.
std::string ViewJson(int id, const char* title, int output, int gx, int gy, int gw, int gh, int bx, int by, int bw, int bh,
                     double focus, bool minimized = false, const char* role = "toplevel", int edges = 0) {
    char buf[1024];
    std::snprintf(buf, sizeof buf,
                  R"({"id": %d, "pid": 4%d, "title": "%s", "app-id": "a", "base-geometry": {"x": %d, "y": %d, "width": %d,
                      "height": %d}, "parent": -1, "geometry": {"x": %d, "y": %d, "width": %d, "height": %d},
                      "output-id": %d, "last-focus-timestamp": %.0f, "role": "%s", "mapped": true, "layer": "workspace",
                      "tiled-edges": %d, "fullscreen": false, "minimized": %s, "activated": false, "type": "toplevel"})",
                  id, id, title, bx, by, bw, bh, gx, gy, gw, gh, output, focus, role, edges, minimized ? "true" : "false");
    return buf;
}

// Outputs come first because ParseViews needs them to move a view from its output's coordinates
// into the layout.
bool Parse(const std::string& text, std::vector<Output>& outputs, std::vector<View>& views) {
    Json o, v;
    return vxplat::sway::ParseJson(kOutputs, o) && ParseOutputs(o, outputs) && vxplat::sway::ParseJson(text, v) &&
           ParseViews(v, outputs, views);
}

}  // namespace

TEST(WayfireReplies, FramesAndClientsInTheLayoutAndTheOrderOfFocus) {
    // An X11 client wayfire decorates (client inside the frame), a GTK window with its own title bar
    // and shadow (base-geometry larger), one on the second output, a minimised one, and a panel.
    const std::string list = "[" + ViewJson(3, "X client", 1, 486, 281, 308, 238, 490, 315, 300, 200, 14174353421792) + "," +
                             ViewJson(5, "Native", 1, 480, 282, 320, 237, 454, 259, 372, 289, 14174353421999) + "," +
                             ViewJson(7, "Right", 5, 10, 20, 100, 50, 10, 20, 100, 50, 14174353421000, false, "toplevel", 15) + "," +
                             ViewJson(8, "Gone small", 1, 0, 0, 100, 50, 0, 0, 100, 50, 14174353429999, true) + "," +
                             ViewJson(9, "panel", 1, 0, 0, 1280, 30, 0, 0, 1280, 30, 14174353429999, false, "desktop-environment") +
                             "]";
    std::vector<Output> outputs;
    std::vector<View> views;
    ASSERT_TRUE(Parse(list, outputs, views));
    ASSERT_EQ(outputs.size(), 2u);
    // The reply gives the work area relative to its output: x 0 plus the output's 1280, y 30 plus
    // 0.
    EXPECT_EQ(outputs[1].workArea, (Box{1280, 30, 640, 450}));
    // Five views went in; the panel is dropped, being the only one whose role is not toplevel.
    ASSERT_EQ(views.size(), 4u);
    // View 8 has the newest timestamp and still sorts last; the others go by their final digits,
    // 1999, 1792, 1000.
    EXPECT_EQ(views[0].id, 5);  // focused last
    EXPECT_EQ(views[1].id, 3);
    EXPECT_EQ(views[2].id, 7);
    EXPECT_EQ(views[3].id, 8);  // minimised ones last
    EXPECT_EQ(views[1].frame, (Box{486, 281, 308, 238}));
    EXPECT_EQ(views[1].client, (Box{490, 315, 300, 200}));
    EXPECT_EQ(views[0].client, views[0].frame);  // the shadowed surface is not the client
    EXPECT_EQ(views[2].frame, (Box{1290, 20, 100, 50}));
    EXPECT_EQ(views[2].local, (Box{10, 20, 100, 50}));
    EXPECT_TRUE(views[2].maximized);
    EXPECT_TRUE(views[3].minimized);
    EXPECT_EQ(views[1].pid, 43u);
}

// The error object is valid JSON, so the refusal has to come from the two list parsers and not
// from ParseJson.
TEST(WayfireReplies, AnErrorIsNoList) {
    Json j;
    std::vector<Output> outputs;
    std::vector<View> views;
    ASSERT_TRUE(vxplat::sway::ParseJson(R"({"error": "No such method found!"})", j));
    EXPECT_FALSE(ParseOutputs(j, outputs));
    EXPECT_FALSE(ParseViews(j, outputs, views));
}

namespace {

// Listens as soon as it is constructed, so a client can connect before anything calls accept.
struct Server {
    std::string path;
    int fd = -1;
    explicit Server(const char* name) {
        // The process id keeps test runs going on at the same time apart, and a socket file left
        // at this path would make bind fail.
        path = std::string(::testing::TempDir()) + "/" + name + std::to_string(::getpid());
        ::unlink(path.c_str());
        fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(fd, 1), 0);
    }
    ~Server() {
        ::close(fd);
        ::unlink(path.c_str());
    }
};

// MSG_WAITALL keeps recv waiting for the full count, so a short result means that the peer closed
// or the read failed.
bool ReadMessage(int fd, std::string& body) {
    unsigned char h[4];
    if (::recv(fd, h, 4, MSG_WAITALL) != 4) return false;
    // Each byte is widened to uint32_t before its shift; as a plain int, a high byte shifted by 24
    // could overflow.
    body.assign(uint32_t(h[0]) | uint32_t(h[1]) << 8 | uint32_t(h[2]) << 16 | uint32_t(h[3]) << 24, '\0');
    return ::recv(fd, body.data(), body.size(), MSG_WAITALL) == ssize_t(body.size());
}

void WriteMessage(int fd, const std::string& body) {
    const uint32_t n = uint32_t(body.size());
    // Lowest byte first: a body of 300 bytes is announced as 44, 1, 0, 0.
    const unsigned char h[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    ASSERT_EQ(::send(fd, h, 4, 0), 4);
    ASSERT_EQ(::send(fd, body.data(), body.size(), 0), ssize_t(body.size()));
}

}  // namespace

TEST(WayfireIpc, RequestsInTurnOnOneConnectionAndErrorsAsReplies) {
    Server s("vx-wayfire-ok");
    std::string first, second;
    // Call waits for its reply, so the answering side needs its own thread. It serves two requests
    // on one accepted connection, then closes it.
    std::thread t([&] {
        const int c = ::accept(s.fd, nullptr, nullptr);
        if (ReadMessage(c, first)) WriteMessage(c, R"({"result": "ok"})");
        if (ReadMessage(c, second)) WriteMessage(c, R"({"error": "no such view"})");
        ::close(c);
    });
    Ipc ipc;
    ASSERT_TRUE(ipc.Connect(s.path));
    Json r;
    ASSERT_TRUE(ipc.Call("window-rules/focus-view", R"({"id":3})", r));
    EXPECT_EQ(r["result"].Text(), "ok");
    // An error reply still makes Call return true; the caller has to look for "error" in the
    // result.
    ASSERT_TRUE(ipc.Call("window-rules/view-info", R"({"id":99})", r));
    EXPECT_EQ(r["error"].Text(), "no such view");
    // The join must precede the reads of first and second, which the thread writes, and it
    // guarantees the connection is closed before the last call.
    t.join();
    EXPECT_EQ(first, R"({"method":"window-rules/focus-view","data":{"id":3}})");
    EXPECT_EQ(second, R"({"method":"window-rules/view-info","data":{"id":99}})");
    // wayfire has gone: the call fails, and the connection is given up.
    EXPECT_FALSE(ipc.Call("window-rules/list-views", "", r));
    EXPECT_FALSE(ipc.Connected());
}

// Nobody calls accept here: the kernel completes the connection from the listen queue, so Connect
// succeeds and only the wait for a reply can fail.
TEST(WayfireIpc, SilenceIsGoneAfterTheDeadline) {
    Server s("vx-wayfire-mute");
    Ipc ipc;
    ASSERT_TRUE(ipc.Connect(s.path));
    Json r;
    EXPECT_FALSE(ipc.Call("window-rules/list-views", "", r, 100));
    EXPECT_FALSE(ipc.Connected());
    EXPECT_FALSE(Ipc().Connect(s.path + "-none"));
}
