// The real ruziveduz on a virtual X display with a window manager: processes, the display's framebuffer, xdotool.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Builds a throwaway X session for each test and lets the test drive and watch it. SetUp starts
// Xvfb, learns its display number through a pipe, maps its framebuffer file and waits for openbox;
// StartProgram then fills Window, which the pointer helpers need. Input goes out through xdotool,
// but pictures are read straight from the mapped file, so a check sees whatever is drawn at that
// moment and usually has to poll with WaitFor. TearDown ends the processes in the reverse order of
// their start and then removes the directory.
extern char** environ;

namespace e2e {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Owns one child process: FPid is positive from a successful start until the child is reaped, and
// -1 otherwise. It cannot be copied, since two owners would signal and reap the same pid.
class TProcess {
public:
    TProcess() = default;
    TProcess(const TProcess&) = delete;
    TProcess& operator=(const TProcess&) = delete;
    ~TProcess() { Kill(); }

    // Starts argv[0] (looked up in PATH) with extra environment entries; output to files.
    void Start(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& out,
        const fs::path& err, int keepFd = -1)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        (void)keepFd; // inherited as it is: not close-on-exec
        // The extra entries go before the inherited ones, so a lookup that takes the first match,
        // as getenv commonly does, finds the test's DISPLAY and not the caller's.
        std::vector<std::string> envStrings = env;
        for (char** e = environ; *e; ++e)
            envStrings.emplace_back(*e);
        // These pointers lead into the strings' own buffers, so envStrings and argStrings must not
        // grow or go away before the spawn. Both arrays end in a null pointer, as the call
        // requires.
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
    }

    // True until Wait or Kill has reaped the child, even if it has already exited by itself.
    bool Running() const { return FPid > 0; }
    pid_t Pid() const { return FPid; }

    // Waits for the process to end; the exit status, or -1 on a signal or timeout.
    int Wait(std::chrono::milliseconds timeout)
    {
        const auto end = Clock::now() + timeout;
        while (FPid > 0) {
            int status = 0;
            const pid_t r = waitpid(FPid, &status, WNOHANG);
            if (r == FPid) {
                // Forgotten once reaped, because the system may give the number to another
                // process. A later Wait therefore returns -1 at once, so the exit status can be
                // had only once.
                FPid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            // On a timeout FPid is kept, so the caller can wait again or kill.
            if (Clock::now() > end)
                return -1;
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }

    void Kill()
    {
        if (FPid > 0) {
            kill(FPid, SIGTERM);
            // Wait gives -1 both for a child ended by SIGTERM and for one still running; only the
            // second leaves FPid set, and only that one needs SIGKILL.
            if (Wait(3s) == -1 && FPid > 0) {
                kill(FPid, SIGKILL);
                waitpid(FPid, nullptr, 0);
            }
            FPid = -1;
        }
    }

private:
    pid_t FPid = -1;
};

// A file that cannot be opened reads as an empty string, the same as an empty file.
inline std::string ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The virtual display's framebuffer, an XWD image that Xvfb keeps up to date in a file.
class TFrameBuffer {
public:
    bool Open(const fs::path& file)
    {
        const int fd = open(file.c_str(), O_RDONLY);
        if (fd < 0)
            return false;
        struct stat st {};
        fstat(fd, &st);
        FSize = static_cast<std::size_t>(st.st_size);
        // A shared mapping lets later drawing by Xvfb show up here without reading the file again.
        // It stays valid after the descriptor is closed.
        FData = static_cast<const unsigned char*>(mmap(nullptr, FSize, PROT_READ, MAP_SHARED, fd, 0));
        close(fd);
        if (FData == MAP_FAILED) {
            FData = nullptr;
            return false;
        }
        // Header field i lies at byte 4 * i, most significant byte first whatever the machine's
        // order: the bytes 00 00 05 00 give 1280.
        const auto field = [this](int i) {
            const unsigned char* p = FData + 4 * static_cast<std::size_t>(i);
            return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
        };
        const std::uint32_t headerSize = field(0);
        Width = static_cast<int>(field(4));
        Height = static_cast<int>(field(5));
        const bool lsbFirst = field(7) == 0;
        FBitsPerPixel = field(11);
        FBytesPerLine = field(12);
        FRedMask = field(14);
        FGreenMask = field(15);
        FBlueMask = field(16);
        // The pixels follow the header and a colour map of 12 bytes an entry; 256 entries, for
        // example, would put them 3072 bytes past the header.
        FPixels = FData + headerSize + static_cast<std::size_t>(field(19)) * 12;
        // The layout of a 24-bit screen on this machine; the pixels are read as they lie.
        return lsbFirst && FBitsPerPixel == 32 && FRedMask == 0xff0000 && FGreenMask == 0xff00 && FBlueMask == 0xff;
    }

    ~TFrameBuffer()
    {
        if (FData)
            munmap(const_cast<unsigned char*>(FData), FSize);
    }

    // The row of 0x..RRGGBB pixels at y.
    const std::uint32_t* Row(int y) const
    {
        // Rows are FBytesPerLine apart, which may be more than Width * 4. Nothing is checked, so y
        // must lie in 0 to Height - 1.
        return reinterpret_cast<const std::uint32_t*>(FPixels + static_cast<std::size_t>(y) * FBytesPerLine);
    }

    int Width = 0, Height = 0;

private:
    const unsigned char* FData = nullptr;
    std::size_t FSize = 0;
    const unsigned char* FPixels = nullptr;
    std::uint32_t FBitsPerPixel = 0, FBytesPerLine = 0, FRedMask = 0, FGreenMask = 0, FBlueMask = 0;
};

// A copy of a screen rectangle.
struct TShot {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    std::vector<std::uint32_t> Pixels;
    std::uint32_t At(int x, int y) const { return Pixels[static_cast<std::size_t>(y) * Width + x]; }
    // Left and Top are compared too, so shots of different places differ even when their pixels
    // agree.
    bool operator==(const TShot&) const = default;
};

// The rectangle must lie wholly on the screen. Xvfb may draw during the copy, so one shot can mix
// an old and a new picture.
inline TShot Grab(const TFrameBuffer& fb, int left, int top, int width, int height)
{
    TShot s{left, top, width, height, {}};
    s.Pixels.resize(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        std::memcpy(&s.Pixels[static_cast<std::size_t>(y) * width], fb.Row(top + y) + left,
            static_cast<std::size_t>(width) * 4);
    // The top byte carries no colour on a 24-bit screen; clearing it lets pixels be compared with
    // plain 0xRRGGBB values.
    for (std::uint32_t& p : s.Pixels)
        p &= 0xffffff;
    return s;
}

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

        // Xvfb picks a free display and writes its number to the pipe.
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        Xvfb.Start({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24", "-dpi",
                       std::to_string(ScreenPpi), "-nolisten", "tcp", "-fbdir", Dir.string()},
            {}, Dir / "xvfb.out", Dir / "xvfb.err", fds[1]);
        // Our copy of the write end must go, or the read below would wait forever if Xvfb ended
        // without writing; now it meets the end of the pipe and number stays empty.
        close(fds[1]);
        ASSERT_TRUE(Xvfb.Running());
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        ASSERT_FALSE(number.empty()) << ReadFile(Dir / "xvfb.err");
        Display = ":" + number;
        ASSERT_TRUE(Screen.Open(Dir / "Xvfb_screen0"));

        WindowManager.Start({"openbox", "--sm-disable"}, {"DISPLAY=" + Display}, Dir / "wm.out", Dir / "wm.err");
        // The current desktop is a property the window manager sets on the root window, so xdotool
        // can answer only once openbox is at work.
        ASSERT_TRUE(WaitFor([&] { return XdoTool("get_desktop", nullptr); }, 10s))
            << "the window manager did not come up";
    }

    void TearDown() override
    {
        // Clients go before the server they are connected to. This also runs after a failed SetUp,
        // where Kill does nothing for a process that was not started.
        Program.Kill();
        WindowManager.Kill();
        Xvfb.Kill();
        std::error_code ec;
        fs::remove_all(Dir, ec);
    }

    // Runs xdotool on the display; its output in *out. Given up after timeoutSeconds.
    bool XdoTool(const std::string& args, std::string* out, int timeoutSeconds = 20)
    {
        // The text passes through a shell, so callers quote what it would interpret, as the window
        // name pattern is below.
        const std::string cmd
            = "DISPLAY=" + Display + " timeout " + std::to_string(timeoutSeconds) + " xdotool " + args + " 2>/dev/null";
        FILE* p = popen(cmd.c_str(), "r");
        if (!p)
            return false;
        std::string text;
        std::array<char, 256> buf{};
        while (std::fgets(buf.data(), buf.size(), p))
            text += buf.data();
        // Reading to the end first keeps xdotool from blocking on a full pipe. The status is also
        // nonzero when timeout cut it off, and *out is set even then.
        const int rc = pclose(p);
        if (out)
            *out = text;
        return rc == 0;
    }

    static bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
    {
        const auto end = Clock::now() + timeout;
        // The condition is tried before the clock is read, so it runs at least once, and once more
        // after the last sleep. A slow condition can overrun the timeout, since it is not
        // interrupted.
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
        // The coordinates count from the window's client corner, so Window must be set. A failed
        // assertion leaves only this helper; the calling test goes on.
        ASSERT_TRUE(XdoTool("mousemove --sync --window " + Window + " " + std::to_string(clientX) + " "
                + std::to_string(clientY),
            nullptr));
    }

    // Starts ruziveduz with arguments on the display at ScreenPpi, its output in Dir/program.out and
    // .err, and waits for its window, whose id it keeps in Window.
    void StartProgram(const std::string& program, const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        Program.Start(argv, {"DISPLAY=" + Display, "QT_QPA_PLATFORM=xcb", "QT_FONT_DPI=" + std::to_string(ScreenPpi)},
            Dir / "program.out", Dir / "program.err");
        ASSERT_TRUE(Program.Running());
        ASSERT_TRUE(WaitFor(
            [&] { return XdoTool("search --onlyvisible --name '^RuziVeduz$'", &Window) && !Window.empty(); }, 20s))
            << ReadFile(Dir / "program.err");
        // The search prints one id a line; the first is kept, without its newline, which would
        // otherwise break the shell commands built from it.
        Window = Window.substr(0, Window.find('\n'));
    }

    // Where the window's client area lies on the screen: the pointer is moved to its corner and asked.
    std::pair<int, int> ClientOrigin()
    {
        std::string location;
        MovePointer(0, 0);
        EXPECT_TRUE(XdoTool("getmouselocation --shell", &location));
        int x = -1, y = -1;
        // Output such as X=1 and Y=20 on two lines gives (1, 20); a value that cannot be read
        // stays -1.
        std::sscanf(location.c_str(), "X=%d\nY=%d", &x, &y);
        return {x, y};
    }

    // Used for both the server's dpi and Qt's font dpi, so the two agree only if it stays
    // unchanged between SetUp and StartProgram.
    int ScreenPpi = 120; // a fixture may choose another before SetUp
    fs::path Dir;
    std::string Display;
    std::string Window;
    TProcess Xvfb, WindowManager, Program;
    TFrameBuffer Screen;
};

} // namespace e2e
