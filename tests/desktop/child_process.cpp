// A child process of the desktop tests: started with posix_spawn, waited for without blocking.
#include "child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

// Runs a child process with posix_spawnp and collects it by polling waitpid. FPid ties the methods
// together: it is positive from a successful start until Ended or Kill has reaped the child, then
// -1, which keeps Kill from signalling a pid that the system may have given to another process.
// Wait repeats Ended until a deadline, and Kill uses Wait as its grace period.
extern char** environ;

namespace xvfb {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool TProcess::Start(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& out,
    const fs::path& err)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> envStrings;
    for (const std::string& e : env)
        if (e.find('=') != std::string::npos)
            envStrings.push_back(e);
    // An inherited variable is kept only when env does not name it: with a bare DISPLAY in env,
    // the caller's DISPLAY=:0 is dropped and nothing replaces it.
    for (char** e = environ; *e; ++e) {
        const std::string inherited = *e;
        const std::string name = inherited.substr(0, inherited.find('='));
        const bool given = std::any_of(env.begin(), env.end(),
            [&](const std::string& g) { return g.substr(0, g.find('=')) == name; });
        if (!given)
            envStrings.push_back(inherited);
    }
    // Both arrays point into envStrings and argStrings, so neither vector may change before the
    // spawn; posix_spawnp finds the end of each array by its null.
    std::vector<char*> envp, args;
    for (auto& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings = argv;
    for (auto& s : argStrings)
        args.push_back(s.data());
    args.push_back(nullptr);
    const int rc = posix_spawnp(&FPid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        FPid = -1;
    return FPid > 0;
}

bool TProcess::Ended(int* status)
{
    if (FPid <= 0)
        return false;
    int s = 0;
    if (waitpid(FPid, &s, WNOHANG) != FPid)
        return false;
    FPid = -1;
    // The raw status keeps what *status loses: an exit with code 143 and a death by SIGTERM (128 +
    // 15) give the same number there.
    RawStatus = s;
    *status = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
    return true;
}

int TProcess::Wait(std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    int status = -1;
    while (FPid > 0) {
        if (Ended(&status))
            return status;
        if (std::chrono::steady_clock::now() > end)
            return -1;
        std::this_thread::sleep_for(10ms);
    }
    return status;
}

void TProcess::Kill()
{
    if (FPid <= 0)
        return;
    kill(FPid, SIGTERM);
    if (Wait(5s) == -1 && FPid > 0) {
        kill(FPid, SIGKILL);
        waitpid(FPid, &RawStatus, 0);
        FPid = -1;
    }
}

std::string ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace xvfb
