// Files are replaced whole or not at all: the careful writer under links, modes, size limits and
// refusals, and Save Image's choice of format, its working-folder move and its failures.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "imagekit/file_io.h"
#include "view/file_ops.h"
#include "view/save_logic.h"
#include "view/save_session.h"
#include "view/save_names.h"
#include "view/working_users.h"

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
CxStatus Replace(const std::string& path, const std::string& text) {
    return cxfile::Replace(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

class Files : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vantix-files-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir = tmpl;
        home = CurrentFolder();
    }
    void TearDown() override {
        ASSERT_EQ(chdir(home.c_str()), 0);
        ASSERT_EQ(std::system(("chmod -R u+w '" + dir + "'; rm -rf '" + dir + "'").c_str()), 0);
    }
    std::string P(const std::string& name) const { return dir + "/" + name; }
    std::string dir, home;
};

// Runs `f` with the file size limit at `bytes` (a full disk for our writes).
template <class F>
void WithFileSizeLimit(rlim_t bytes, F f) {
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit lim = old;
    lim.rlim_cur = bytes;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
    f();
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
}

TEST_F(Files, ReplacingKeepsLinksModesAndOtherNames) {
    // A symbolic link: the target gets the content, the link stays a link.
    WriteText(P("target.png"), "old");
    ASSERT_EQ(symlink("target.png", P("link.png").c_str()), 0);
    EXPECT_EQ(Replace(P("link.png"), "new"), CxStatus::Ok);
    struct stat st {};
    ASSERT_EQ(lstat(P("link.png").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadAll(P("target.png")), "new");
    // A link to a file that does not exist yet creates the target.
    ASSERT_EQ(symlink("later.png", P("dangling.png").c_str()), 0);
    EXPECT_EQ(Replace(P("dangling.png"), "made"), CxStatus::Ok);
    EXPECT_EQ(ReadAll(P("later.png")), "made");
    // A hard link: both names see the new content.
    WriteText(P("a.bmp"), "old content");
    ASSERT_EQ(link(P("a.bmp").c_str(), P("b.bmp").c_str()), 0);
    EXPECT_EQ(Replace(P("a.bmp"), "new"), CxStatus::Ok);
    EXPECT_EQ(ReadAll(P("b.bmp")), "new");
    // The mode stays.
    WriteText(P("private.gif"), "old");
    ASSERT_EQ(chmod(P("private.gif").c_str(), 0640), 0);
    EXPECT_EQ(Replace(P("private.gif"), "new"), CxStatus::Ok);
    ASSERT_EQ(stat(P("private.gif").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // A new file takes the process's mask, which is left as it was.
    const mode_t before = umask(027);
    EXPECT_EQ(Replace(P("new.png"), "made"), CxStatus::Ok);
    ASSERT_EQ(stat(P("new.png").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(umask(before), mode_t(027));
    // No temporary file is left behind anywhere.
    EXPECT_EQ(std::system(("test -z \"$(ls -A '" + dir + "' | grep vantix-save)\"").c_str()), 0);
}

TEST_F(Files, RefusalsAndFullDisksLeaveTheOldFileWhole) {
    const std::string big(200000, 'x');
    struct Row {
        const char* name;
        void (*prepare)(const std::string& path);
        CxStatus expected;
    };
    const Row rows[] = {
        // The process's file size limit stands in for a full disk (a real one is below).
        {"plain file, full disk", [](const std::string&) {}, CxStatus::FileTooLarge},
        {"hard-linked file, full disk", [](const std::string& p) { ASSERT_EQ(link(p.c_str(), (p + ".2").c_str()), 0); }, CxStatus::FileTooLarge},
        {"read-only file", [](const std::string& p) { ASSERT_EQ(chmod(p.c_str(), 0444), 0); }, CxStatus::NotWritable},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = P(std::string(r.name).substr(0, 4) + ".png");
        WriteText(path, "the user's picture");
        r.prepare(path);
        WithFileSizeLimit(65536, [&] { EXPECT_EQ(Replace(path, big), r.expected); });
        EXPECT_EQ(ReadAll(path), "the user's picture");
    }
    // A folder of that name, and a folder that does not exist.
    ASSERT_EQ(mkdir(P("shot.png").c_str(), 0755), 0);
    EXPECT_EQ(Replace(P("shot.png"), "x"), CxStatus::IsAFolder);
    EXPECT_EQ(Replace(P("missing/shot.png"), "x"), CxStatus::NoFolder);
    EXPECT_EQ(std::system(("test -z \"$(ls -A '" + dir + "' | grep vantix-save)\"").c_str()), 0);
}

// Runs `body` in a child process with a fresh tmpfs mounted (with `options`) on `dir`, in a mount
// namespace of its own; the child's exit status is the body's result. -1 when no such mount can be
// made here (no user namespaces, no privilege).
int InPrivateMount(const std::string& dir, const char* options, int (*body)(const std::string& dir)) {
    const pid_t child = fork();
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) _exit(255);
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(255);
        if (mount("vantix-test", dir.c_str(), "tmpfs", 0, options) != 0) _exit(255);
        _exit(body(dir));
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 255) return -1;
    return WEXITSTATUS(status);
}

TEST_F(Files, EachRefusalIsNamedByTheSystemsOwnReason) {
    // What the user reads after a failed save or grab: the cause, as the system gives it.
    WriteText(P("a-file"), "x");
    const struct {
        std::string name;
        CxStatus expected;
        const char* text;
    } rows[] = {
        {P("missing/shot.png"), CxStatus::NoFolder, "the folder does not exist"},
        {P("a-file/shot.png"), CxStatus::NotAFolder, "is a file, not a folder"},
        {P(std::string(300, 'n') + ".png"), CxStatus::NameTooLong, "too long"},
        {"/proc/vantix-shot.png", CxStatus::IoError, "could not be read or written"},  // /proc takes no files
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name.substr(0, 80));
        const CxStatus st = Replace(r.name, "picture");
        EXPECT_EQ(st, r.expected);
        EXPECT_NE(std::string(toString(st)).find(r.text), std::string::npos) << toString(st);
    }
    cxpool::Buffer data;
    size_t size = 0;
    EXPECT_EQ(cxfile::ReadWhole(P("nothing.bmp"), data, size, 1 << 20), CxStatus::NotFound);
    // A read-only file system is not "permission denied"; a full one keeps the old file whole.
    const std::string mnt = P("mnt");
    ASSERT_EQ(mkdir(mnt.c_str(), 0755), 0);
    const int readOnly = InPrivateMount(mnt, "ro", [](const std::string& d) { return int(Replace(d + "/shot.png", "x")); });
    if (readOnly < 0) GTEST_SKIP() << "no private mounts here";
    EXPECT_EQ(CxStatus(readOnly), CxStatus::ReadOnlyFileSystem);
    EXPECT_STREQ(toString(CxStatus::ReadOnlyFileSystem), "read-only file system");
    const int full = InPrivateMount(mnt, "size=64k", [](const std::string& d) {
        WriteText(d + "/shot.png", "the user's picture");
        const CxStatus st = Replace(d + "/shot.png", std::string(200000, 'x'));
        return ReadAll(d + "/shot.png") == "the user's picture" ? int(st) : 254;
    });
    EXPECT_EQ(CxStatus(full), CxStatus::NoSpace);
}

TEST(SaveNames, FormatFromTheEndingInAnyCase) {
    const std::pair<const char*, CxFormat> cases[] = {
        {"a.png", CXIMAGE_FORMAT_PNG}, {"a.PNG", CXIMAGE_FORMAT_PNG}, {"a.Jpg", CXIMAGE_FORMAT_JPG},
        {"a.jpeg", CXIMAGE_FORMAT_JPG}, {"a.JPEG", CXIMAGE_FORMAT_JPG}, {"photo.xjpg", CXIMAGE_FORMAT_JPG},
        {"a.bmp", CXIMAGE_FORMAT_BMP}, {"a.GIF", CXIMAGE_FORMAT_GIF}, {"a.", CXIMAGE_FORMAT_UNKNOWN},
        {"a.tiff", CXIMAGE_FORMAT_UNKNOWN}, {"", CXIMAGE_FORMAT_UNKNOWN}, {"pn", CXIMAGE_FORMAT_UNKNOWN},
    };
    for (const auto& [name, format] : cases) EXPECT_EQ(SaveFormatFor(name), format) << name;
    EXPECT_EQ(SaveFileTitle("/home/u/shot"), "shot.bmp");
    EXPECT_EQ(SaveFileTitle("/home/u/shot.png"), "shot.png");
    // A name without an ending takes that of the type chosen in the dialog; a name with one keeps it.
    const std::tuple<const char*, int, const char*> typed[] = {
        {"/home/u/shot", 0, "shot.bmp"}, {"/home/u/shot", 1, "shot.gif"}, {"/home/u/shot", 2, "shot.jpg"},
        {"/home/u/shot", 3, "shot.png"}, {"/home/u/shot.gif", 3, "shot.gif"}, {"/home/u/a.tiff", 3, "a.tiff"},
        {"/home/u/shot", -1, "shot.bmp"}, {"/home/u/shot", 9, "shot.bmp"}, {"", 3, ""},
    };
    for (const auto& [path, type, title] : typed) EXPECT_EQ(SaveFileTitle(path, type), title) << path << " " << type;
}

TEST_F(Files, SaveMovesTheWorkingFileOnlyWithASuccessfulSave) {
    CxImage picture;
    ASSERT_TRUE(picture.Create(8, 4, 24));
    const std::string from = P("from"), to = P("to");
    ASSERT_EQ(mkdir(from.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(to.c_str(), 0755), 0);
    WriteText(from + "/temp.bmp", "working");

    // Unknown ending: nothing written, back in the previous folder.
    ASSERT_EQ(chdir(to.c_str()), 0);
    SaveResult r = SavePicture(picture, "shot.tiff", from, "temp.bmp");
    EXPECT_EQ(r.outcome, SaveResult::UnknownEnding);
    EXPECT_EQ(CurrentFolder(), from);
    EXPECT_FALSE(access((to + "/shot.tiff").c_str(), F_OK) == 0);

    // A failed write (the name is a folder): nothing changes, back in the previous folder.
    ASSERT_EQ(mkdir((to + "/shot.png").c_str(), 0755), 0);
    ASSERT_EQ(chdir(to.c_str()), 0);
    r = SavePicture(picture, "shot.png", from, "temp.bmp");
    EXPECT_EQ(r.outcome, SaveResult::Failed);
    EXPECT_EQ(r.status, CxStatus::IsAFolder);
    EXPECT_NE(SaveFailureText(r, "shot.png").find("was not changed"), std::string::npos);
    EXPECT_EQ(CurrentFolder(), from);
    EXPECT_EQ(ReadAll(from + "/temp.bmp"), "working");
    EXPECT_FALSE(access((to + "/temp.bmp").c_str(), F_OK) == 0);

    // A palette picture as JPEG is refused before anything is written.
    CxImage palette;
    ASSERT_TRUE(palette.Create(4, 4, 4));
    ASSERT_EQ(chdir(to.c_str()), 0);
    EXPECT_EQ(SavePicture(palette, "p.jpg", from, "temp.bmp").status, CxStatus::Refused);
    EXPECT_FALSE(access((to + "/p.jpg").c_str(), F_OK) == 0);

    // A successful save into another folder: the working file moves there.
    ASSERT_EQ(chdir(to.c_str()), 0);
    r = SavePicture(picture, "shot.GIF", from, "temp.bmp");
    EXPECT_EQ(r.outcome, SaveResult::Saved);
    EXPECT_EQ(CurrentFolder(), to);
    CxImage back;
    EXPECT_TRUE(back.Load(to + "/shot.GIF", CXIMAGE_FORMAT_GIF));
    EXPECT_TRUE(back.Load(to + "/temp.bmp", CXIMAGE_FORMAT_BMP));
    EXPECT_EQ(back.GetBpp(), 24);
    EXPECT_FALSE(access((from + "/temp.bmp").c_str(), F_OK) == 0);
}

TEST_F(Files, SaveImageLeavesTheWorkingFileAsOurBmpOfThePicture) {
    // After a save the working file is the BMP our writer makes of its picture: its own bytes are
    // kept when they are exactly that, else it is written anew (another density, a PNG under the
    // working file's name); in place and when it moves with the saved picture.
    CxImage picture;
    ASSERT_TRUE(picture.Create(9, 5, 24));  // rows of 27 bytes padded to 28
    for (uint32_t y = 0; y < 5; ++y)
        for (uint32_t i = 0; i < 27; ++i) picture.GetRow(y)[i] = uint8_t((y * 27 + i) * 7);
    std::vector<uint8_t> ours, otherDensity, png;
    ASSERT_EQ(picture.Encode(ours, CXIMAGE_FORMAT_BMP), CxStatus::Ok);
    otherDensity = ours;
    otherDensity[38] = 0x13;  // 2835 pixels per metre across
    otherDensity[39] = 0x0B;
    ASSERT_EQ(picture.Encode(png, CXIMAGE_FORMAT_PNG), CxStatus::Ok);
    const std::string expected(ours.begin(), ours.end());
    struct Case {
        const char* what;
        const std::vector<uint8_t>& working;
    };
    int round = 0;
    for (const Case& c : {Case{"our BMP", ours}, Case{"BMP at 2835 pixels per metre", otherDensity}, Case{"PNG", png}}) {
        for (const char* name : {"same.png", "moved.gif"}) {
            SCOPED_TRACE(std::string(c.what) + ", " + name);
            const std::string from = P("from" + std::to_string(round)), to = P("to" + std::to_string(round));
            ++round;
            ASSERT_EQ(mkdir(from.c_str(), 0755), 0);
            ASSERT_EQ(mkdir(to.c_str(), 0755), 0);
            WriteText(from + "/temp.bmp", std::string(c.working.begin(), c.working.end()));
            ASSERT_EQ(chdir(from.c_str()), 0);
            CSaveSession session("temp.bmp");
            if (std::string(name) == "moved.gif") {
                ASSERT_EQ(chdir(to.c_str()), 0);  // the dialog moved the folder
            }
            const SaveResult r = session.Finish(name, from);
            ASSERT_EQ(r.outcome, SaveResult::Saved);
            const std::string here = CurrentFolder();
            EXPECT_EQ(ReadAll(here + "/temp.bmp"), expected);
            CxImage back;
            ASSERT_TRUE(back.Load(here + "/" + name, CXIMAGE_FORMAT_UNKNOWN));
            EXPECT_EQ(back.GetWidth(), 9u);
        }
    }
}

TEST_F(Files, AFullDiskInEachFormatKeepsTheUsersFileAndTheWorkingFile) {
    // Noise compresses badly in every format, so each file is far over the limit.
    CxImage picture;
    ASSERT_TRUE(picture.Create(256, 256, 24));
    uint32_t seed = 12345;
    for (uint32_t i = 0; i < picture.GetSize(); ++i) picture.GetBits()[i] = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
    WriteText(P("temp.bmp"), "working");
    for (const char* name : {"shot.bmp", "shot.gif", "shot.jpg", "shot.png"}) {
        SCOPED_TRACE(name);
        WriteText(P(name), "the user's picture");
        ASSERT_EQ(chdir(dir.c_str()), 0);
        SaveResult r;
        WithFileSizeLimit(16384, [&] { r = SavePicture(picture, name, dir, "temp.bmp"); });
        EXPECT_EQ(r.outcome, SaveResult::Failed);
        EXPECT_EQ(r.status, CxStatus::FileTooLarge);
        EXPECT_EQ(ReadAll(P(name)), "the user's picture");
        EXPECT_EQ(ReadAll(P("temp.bmp")), "working");
    }
    // Nothing but the user's files is left behind.
    EXPECT_EQ(std::system(("test \"$(ls -A '" + dir + "' | wc -l)\" -eq 5").c_str()), 0);
}

TEST_F(Files, TheWorkingPictureIsDeletedOnlyByTheLastUserOfItsFolder) {
    // Each object stands for one running copy of the program (advisory locks are per open folder).
    const std::string other = P("other");
    ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    WriteText(P("temp.bmp"), "picture");
    CWorkingFolderUsers first, second;
    first.Join();
    second.Join();
    EXPECT_FALSE(second.DeleteIfLast("temp.bmp"));  // the first still shows it
    EXPECT_EQ(ReadAll(P("temp.bmp")), "picture");
    EXPECT_TRUE(first.DeleteIfLast("temp.bmp"));
    EXPECT_FALSE(access(P("temp.bmp").c_str(), F_OK) == 0);
    // A save into another folder takes the copy's claim along: the old folder is free, the new one held.
    WriteText(P("temp.bmp"), "left");
    WriteText(other + "/temp.bmp", "moved");
    CWorkingFolderUsers mover, stayer;
    mover.Join();
    ASSERT_EQ(chdir(other.c_str()), 0);
    mover.Follow();
    mover.Follow();  // the same folder again: nothing changes
    CWorkingFolderUsers newcomer;
    EXPECT_FALSE(newcomer.DeleteIfLast("temp.bmp"));
    EXPECT_EQ(ReadAll(other + "/temp.bmp"), "moved");
    ASSERT_EQ(chdir(dir.c_str()), 0);
    EXPECT_TRUE(stayer.DeleteIfLast("temp.bmp"));
    EXPECT_FALSE(access(P("temp.bmp").c_str(), F_OK) == 0);
}

TEST_F(Files, DocumentFileOpensForReadingAndIsNoFolder) {
    // The start-up's check of a document named on the command line: nothing is read from it.
    WriteText(P("doc.vx"), "");
    WriteText(P("locked.vx"), "x");
    ASSERT_EQ(chmod(P("locked.vx").c_str(), 0), 0);
    const std::pair<std::string, std::string> rows[] = {
        {P("doc.vx"), ""},
        {P("missing.vx"), "Cannot open the file \"" + P("missing.vx") + "\" (No such file or directory)."},
        {dir, "Cannot open the file \"" + dir + "\" (Is a directory)."},
        {P("locked.vx"), geteuid() == 0 ? "" : "Cannot open the file \"" + P("locked.vx") + "\" (Permission denied)."},
    };
    for (const auto& [file, said] : rows) EXPECT_EQ(DocumentOpenFailure(file), said);
}

TEST(ScratchFolder, IsPrivateAndGoesWithItsFiles) {
    std::string path;
    {
        CScratchFolder scratch;
        ASSERT_TRUE(scratch.IsValid());
        path = scratch.Path("temp1.bmp");
        WriteText(path, "copy");
        struct stat st {};
        ASSERT_EQ(stat(path.substr(0, path.rfind('/')).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    EXPECT_FALSE(access(path.c_str(), F_OK) == 0);
    EXPECT_FALSE(access(path.substr(0, path.rfind('/')).c_str(), F_OK) == 0);
}

}  // namespace
