// A child process of the desktop tests (the program, Xvfb, openbox, a click tool) with its output in files.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace xvfb {

class TProcess {
public:
    TProcess() = default;
    TProcess(const TProcess&) = delete;
    TProcess& operator=(const TProcess&) = delete;
    ~TProcess() { Kill(); }

    // Starts argv[0] (looked up in PATH), standard input from /dev/null, output to the files. The
    // environment is inherited with changes: "NAME=VALUE" sets NAME, a bare "NAME" unsets it.
    // Descriptors without close-on-exec (a pipe for Xvfb's -displayfd) are inherited.
    bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
        const std::filesystem::path& out, const std::filesystem::path& err);
    bool Running() const { return FPid > 0; }
    pid_t Pid() const { return FPid; }
    // True when the process has ended since the last look; its status in *status.
    bool Ended(int* status);
    // Waits up to timeout for the end. The exit status, 128 + the signal that ended it, or -1
    // when it is still running.
    int Wait(std::chrono::milliseconds timeout);
    // SIGTERM, then SIGKILL when it has not ended within a few seconds.
    void Kill();

    int RawStatus = 0; // as waitpid gave it, once the process has ended

private:
    pid_t FPid = -1;
};

// A whole file's bytes; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& p);

} // namespace xvfb
