// A virtual X display for the desktop tests: Xvfb with openbox on it, torn down with the object.
#pragma once

#include "child_process.h"

#include <filesystem>
#include <string>

namespace xvfb {

class TVirtualDisplay {
public:
    TVirtualDisplay() = default;
    TVirtualDisplay(const TVirtualDisplay&) = delete;
    TVirtualDisplay& operator=(const TVirtualDisplay&) = delete;
    ~TVirtualDisplay() { Stop(); }

    // A screen of width x height pixels at ppi on a free display number, its framebuffer kept up to
    // date in dir/Xvfb_screen0 and the servers' output in dir; returns once the window manager is up.
    // Empty on success, otherwise what went wrong.
    std::string Start(const std::filesystem::path& dir, int width, int height, int ppi);
    void Stop();

    // Whether openbox has gone (a storm of input must not end it).
    bool WindowManagerEnded()
    {
        int status = 0;
        return FWindowManager.Ended(&status);
    }

    const std::string& Name() const { return FName; } // ":N"
    std::filesystem::path FramebufferFile() const { return FDir / "Xvfb_screen0"; }

private:
    TProcess FXvfb, FWindowManager;
    std::filesystem::path FDir;
    std::string FName;
};

} // namespace xvfb
