// Enumerators against a staged window system, the capture's size rule, and the /proc layer on
// this machine.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "capture/enumerators.h"
#include "capture/size_rule.h"
#include "capture/window_list.h"
#include "platform/fake_system.h"
#include "platform/procfs.h"

using vxplat::FakeSystem;

namespace {

std::vector<uint32_t> AllProcesses(FakeSystem& sys) {
    std::vector<uint32_t> out;
    CProcessEnumerator e(sys);
    for (uint32_t p = e.First(); p; p = e.Next()) out.push_back(p);
    return out;
}

std::vector<vxplat::WindowId> WindowsOf(FakeSystem& sys, uint32_t pid, uint32_t capacity = 1024) {
    std::vector<vxplat::WindowId> out;
    CProcessWindowEnumerator e(pid, capacity, sys);
    for (auto w = e.First(); w; w = e.Next()) out.push_back(w);
    return out;
}

}  // namespace

TEST(ProcessEnumerator, SkipsTheFirstIdAndReadsLongListsAgain) {
    FakeSystem sys;
    sys.processes = {7, 8, 9};
    EXPECT_EQ(AllProcesses(sys), (std::vector<uint32_t>{8, 9}));
    sys.processes = {7};
    EXPECT_TRUE(AllProcesses(sys).empty());
    sys.processes = {};
    EXPECT_TRUE(AllProcesses(sys).empty());
    for (size_t n : {1023u, 1024u, 1025u, 5000u}) {
        SCOPED_TRACE(n);
        sys.processes.clear();
        for (uint32_t i = 0; i < n; ++i) sys.processes.push_back(i + 100);
        sys.processListReads = 0;
        std::vector<uint32_t> got = AllProcesses(sys);
        ASSERT_EQ(got.size(), n - 1);
        EXPECT_EQ(got.front(), 101u);
        EXPECT_EQ(got.back(), uint32_t(n + 99));
        EXPECT_EQ(sys.processListReads > 1, n >= 1024);
    }
    sys.failProcessList = true;
    CProcessEnumerator e(sys);
    EXPECT_EQ(e.First(), 0u);
    EXPECT_EQ(e.Next(), 0u);
}

TEST(ModuleEnumerator, GateOnOpenableProcessesWithModules) {
    FakeSystem sys;
    sys.modules[10] = {0x400000, 0x7f0000};
    sys.modules[11] = {};  // opens, but its list reads empty (a kernel thread)
    std::vector<vxplat::ModuleHandle> many;
    for (uint64_t i = 0; i < 1500; ++i) many.push_back(0x1000 * (i + 1));
    sys.modules[12] = many;
    {
        CModuleEnumerator e(10, sys);
        EXPECT_EQ(e.First(), 0x400000u);
    }
    {
        CModuleEnumerator e(11, sys);
        EXPECT_EQ(e.First(), 0u);
    }
    {
        CModuleEnumerator e(99, sys);  // refuses to open: nothing is asked
        sys.moduleListReads = 0;
        EXPECT_EQ(e.First(), 0u);
        EXPECT_EQ(sys.moduleListReads, 0);
    }
    {
        sys.moduleListReads = 0;
        CModuleEnumerator e(12, sys);  // 1024 and more: read again into a larger array
        EXPECT_EQ(e.First(), 0x1000u);
        EXPECT_EQ(sys.moduleListReads, 2);
    }
    EXPECT_EQ(sys.openHandles, 0) << "every handle closed";
}

TEST(ProcessWindowEnumerator, CollectsVisibleWindowsOfItsProcessOnly) {
    FakeSystem sys;
    sys.windows = {{1, 5, true, "a"}, {2, 5, false, "hidden"}, {3, 6, true, "other"}, {4, 5, true, "b"}};
    sys.ownerQueries = 0;
    EXPECT_EQ(WindowsOf(sys, 5), (std::vector<vxplat::WindowId>{1, 4}));
    EXPECT_EQ(sys.ownerQueries, 3) << "the owner is asked only for visible windows";
    EXPECT_TRUE(WindowsOf(sys, 77).empty());
    CProcessWindowEnumerator none(77, 1024, sys);
    EXPECT_EQ(none.First(), 0u);
    EXPECT_EQ(none.Next(), 0u);
    sys.windows.clear();
    EXPECT_TRUE(WindowsOf(sys, 5).empty());
}

TEST(ProcessWindowEnumerator, KeepsTheFirst1024Of1030AndWalksToTheEnd) {
    FakeSystem sys;
    for (uint64_t i = 1; i <= 1030; ++i) sys.windows.push_back({i, 5, true, "w"});
    sys.ownerQueries = 0;
    std::vector<vxplat::WindowId> got = WindowsOf(sys, 5, 1024);
    ASSERT_EQ(got.size(), 1024u);
    EXPECT_EQ(got.front(), 1u);
    EXPECT_EQ(got.back(), 1024u);
    EXPECT_EQ(sys.ownerQueries, 1030) << "the walk visits every window";
}

TEST(CaptureList, WindowsOfProcessesThatPassTheGateInOrder) {
    FakeSystem sys;
    sys.processes = {0, 10, 11, 12};
    sys.modules[10] = {0x400000};
    sys.modules[12] = {0x500000};  // 11 cannot be opened; 12 owns no window
    sys.windows = {{1, 10, true, "a"}, {2, 11, true, "b"}, {3, 10, true, ""}, {4, 10, true, "Program Manager"},
                   {5, 10, true, "own"}, {6, 10, false, "hidden"}, {7, 10, true, "c"}};
    const std::vector<ListedWindow> rows = ListCaptureWindows(sys, 5, 100);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].window, 1u);
    EXPECT_EQ(rows[0].pid, 10u);
    EXPECT_EQ(rows[0].title, "a");
    EXPECT_EQ(rows[1].window, 7u);
    EXPECT_EQ(sys.moduleListReads, 1) << "the gate is read only for processes that own windows";
    EXPECT_EQ(sys.openHandles, 0);
    EXPECT_EQ(ListCaptureWindows(sys, 5, 1).size(), 1u) << "the limit";
}

TEST(CaptureWindowList, LeavesOutEveryWindowOfTheProgramItself) {
    // Process 6 is the program: its main window, its Capture Window dialog (listed once the dialog
    // is on screen) and a message box are all left out; so is an untitled window.
    FakeSystem sys;
    sys.processes = {0, 5, 6, 7};
    sys.modules = {{5, {1}}, {6, {1}}, {7, {1}}};
    sys.windows = {{1, 6, true, "Capture Window"}, {2, 5, true, "Editor"}, {3, 6, true, "Screen Capture by Lumora"},
                   {4, 7, true, ""}, {5, 7, true, "Terminal"}, {6, 6, true, "Confirmation"}};
    std::vector<std::string> titles;
    for (const ListedWindow& w : ListCaptureWindows(sys, 3, 100, 6)) titles.push_back(w.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Editor", "Terminal"}));
    // Without a process of its own (the command-line grabber) only `own` is left out.
    titles.clear();
    for (const ListedWindow& w : ListCaptureWindows(sys, 3, 100)) titles.push_back(w.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Editor", "Capture Window", "Confirmation", "Terminal"}));
}

TEST(CaptureSizeRule, Table) {
    struct Case { int show, W, H; CaptureSize expected; };
    const Case cases[] = {
        {1, 400, 300, {9, 400, 300}},
        {2, 400, 300, {9, 400, 300}},      // minimised: restored at its rectangle
        {3, 400, 300, {3, 1276, 796}},     // maximised: the maximised size less 4
        {1, 1280, 800, {3, 1276, 796}},    // a restored window exactly the maximised size
        {1, 1280, 799, {9, 1280, 799}},
        {1, 2, 50, {9, 2, 50}},            // narrower than the crop: kept as it is later
    };
    for (const Case& c : cases) {
        CaptureSize s = CaptureSizeRule(c.show, c.W, c.H, 1280, 800);
        EXPECT_EQ(s.showCmd, c.expected.showCmd) << c.show << " " << c.W << "x" << c.H;
        EXPECT_EQ(s.w, c.expected.w);
        EXPECT_EQ(s.h, c.expected.h);
    }
}

TEST(ProcFs, ThisProcessAndAChildPassTheGateKernelThreadsDoNot) {
    pid_t child = fork();
    if (child == 0) {
        pause();
        _exit(0);
    }
    ASSERT_GT(child, 0);
    for (pid_t pid : {getpid(), child}) {
        SCOPED_TRACE(pid);
        CModuleEnumerator e{uint32_t(pid)};
        EXPECT_NE(e.First(), 0u);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    // kthreadd (pid 2) is a kernel thread on Linux: it opens but has no module.
    std::ifstream stat("/proc/2/stat");
    std::string line;
    if (std::getline(stat, line) && line.find("(kthreadd)") != std::string::npos) {
        CModuleEnumerator e(2);
        EXPECT_EQ(e.First(), 0u);
    }
    // The process list holds this process, after the idle pseudo-process.
    CProcessEnumerator all;
    bool found = false;
    for (uint32_t p = all.First(); p; p = all.Next()) found |= p == uint32_t(getpid());
    EXPECT_TRUE(found);
}

TEST(ProcFs, ModulesAreFoundPastManyPagesOfAnonymousMappings) {
    // A process whose map starts with pages of anonymous mappings (as under AddressSanitizer,
    // whose shadow comes first): /proc hands out about a page a read, and the files come later.
    pid_t child = fork();
    if (child == 0) {
        for (uintptr_t i = 0; i < 600; ++i)
            mmap(reinterpret_cast<void*>(0x1000000 + i * 0x2000), 0x1000, PROT_READ,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        raise(SIGSTOP);
        _exit(0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
    std::ifstream maps("/proc/" + std::to_string(child) + "/maps");
    std::string text((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
    EXPECT_GT(text.find('/'), 16384u) << "the fixture's anonymous mappings do not lead the map";
    CModuleEnumerator e{uint32_t(child)};
    const vxplat::ModuleHandle first = e.First();
    EXPECT_NE(first, 0u);
    // The first module alone (the window list's gate), read no further than its line.
    EXPECT_EQ(CModuleEnumerator{uint32_t(child)}.FirstOnly(), first);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

TEST(ProcFsAsRoot, AnotherUsersProcessDoesNotPassWhenUnprivileged) {
    // As root, the check runs as "nobody" against this (root) process, through a helper mode of
    // this very test binary.
    if (getuid() != 0) GTEST_SKIP() << "needs root to start the unprivileged check";
    if (system("command -v runuser >/dev/null 2>&1") != 0) GTEST_SKIP() << "no runuser";
    const std::string self = std::string("/proc/") + std::to_string(getpid()) + "/exe";
    char exe[4096];
    ssize_t n = readlink(self.c_str(), exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = 0;
    // The build folder may sit where "nobody" cannot reach it (under /root): run a copy from a
    // folder it can read.
    char dir[] = "/tmp/vantix-probe-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string copy = std::string(dir) + "/unit_tests";
    ASSERT_EQ(system(("cp '" + std::string(exe) + "' '" + copy + "' && chmod 755 '" + dir + "' '" + copy + "'").c_str()), 0);
    const std::string cmd = "runuser -u nobody -- " + copy +
                            " --gtest_filter=ProcFsProbe.* --gtest_also_run_disabled_tests >/dev/null 2>&1";
    const std::string env = "VANTIX_PROBE_PID=" + std::to_string(getpid()) + " ";
    EXPECT_EQ(system((env + cmd).c_str()), 0);
    system(("rm -rf '" + std::string(dir) + "'").c_str());
}

TEST(ProcFsProbe, DISABLED_RootProcessIsClosedToUs) {
    const char* pid = getenv("VANTIX_PROBE_PID");
    ASSERT_NE(pid, nullptr);
    CModuleEnumerator other{uint32_t(atoi(pid))};
    EXPECT_EQ(other.First(), 0u);
    EXPECT_EQ(other.FirstOnly(), 0u);
    CModuleEnumerator own{uint32_t(getpid())};
    EXPECT_NE(own.First(), 0u);
}
