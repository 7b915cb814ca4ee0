// End to end: the real ruziveduz on a virtual X display at 120 ppi with a window manager,
// driven with xdotool and checked on the display's own framebuffer.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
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
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The layout at 120 ppi, in client pixels.
constexpr int ImageLeft = 10, ImageTop = 10, ImageWidth = 800, ImageHeight = 600;
constexpr int ClientWidth = 824, ClientHeight = 729;
constexpr int Label2Left = 144, Label2Top = 624, Label2Width = 28, Label2Height = 16;
constexpr int CreateCentreX = 192 + 91 / 2, CreateCentreY = 625 + 20 / 2;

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
        std::vector<std::string> envStrings = env;
        for (char** e = environ; *e; ++e)
            envStrings.emplace_back(*e);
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
                FPid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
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

std::string ReadFile(const fs::path& p)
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
        FData = static_cast<const unsigned char*>(mmap(nullptr, FSize, PROT_READ, MAP_SHARED, fd, 0));
        close(fd);
        if (FData == MAP_FAILED) {
            FData = nullptr;
            return false;
        }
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
    bool operator==(const TShot&) const = default;
};

TShot Grab(const TFrameBuffer& fb, int left, int top, int width, int height)
{
    TShot s{left, top, width, height, {}};
    s.Pixels.resize(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        std::memcpy(&s.Pixels[static_cast<std::size_t>(y) * width], fb.Row(top + y) + left,
            static_cast<std::size_t>(width) * 4);
    for (std::uint32_t& p : s.Pixels)
        p &= 0xffffff;
    return s;
}

constexpr std::uint32_t Red = 0xff0000, Green = 0x008000;

bool Available(const char* tool)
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
        Xvfb.Start({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24", "-dpi", "120",
                       "-nolisten", "tcp", "-fbdir", Dir.string()},
            {}, Dir / "xvfb.out", Dir / "xvfb.err", fds[1]);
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
        ASSERT_TRUE(WaitFor([&] { return XdoTool("get_desktop", nullptr); }, 10s))
            << "the window manager did not come up";
    }

    void TearDown() override
    {
        Program.Kill();
        WindowManager.Kill();
        Xvfb.Kill();
        std::error_code ec;
        fs::remove_all(Dir, ec);
    }

    // Runs xdotool on the display; its output in *out.
    bool XdoTool(const std::string& args, std::string* out)
    {
        const std::string cmd = "DISPLAY=" + Display + " timeout 20 xdotool " + args + " 2>/dev/null";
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

    // The drawing area and the count label as they are on the screen now.
    TShot Image() const { return Grab(Screen, ClientX + ImageLeft, ClientY + ImageTop, ImageWidth, ImageHeight); }
    TShot CountLabel() const
    {
        return Grab(Screen, ClientX + Label2Left, ClientY + Label2Top, Label2Width, Label2Height);
    }

    // The steps of the session, in the order a user meets them.
    void StartTheProgramAndFindItsWindow();
    void MeasureTheWindowAndFindItsClientArea();
    void SeeTheGridFillExactlyTheDrawingArea();
    void ClickCreatePtsAndSeeAgentsInTheirBand();
    void PushTheAgentsOutOfThePointersRadius();
    void SeeTheAgentsKeepMoving();
    void KeepAScreenshotOfTheWindow();
    void CloseTheWindowAndSeeTheProgramEndCleanly();

    fs::path Dir;
    std::string Display;
    std::string Window;
    TProcess Xvfb, WindowManager, Program;
    TFrameBuffer Screen;
    int ClientX = -1, ClientY = -1; // the client area's top-left corner on the screen
    TShot FirstFrame; // the first picture that showed agents
};

int CountRed(const TShot& s, const std::function<bool(int x, int y)>& where = nullptr)
{
    int n = 0;
    for (int y = 0; y < s.Height; ++y)
        for (int x = 0; x < s.Width; ++x)
            if (s.At(x, y) == Red && (!where || where(x, y)))
                ++n;
    return n;
}

void XvfbSession::StartTheProgramAndFindItsWindow()
{
    Program.Start({RUZIVEDUZ_PROGRAM}, {"DISPLAY=" + Display, "QT_QPA_PLATFORM=xcb", "QT_FONT_DPI=120"},
        Dir / "program.out", Dir / "program.err");
    ASSERT_TRUE(Program.Running());
    ASSERT_TRUE(
        WaitFor([&] { return XdoTool("search --onlyvisible --name '^RuziVeduz$'", &Window) && !Window.empty(); }, 20s));
    Window = Window.substr(0, Window.find('\n'));
}

void XvfbSession::MeasureTheWindowAndFindItsClientArea()
{
    std::string geometry;
    ASSERT_TRUE(XdoTool("getwindowgeometry " + Window, &geometry));
    EXPECT_NE(geometry.find("Geometry: " + std::to_string(ClientWidth) + "x" + std::to_string(ClientHeight)),
        std::string::npos)
        << geometry;
    // Where the client area lies on the screen: move the pointer to its corner and ask.
    std::string location;
    MovePointer(0, 0);
    ASSERT_TRUE(XdoTool("getmouselocation --shell", &location));
    std::sscanf(location.c_str(), "X=%d\nY=%d", &ClientX, &ClientY);
    ASSERT_GE(ClientX, 0);
}

// The grid fills exactly the drawing area: 800 x 600 at (10, 10) of the client area.
void XvfbSession::SeeTheGridFillExactlyTheDrawingArea()
{
    TShot around;
    ASSERT_TRUE(WaitFor(
        [&] {
            around = Grab(Screen, ClientX, ClientY, ImageLeft + ImageWidth + 10, ImageTop + ImageHeight + 10);
            return std::count(around.Pixels.begin(), around.Pixels.end(), Green) > 1000;
        },
        10s))
        << "no grid";
    int minX = around.Width, minY = around.Height, maxX = -1, maxY = -1;
    for (int y = 0; y < around.Height; ++y)
        for (int x = 0; x < around.Width; ++x)
            if (around.At(x, y) == Green) {
                minX = std::min(minX, x), maxX = std::max(maxX, x);
                minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
    EXPECT_EQ(minX, ImageLeft);
    EXPECT_EQ(minY, ImageTop);
    EXPECT_EQ(maxX, ImageLeft + ImageWidth - 1);
    EXPECT_EQ(maxY, ImageTop + ImageHeight - 1);
    EXPECT_EQ(around.At(ImageLeft - 1, ImageTop + 100), 0u) << "the window is black round the drawing area";
}

// "Create Pts": the first frame that shows agents has them in the band 250-299, give or take
// their radius and the few pixels of the ticks run before it reached the screen.
void XvfbSession::ClickCreatePtsAndSeeAgentsInTheirBand()
{
    MovePointer(CreateCentreX, CreateCentreY);
    TProcess click; // not waited for: the screen is watched from the moment the click goes out
    click.Start({"xdotool", "click", "1"}, {"DISPLAY=" + Display}, "/dev/null", "/dev/null");
    // Watched without pause: the ticks run at hundreds a second.
    const int imageX = ClientX + ImageLeft, imageY = ClientY + ImageTop;
    const auto redInBand = [&] {
        for (int y = 200; y < 350; ++y) {
            const std::uint32_t* row = Screen.Row(imageY + y) + imageX;
            for (int x = 0; x < ImageWidth; ++x)
                if ((row[x] & 0xffffff) == Red)
                    return true;
        }
        return false;
    };
    const auto clickTime = Clock::now();
    while (!redInBand() && Clock::now() - clickTime < 10s) {}
    FirstFrame = Image();
    EXPECT_EQ(click.Wait(10s), 0);
    ASSERT_GT(CountRed(FirstFrame), 0) << "no agents appeared";
    const int red = CountRed(FirstFrame);
    EXPECT_GT(red, 100);
    // Agents move a pixel a tick at most at first: a busy machine that lets a few dozen ticks
    // pass before the picture is read may carry some of them a little farther.
    const int nearBand = CountRed(FirstFrame, [](int, int y) { return y >= 250 - 3 - 10 && y <= 299 + 3 + 10; });
    const int farFromBand = CountRed(FirstFrame, [](int, int y) { return y < 150 || y > 400; });
    EXPECT_GE(nearBand, red * 95 / 100) << "of " << red << " red pixels";
    EXPECT_EQ(farFromBand, 0) << "of " << red << " red pixels";
}

// Into the thick of them with the pointer: they are pushed out of its radius of 50, so no disc or
// line stays within 30 pixels (an agent right under the pointer gets no force and may stay
// there, hence the inner 12).
void XvfbSession::PushTheAgentsOutOfThePointersRadius()
{
    int bestX = 0, bestY = 0, best = -1;
    for (int cy = 250; cy < 300; cy += 5)
        for (int cx = 40; cx < ImageWidth - 40; cx += 5) {
            const int n = CountRed(FirstFrame, [&](int x, int y) { return std::hypot(x - cx, y - cy) <= 30; });
            if (n > best)
                best = n, bestX = cx, bestY = cy;
        }
    MovePointer(ImageLeft + bestX, ImageTop + bestY);
    const auto inRing = [&](int x, int y) {
        const double r = std::hypot(x - bestX, y - bestY);
        return r >= 12 && r <= 30;
    };
    EXPECT_GT(CountRed(FirstFrame, inRing), 0) << "nothing near the chosen point to push away";
    TShot hole;
    EXPECT_TRUE(WaitFor(
        [&] {
            hole = Image();
            return CountRed(hole, inRing) == 0;
        },
        5s))
        << CountRed(hole, inRing) << " red pixels stay within 12-30 px of the pointer at " << bestX << "," << bestY;
    EXPECT_GT(CountRed(hole), 0);
}

// Two pictures a moment apart differ.
void XvfbSession::SeeTheAgentsKeepMoving()
{
    const TShot a = Image();
    std::this_thread::sleep_for(100ms);
    EXPECT_NE(Image(), a);
}

// The whole window with its frame, kept with the build for a look by eye.
void XvfbSession::KeepAScreenshotOfTheWindow()
{
    MovePointer(ClientWidth + 200, ClientHeight + 100); // the cursor out of the picture
    const fs::path shots = fs::path(RUZIVEDUZ_SCREENSHOTS);
    fs::create_directories(shots);
    const int frameBottom = 6; // openbox's bottom handle
    const std::string crop = std::to_string(ClientX * 2 + ClientWidth) + "x"
        + std::to_string(ClientY + ClientHeight + frameBottom) + "+0+0";
    EXPECT_EQ(std::system(("convert xwd:" + (Dir / "Xvfb_screen0").string() + " -crop " + crop + " +repage "
                  + (shots / "window.png").string() + " 2>/dev/null")
                              .c_str()),
        0);
}

// Closed as a user would: the window manager's Alt+F4 asks the window to close.
void XvfbSession::CloseTheWindowAndSeeTheProgramEndCleanly()
{
    ASSERT_TRUE(XdoTool("windowactivate --sync " + Window + " key alt+F4", nullptr));
    EXPECT_EQ(Program.Wait(10s), 0) << "the program did not end with status 0 after its window was closed";
    EXPECT_EQ(ReadFile(Dir / "program.err"), "") << "console noise";
    EXPECT_EQ(ReadFile(Dir / "program.out"), "");
}

TEST_F(XvfbSession, TheRealWindowAt120PpiCreatesMovesAvoidsThePointerAndClosesCleanly)
{
    ASSERT_NO_FATAL_FAILURE(StartTheProgramAndFindItsWindow());
    ASSERT_NO_FATAL_FAILURE(MeasureTheWindowAndFindItsClientArea());
    ASSERT_NO_FATAL_FAILURE(SeeTheGridFillExactlyTheDrawingArea());
    const TShot countBefore = CountLabel();
    ASSERT_NO_FATAL_FAILURE(ClickCreatePtsAndSeeAgentsInTheirBand());
    ASSERT_NO_FATAL_FAILURE(PushTheAgentsOutOfThePointersRadius());
    EXPECT_NE(CountLabel(), countBefore) << "the count label still shows 0000";
    SeeTheAgentsKeepMoving();
    KeepAScreenshotOfTheWindow();
    CloseTheWindowAndSeeTheProgramEndCleanly();
}

} // namespace
