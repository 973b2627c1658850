// A one-line file beside Vantix's settings, replaced through a temporary file and a rename.
#include "restore_token.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace vxplat::portal {

namespace {

// Keeps one token per file as a single line and treats an empty string as no token, so saving one
// deletes the file. Loading and saving share a character test that admits 0x21 to 0x7e, which
// shuts out spaces and control bytes. Callers choose the file by path, and the window's and the
// monitors' tokens never mix.
bool Printable(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x21 || c > 0x7e) return false;
    return true;
}

}  // namespace

namespace {

std::string ConfigFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // A relative XDG_CONFIG_HOME is ignored in favour of ~/.config.
    return (config && *config == '/' ? config : std::string(home ? home : "") + "/.config") + "/Vantix";
}

}  // namespace

std::string RestoreTokenPath() { return ConfigFolder() + "/screencast-token"; }
std::string MonitorRestoreTokenPath() { return ConfigFolder() + "/screencast-monitor-token"; }

std::string LoadRestoreToken(const std::string& path) {
    std::string token;
    if (FILE* f = std::fopen(path.c_str(), "re")) {
        char buf[512];
        if (std::fgets(buf, sizeof buf, f)) token = buf;
        std::fclose(f);
    }
    while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) token.pop_back();
    return Printable(token) ? token : std::string();
}

bool SaveRestoreToken(const std::string& token, const std::string& path) {
    // A file that is already gone counts as removed.
    if (token.empty()) return ::unlink(path.c_str()) == 0 || errno == ENOENT;
    // The limit of 400 keeps the line within the 512-byte buffer LoadRestoreToken reads with.
    if (!Printable(token) || token.size() > 400) return false;
    const std::string folder = path.substr(0, path.rfind('/'));
    ::mkdir(folder.substr(0, folder.rfind('/')).c_str(), 0700);
    ::mkdir(folder.c_str(), 0700);
    // The temporary file lies in the same folder because rename cannot cross file systems.
    const std::string temp = path + ".new";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::string line = token + "\n";
    const bool written = ::write(fd, line.data(), line.size()) == ssize_t(line.size());
    if (::close(fd) != 0 || !written || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace vxplat::portal
