// --exec: the command through the shell, the grab's facts in its environment.
#include "after_grab.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <vector>

// Runs a shell command with the grab's facts in its environment and folds the way it ended into
// one exit number. The child's environment is an array of borrowed pointers, into environ and into
// local strings, so both must stay unchanged until posix_spawn returns.
extern char** environ;

int RunAfterGrab(const std::string& command, const std::string& file, uint32_t width, uint32_t height,
                 const std::string& title) {
    // Our environment less any VANTIX_ variables of ours, then the grab's.
    const std::vector<std::string> ours = {"VANTIX_FILE=" + file, "VANTIX_WIDTH=" + std::to_string(width),
                                           "VANTIX_HEIGHT=" + std::to_string(height), "VANTIX_TITLE=" + title};
    std::vector<char*> env;
    for (char** e = environ; e && *e; ++e) {
        bool replaced = false;
        // The comparison includes the '=', so VANTIX_FILE=/a is replaced while VANTIX_FILENAME=x
        // is kept.
        for (const std::string& v : ours)
            replaced = replaced || std::strncmp(*e, v.c_str(), v.find('=') + 1) == 0;
        if (!replaced) env.push_back(*e);
    }
    for (const std::string& v : ours) env.push_back(const_cast<char*>(v.c_str()));
    env.push_back(nullptr);
    char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(command.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, env.data()) != 0) return 127;
    int status = 0;
    // A signal can interrupt the wait, which is then repeated.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return 127;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A command ended by signal 9 gives 137.
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
}
