// The real ruziveduz on a virtual X display (Xvfb) with a window manager (openbox), driven with
// xdotool and checked on the display's own framebuffer: the fixture and its helpers.
#pragma once

#include "child_process.h"
#include "framebuffer.h"
#include "virtual_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace xvfb {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A rectangle by its edges, all inclusive.
struct TEdges {
    int Left = 0, Top = 0, Right = -1, Bottom = -1;
};

constexpr std::uint32_t Red = 0xff0000, Green = 0x008000;

inline bool Available(const char* tool)
{
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

class XvfbSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"Xvfb", "openbox", "xdotool"})
            ASSERT_TRUE(Available(tool)) << tool << " is missing: run scripts/setup.sh";
        char tmpl[] = "/tmp/ruziveduz-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        Dir = tmpl;
        int width = 0, height = 0;
        ASSERT_EQ(std::sscanf(ScreenSize.c_str(), "%dx%d", &width, &height), 2) << ScreenSize;
        const std::string why = Server.Start(Dir, width, height, Dpi);
        ASSERT_EQ(why, "");
        Display = Server.Name();
        ASSERT_TRUE(Screen.Open(Server.FramebufferFile()));
    }

    void TearDown() override
    {
        Program.Kill();
        Server.Stop();
        std::error_code ec;
        fs::remove_all(Dir, ec);
    }

    // Runs xdotool on the display; its output in *out. Given up after timeoutSeconds.
    bool XdoTool(const std::string& args, std::string* out, int timeoutSeconds = 20)
    {
        const std::string cmd
            = "DISPLAY=" + Display + " timeout " + std::to_string(timeoutSeconds) + " xdotool " + args + " 2>/dev/null";
        FILE* p = popen(cmd.c_str(), "r");
        if (!p)
            return false;
        std::string text;
        std::array<char, 256> buf{};
        while (std::fgets(buf.data(), buf.size(), p))
            text += buf.data();
        const int rc = pclose(p);
        if (out)
            *out = text;
        return rc == 0;
    }

    static bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
    {
        const auto end = Clock::now() + timeout;
        while (!condition()) {
            if (Clock::now() > end)
                return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    // A client point of the window to screen coordinates, through the pointer.
    void MovePointer(int clientX, int clientY)
    {
        ASSERT_TRUE(XdoTool("mousemove --sync --window " + Window + " " + std::to_string(clientX) + " "
                + std::to_string(clientY),
            nullptr));
    }

    // Starts the program on the display (more arguments and environment as given) and waits
    // for its window, found by its title; Window is its id.
    void StartProgram(const std::vector<std::string>& args = {}, const std::vector<std::string>& env = {},
        const std::string& title = "^RuziVeduz$")
    {
        std::vector<std::string> argv = {RUZIVEDUZ_PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> fullEnv
            = {"DISPLAY=" + Display, "QT_QPA_PLATFORM=xcb", "QT_FONT_DPI=" + std::to_string(Dpi)};
        fullEnv.insert(fullEnv.end(), env.begin(), env.end());
        Program.Start(argv, fullEnv, Dir / "program.out", Dir / "program.err");
        ASSERT_TRUE(Program.Running());
        ASSERT_TRUE(WaitFor(
            [&] { return XdoTool("search --onlyvisible --name '" + title + "'", &Window) && !Window.empty(); }, 20s))
            << ReadFile(Dir / "program.err");
        Window = Window.substr(0, Window.find('\n'));
    }

    // Where the client area's top-left corner lies on the screen: the pointer is moved there and asked.
    void ClientOrigin(int& x, int& y)
    {
        std::string location;
        MovePointer(0, 0);
        ASSERT_TRUE(XdoTool("getmouselocation --shell", &location));
        x = y = -1;
        std::sscanf(location.c_str(), "X=%d\nY=%d", &x, &y);
        ASSERT_GE(x, 0);
        ASSERT_GE(y, 0);
    }

    // Types keys (xdotool key names) into the program's window, made the active one.
    void Keys(const std::string& keys)
    {
        ASSERT_TRUE(XdoTool("windowactivate --sync " + Window + " key --delay 30 " + keys, nullptr));
    }

    std::string ScreenSize = "1280x1024"; // set by a derived fixture before SetUp
    int Dpi = 120;
    fs::path Dir;
    std::string Display;
    std::string Window;
    TVirtualDisplay Server;
    TProcess Program;
    TFrameBuffer Screen;
};

inline int CountRed(const TShot& s, const std::function<bool(int x, int y)>& where = nullptr)
{
    int n = 0;
    for (int y = 0; y < s.Height; ++y)
        for (int x = 0; x < s.Width; ++x)
            if (s.At(x, y) == Red && (!where || where(x, y)))
                ++n;
    return n;
}

// Red pixels at a distance from r0 to r1 of (cx, cy).
inline int CountRedAround(const TShot& s, int cx, int cy, double r0, double r1)
{
    int n = 0;
    const int reach = static_cast<int>(std::ceil(r1));
    for (int y = std::max(0, cy - reach); y <= std::min(s.Height - 1, cy + reach); ++y)
        for (int x = std::max(0, cx - reach); x <= std::min(s.Width - 1, cx + reach); ++x) {
            const double r = std::hypot(x - cx, y - cy);
            n += r >= r0 && r <= r1 && s.At(x, y) == Red;
        }
    return n;
}

} // namespace xvfb
