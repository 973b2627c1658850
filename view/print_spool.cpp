// The print program, started with an argument vector and waited for.
#include "print_spool.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <vector>

// Runs lpr on a finished PostScript file, blocks until it ends and sorts the ending into printed,
// no program or refused; a second function words that result for the user.
extern char** environ;

SpoolResult SpoolPostScript(const std::string& file, const std::string& printer) {
    std::vector<std::string> args = {"lpr"};
    if (!printer.empty()) args.insert(args.end(), {"-P", printer});
    args.push_back(file);
    // argv points into the strings of args, so args must be complete here: a later insertion could
    // move them and leave the pointers dangling.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    SpoolResult r;
    pid_t child = 0;
    const int e = ::posix_spawnp(&child, "lpr", nullptr, nullptr, argv.data(), environ);
    if (e != 0) {
        r.outcome = e == ENOENT || e == EACCES ? SpoolResult::NoProgram : SpoolResult::Refused;
        r.status = -1;
        return r;
    }
    int status = 0;
    // A signal can cut the wait short with EINTR; without the repeat, status would be read before
    // lpr has ended.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return r;
    // A shell-less start of a program that is missing ends with 127 where posix_spawnp forks first.
    r.outcome = WIFEXITED(status) && WEXITSTATUS(status) == 127 ? SpoolResult::NoProgram : SpoolResult::Refused;
    // A child killed by a signal has no exit code, so 128 plus the signal number is reported:
    // SIGKILL (9) gives 137.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

std::string PrintFailureText(const SpoolResult& r, bool pageFailed) {
    if (pageFailed) return "The page could not be made, so nothing was printed.";
    switch (r.outcome) {
    case SpoolResult::Printed: return {};
    case SpoolResult::NoProgram: return "No print program (lpr) was found, so nothing was printed.";
    case SpoolResult::Refused:
        return "The printer refused the page (lpr ended with status " + std::to_string(r.status) + "), so nothing was printed.";
    }
    return {};
}
