// The current folder and the private scratch folder.
#include "file_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

// Finds the process's folder, explains why a document cannot be opened, and ties a scratch folder
// to an object's lifetime. Failures come back as values: ".", a sentence, or an empty path that
// IsValid reports.
std::string CurrentFolder() {
    char buf[PATH_MAX];
    return getcwd(buf, sizeof buf) ? std::string(buf) : std::string(".");
}

std::string DocumentOpenFailure(const std::string& file) {
    int err = 0;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        err = errno;
    } else {
        // A folder opens for reading on Linux, but it is no document file.
        struct stat st {};
        // Asking the open descriptor instead of the path makes the answer concern the very file
        // that was opened.
        if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) err = EISDIR;
        ::close(fd);
    }
    return err ? "Cannot open the file \"" + file + "\" (" + std::strerror(err) + ")." : std::string();
}

CScratchFolder::CScratchFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/vantix-XXXXXX";
    // mkdtemp overwrites the X's in place, so it needs a writable, null-terminated copy.
    std::vector<char> path(tmpl.begin(), tmpl.end());
    path.push_back('\0');
    if (mkdtemp(path.data())) m_path = path.data();
}

CScratchFolder::~CScratchFolder() {
    if (m_path.empty()) return;
    if (DIR* dir = opendir(m_path.c_str())) {
        while (dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") unlink(Path(name).c_str());
        }
        closedir(dir);
    }
    // rmdir removes only an empty folder, hence the unlinking first.
    rmdir(m_path.c_str());
}
