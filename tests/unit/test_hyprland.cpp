// Hyprland's back end, its pure parts: the replies to j/clients and j/monitors (in the layout
// Hyprland 0.5x writes them), the order that stands for stacking, and the request socket against a
// socket of the test's own (one that answers and closes, one that never answers, none at all); and
// the back end over a Hyprland of the test's own: which windows a pick can land on.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include <sys/stat.h>

#include "platform/hyprland/clients.h"
#include "platform/hyprland/hyprland_system.h"
#include "platform/hyprland/ipc.h"

using namespace vxplat::hyprland;

namespace {

// One window as Hyprland writes it (fields Vantix does not read included, as they come).
std::string ClientJson(const char* address, int x, int y, int w, int h, int ws, bool floating, int fullscreen, int history,
                       const char* title, int pid = 4242, bool hidden = false) {
    char buf[1024];
    std::snprintf(buf, sizeof buf,
                  R"({"address": "%s", "mapped": true, "hidden": %s, "at": [%d, %d], "size": [%d, %d],
                      "workspace": {"id": %d, "name": "%d"}, "floating": %s, "monitor": 0, "class": "gtk",
                      "title": "%s", "initialClass": "gtk", "initialTitle": "", "pid": %d, "xwayland": false,
                      "pinned": false, "fullscreen": %d, "fullscreenClient": 0, "overFullscreen": false,
                      "grouped": [], "tags": [], "swallowing": "0x0", "focusHistoryID": %d,
                      "inhibitingIdle": false, "xdgTag": "", "xdgDescription": "", "contentType": "none",
                      "stableId": "1a"})",
                  address, hidden ? "true" : "false", x, y, w, h, ws, ws, floating ? "true" : "false", title, pid, fullscreen, history);
    return buf;
}

const char* kMonitors = R"([{"id": 0, "name": "HEADLESS-1", "width": 2560, "height": 1600, "x": 0, "y": 0,
    "activeWorkspace": {"id": 1, "name": "1"}, "s)" R"(pecialWorkspace": {"id": 0, "name": ""},
    "reserved": [0, 30, 0, 0], "scale": 2.00, "transform": 0, "focused": true},
   {"id": 1, "name": "HEADLESS-2", "width": 800, "height": 1280, "x": 1280, "y": 0,
    "activeWorkspace": {"id": 2, "name": "2"}, "s)" R"(pecialWorkspace": {"id": -98, "name": "scratch"},
    "reserved": [0, 0, 0, 0], "scale": 1.00, "transform": 1, "focused": false}])";

}  // namespace

TEST(HyprlandReplies, ClientsAndMonitors) {
    std::vector<Client> clients;
    ASSERT_TRUE(ParseClients("[" + ClientJson("0x55d0c0ffee10", 10, 40, 300, 200, 1, true, 0, 0, "Caf\\u00e9 \\\"one\\\"") + "]", clients));
    ASSERT_EQ(clients.size(), 1u);
    EXPECT_EQ(clients[0].address, 0x55d0c0ffee10u);
    EXPECT_EQ(AddressText(clients[0].address), "0x55d0c0ffee10");
    EXPECT_EQ(clients[0].box, (Box{10, 40, 300, 200}));
    EXPECT_EQ(clients[0].title, "Caf\xc3\xa9 \"one\"");
    EXPECT_EQ(clients[0].pid, 4242u);
    EXPECT_TRUE(clients[0].floating);

    std::vector<Monitor> monitors;
    ASSERT_TRUE(ParseMonitors(kMonitors, monitors));
    ASSERT_EQ(monitors.size(), 2u);
    EXPECT_EQ(monitors[0].logical, (Box{0, 0, 1280, 800}));  // device pixels over the scale
    EXPECT_EQ(monitors[0].WorkArea(), (Box{0, 30, 1280, 770}));
    EXPECT_DOUBLE_EQ(monitors[0].scale, 2);
    EXPECT_EQ(monitors[1].logical, (Box{1280, 0, 1280, 800}));  // turned a quarter
    EXPECT_EQ(monitors[1].scratchWorkspace, -98);

    for (const char* bad : {"", "{}", "no open windows", "[{\"address\": 3"}) EXPECT_FALSE(ParseClients(bad, clients)) << bad;
}

TEST(HyprlandReplies, StackingOrder) {
    std::vector<Monitor> monitors;
    ASSERT_TRUE(ParseMonitors(kMonitors, monitors));
    // Listed as Hyprland keeps them (creation order); the order wanted is in the titles.
    const std::string json = "[" + ClientJson("0x10", 0, 0, 10, 10, 1, false, 0, 1, "3 tiled, focused before") + "," +
                             ClientJson("0x11", 0, 0, 10, 10, 3, false, 0, 0, "6 on a hidden workspace, focused last") + "," +
                             ClientJson("0x12", 0, 0, 10, 10, 1, true, 0, 2, "2 floating") + "," +
                             ClientJson("0x13", 0, 0, 10, 10, 1, false, 2, 4, "1 fullscreen") + "," +
                             ClientJson("0x14", 0, 0, 10, 10, -98, true, 0, 3, "5 the other monitor's scratchpad") + "," +
                             ClientJson("0x15", 0, 0, 10, 10, 1, false, 0, 5, "4 tiled") + "," +
                             ClientJson("0x16", 0, 0, 10, 10, 1, false, 0, 6, "7 a hidden tab", 1, true) + "]";
    std::vector<Client> clients;
    ASSERT_TRUE(ParseClients(json, clients));
    const std::vector<Client> order = StackingOrder(clients, monitors);
    ASSERT_EQ(order.size(), 7u);
    for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i].title[0], char('1' + i)) << order[i].title;
    EXPECT_TRUE(Shown(order[4], monitors));
    EXPECT_FALSE(Shown(order[5], monitors));
    EXPECT_FALSE(Shown(order[6], monitors));
}

namespace {

// A socket of the test's own in a fresh folder; `answer` is called with each request's text.
struct Server {
    std::string dir, path;
    int fd = -1;
    explicit Server() {
        char tmpl[] = "/tmp/vx-hypr-XXXXXX";
        dir = ::mkdtemp(tmpl);
        path = dir + "/.socket.sock";
        fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(fd, 4), 0);
    }
    ~Server() {
        ::close(fd);
        ::unlink(path.c_str());
        ::rmdir(dir.c_str());
    }
};

}  // namespace

TEST(HyprlandIpc, AnswersSilenceAndAbsence) {
    Server s;
    std::string seen;
    std::thread t([&] {
        // First connection: the request read, a reply larger than one read, then closed.
        int c = ::accept(s.fd, nullptr, nullptr);
        char buf[256];
        const ssize_t n = ::read(c, buf, sizeof buf);
        seen.assign(buf, n > 0 ? size_t(n) : 0);
        const std::string reply(200000, 'x');
        for (size_t off = 0; off < reply.size();) {
            const ssize_t w = ::write(c, reply.data() + off, reply.size() - off);
            if (w <= 0) break;
            off += size_t(w);
        }
        ::close(c);
        // Second: never answered until the client has given up.
        c = ::accept(s.fd, nullptr, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        ::close(c);
    });
    Ipc ipc(s.path);
    std::string reply;
    ASSERT_TRUE(ipc.Request("j/clients", reply, 2000));
    EXPECT_EQ(seen, "j/clients");
    EXPECT_EQ(reply.size(), 200000u);
    EXPECT_FALSE(ipc.Request("j/monitors", reply, 100));  // silence: taken as gone
    EXPECT_TRUE(ipc.Gone());
    EXPECT_FALSE(ipc.Request("j/monitors", reply, 100));  // and not asked again
    t.join();

    Ipc nobody(s.dir + "/missing.sock");
    EXPECT_FALSE(nobody.Request("j/version", reply));
    EXPECT_TRUE(nobody.Gone());
}

TEST(HyprlandIpc, SocketPathFromTheEnvironment) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedRun = saved ? saved : "";
    ::setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
    ::setenv("HYPRLAND_INSTANCE_SIGNATURE", "abc_1_2", 1);
    EXPECT_EQ(SocketPath(), "/run/user/1000/hypr/abc_1_2/.socket.sock");
    ::setenv("HYPRLAND_INSTANCE_SIGNATURE", "../x", 1);
    EXPECT_EQ(SocketPath(), "");
    ::unsetenv("HYPRLAND_INSTANCE_SIGNATURE");
    EXPECT_EQ(SocketPath(), "");
    if (saved) ::setenv("XDG_RUNTIME_DIR", savedRun.c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
}

namespace {

// A Hyprland of the test's own: its request socket where the back end looks for it
// ($XDG_RUNTIME_DIR/hypr/SIGNATURE/.socket.sock), answering each connection's one request.
struct FakeHyprland {
    std::string run, sock;
    int fd = -1;
    std::thread serving;
    std::string clients;
    FakeHyprland(std::string clientsJson) : clients(std::move(clientsJson)) {
        char tmpl[] = "/tmp/vx-hypr-run-XXXXXX";
        run = ::mkdtemp(tmpl);
        ::mkdir((run + "/hypr").c_str(), 0700);
        ::mkdir((run + "/hypr/sig").c_str(), 0700);
        sock = run + "/hypr/sig/.socket.sock";
        fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", sock.c_str());
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(fd, 8), 0);
        serving = std::thread([this] {
            for (;;) {
                const int c = ::accept(fd, nullptr, nullptr);
                if (c < 0) return;
                char buf[256];
                const ssize_t n = ::read(c, buf, sizeof buf);
                const std::string request(buf, n > 0 ? size_t(n) : 0);
                std::string reply = "{}";
                if (request == "j/monitors") reply = kMonitors;
                else if (request == "j/clients") reply = clients;
                else if (request.rfind("j/getoption", 0) == 0) reply = R"({"option": "general:border_size", "int": 2})";
                else if (request == "quit") reply.clear();
                if (!reply.empty() && ::write(c, reply.data(), reply.size()) < 0) {}
                ::close(c);
                if (request == "quit") return;
            }
        });
    }
    ~FakeHyprland() {
        // The server's last request ends its loop.
        Ipc(sock).Request("quit", clients, 1000);
        serving.join();
        ::close(fd);
        ::unlink(sock.c_str());
        ::rmdir((run + "/hypr/sig").c_str());
        ::rmdir((run + "/hypr").c_str());
        ::rmdir(run.c_str());
    }
};

}  // namespace

TEST(HyprlandSystem, PointingLeavesOutWindowsNotShownAndNeedsTheCompositor) {
    FakeHyprland hypr("[" + ClientJson("0x10", 100, 100, 300, 200, 1, true, 0, 0, "shown") + "," +
                      ClientJson("0x11", 100, 100, 300, 200, 3, true, 0, 1, "on a hidden workspace") + "]");
    std::vector<std::pair<const char*, std::string>> saved;
    for (const char* name : {"XDG_RUNTIME_DIR", "HYPRLAND_INSTANCE_SIGNATURE", "WAYLAND_DISPLAY"}) {
        const char* v = std::getenv(name);
        saved.push_back({name, v ? v : std::string("\x01")});
    }
    ::setenv("XDG_RUNTIME_DIR", hypr.run.c_str(), 1);
    ::setenv("HYPRLAND_INSTANCE_SIGNATURE", "sig", 1);
    // No Wayland display: the overlay cannot come, which the pick says.
    ::setenv("WAYLAND_DISPLAY", "vantix-no-such-display", 1);
    {
        auto sys = MakeHyprlandSystem();
        ASSERT_TRUE(sys);
        std::vector<vxplat::WindowId> order;
        sys->EnumWindows([&](vxplat::WindowId w) {
            order.push_back(w);
            return true;
        });
        ASSERT_EQ(order, (std::vector<vxplat::WindowId>{0x10, 0x11}));
        // The window on a workspace no monitor shows is no window a click can land on.
        EXPECT_TRUE(sys->OnCurrentDesktop(0x10));
        EXPECT_FALSE(sys->OnCurrentDesktop(0x11));
        EXPECT_EQ(sys->PickerWindow(), 0u);
        vxplat::Picked picked;
        EXPECT_EQ(sys->PickOnScreen({}, picked), vxplat::GrabStatus::NoDisplay);
    }
    for (auto& [name, value] : saved)
        if (value == "\x01") ::unsetenv(name);
        else ::setenv(name, value.c_str(), 1);
}
