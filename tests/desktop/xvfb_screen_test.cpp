// The real window on screens smaller than the layout's window: fitted into the screen, its
// client area scrolls, every control stays reachable and the drawing area keeps its size.
#include "xvfb_session.h"

#include <cmath>

namespace {

using namespace xvfb;

struct TSmallScreen {
    const char* Size;
    int Dpi;
    int Width, Height; // of the screen
    bool WideEnough; // for the layout's width: only the height scrolls
};

class SmallScreen : public XvfbSession, public ::testing::WithParamInterface<TSmallScreen> {
protected:
    SmallScreen()
    {
        ScreenSize = GetParam().Size;
        Dpi = GetParam().Dpi;
    }

    // Runs a command on the display; its output.
    std::string Ask(const std::string& command)
    {
        std::string text;
        FILE* p = popen(("DISPLAY=" + Display + " " + command + " 2>/dev/null").c_str(), "r");
        std::array<char, 256> buf{};
        while (p && std::fgets(buf.data(), buf.size(), p))
            text += buf.data();
        if (p)
            pclose(p);
        return text;
    }

    // The window's outer edges on the screen: the client area (xwininfo) and the window
    // manager's frame round it.
    bool Frame(int& left, int& top, int& right, int& bottom)
    {
        const std::string info = Ask("xwininfo -id " + Window);
        const std::string extents = Ask("xprop -id " + Window + " _NET_FRAME_EXTENTS");
        const auto field = [&](const char* name, int& value) {
            const std::size_t at = info.find(name);
            return at != std::string::npos && std::sscanf(info.c_str() + at + std::strlen(name), "%d", &value) == 1;
        };
        int x = 0, y = 0, w = 0, h = 0, fl = 0, fr = 0, ft = 0, fb = 0;
        if (!field("Absolute upper-left X:", x) || !field("Absolute upper-left Y:", y) || !field("Width:", w)
            || !field("Height:", h))
            return false;
        const std::size_t eq = extents.find('=');
        if (eq == std::string::npos || std::sscanf(extents.c_str() + eq + 1, "%d, %d, %d, %d", &fl, &fr, &ft, &fb) != 4)
            return false;
        left = x - fl, top = y - ft, right = x + w + fr, bottom = y + h + fb;
        return true;
    }
};

void PrintTo(const TSmallScreen& s, std::ostream* out)
{
    *out << s.Size << " at " << s.Dpi << " ppi";
}

TEST_P(SmallScreen, TheWindowIsFittedIntoTheScreenAndEveryControlStaysReachable)
{
    const TSmallScreen screen = GetParam();
    StartProgram();
    // The layout's window (frame included) is larger than the screen; once framed it is fitted in.
    int left = 0, top = 0, right = 0, bottom = 0;
    EXPECT_TRUE(WaitFor(
        [&] {
            return Frame(left, top, right, bottom) && left >= 0 && top >= 0 && right <= screen.Width
                && bottom <= screen.Height;
        },
        10s))
        << "frame " << left << "," << top << " to " << right << "," << bottom << " on " << screen.Size;
    // Still at the layout's place, give or take the device pixel a fractional ratio rounds away.
    EXPECT_LE(left, 1);
    EXPECT_LE(top, 1);

    // The drawing area keeps its size and place: its grid starts at the layout's (10, 10) and
    // runs on past the visible part of the client area.
    int clientX = -1, clientY = -1;
    ClientOrigin(clientX, clientY);
    // The pointer out of the way, to the screen's bottom-right corner.
    ASSERT_TRUE(XdoTool(
        "mousemove --sync " + std::to_string(screen.Width - 1) + " " + std::to_string(screen.Height - 1), nullptr));
    const int image = static_cast<int>(std::lround(10.0 * screen.Dpi / 120)); // the layout's 10 at this ppi
    const TShot visible = Grab(Screen, clientX, clientY, screen.Width - clientX, screen.Height - clientY);
    int minX = visible.Width, minY = visible.Height, maxX = -1;
    for (int y = 0; y < visible.Height; ++y)
        for (int x = 0; x < visible.Width; ++x)
            if (visible.At(x, y) == Green)
                minX = std::min(minX, x), minY = std::min(minY, y), maxX = std::max(maxX, x);
    EXPECT_EQ(minX, image);
    EXPECT_EQ(minY, image);
    if (screen.WideEnough) {
        // Only the height scrolls: the window takes the vertical scroll bar's breadth besides the
        // layout's width, so no horizontal bar hides the drawing area's right edge.
        const int width = static_cast<int>(std::lround(800.0 * screen.Dpi / 120));
        EXPECT_EQ(maxX, image + width - 1) << "the drawing area's right edge is hidden (by a horizontal scroll bar?)";
    } else {
        EXPECT_GT(maxX, right - clientX - 40) << "the grid ends before the visible client area does";
    }

    // Every control can be reached: Tab to the last tab stop, "Verbindungen" at the bottom
    // left, brings it into view, and Space unticks it there, on the screen.
    Keys("Tab Tab Tab Tab Tab Tab Tab");
    std::this_thread::sleep_for(500ms);
    const TShot before = Grab(Screen, 0, 0, screen.Width, screen.Height);
    Keys("space");
    TShot after;
    ASSERT_TRUE(WaitFor(
        [&] {
            after = Grab(Screen, 0, 0, screen.Width, screen.Height);
            return after != before;
        },
        3s))
        << "ticking the last check box changed nothing on the screen";
    minX = screen.Width, minY = screen.Height, maxX = -1;
    int maxY = -1;
    for (int y = 0; y < screen.Height; ++y)
        for (int x = 0; x < screen.Width; ++x)
            if (after.At(x, y) != before.At(x, y)) {
                minX = std::min(minX, x), maxX = std::max(maxX, x);
                minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
    // The box in the bottom-left of the client area, now in view.
    EXPECT_LT(maxX, screen.Width / 2);
    EXPECT_GT(minY, screen.Height / 2);
}

INSTANTIATE_TEST_SUITE_P(Screens, SmallScreen,
    ::testing::Values(TSmallScreen{"640x480", 96, 640, 480, false}, TSmallScreen{"800x600", 120, 800, 600, false},
        TSmallScreen{"1920x1080", 192, 1920, 1080, true}),
    [](const auto& info) { return std::to_string(info.param.Dpi) + "ppi"; });

} // namespace
