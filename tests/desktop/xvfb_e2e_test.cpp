// End to end: the real ruziveduz on a virtual X display at 120 ppi with a window manager,
// driven with xdotool and checked on the display's own framebuffer.
#include "xvfb_session.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace {

using namespace xvfb;

// The layout at 120 ppi, in client pixels.
constexpr int ImageLeft = 10, ImageTop = 10, ImageWidth = 800, ImageHeight = 600;
constexpr int ClientWidth = 824, ClientHeight = 729;
constexpr int Label2Left = 144, Label2Top = 624, Label2Width = 28, Label2Height = 16;
constexpr int CreateCentreX = 192 + 91 / 2, CreateCentreY = 625 + 20 / 2;

TEST_F(XvfbSession, TheRealWindowAt120PpiCreatesMovesAvoidsThePointerAndClosesCleanly)
{
    // At a pace the screen can follow: a hundred agents tick thousands of times a second, and the
    // first picture that shows them must not lie more than a few ticks after the click.
    StartProgram({"--tick-rate", "200"});

    std::string geometry;
    ASSERT_TRUE(XdoTool("getwindowgeometry " + Window, &geometry));
    EXPECT_NE(geometry.find("Geometry: " + std::to_string(ClientWidth) + "x" + std::to_string(ClientHeight)),
        std::string::npos)
        << geometry;
    int clientX = -1, clientY = -1;
    ClientOrigin(clientX, clientY);

    // The window carries the program's icon, not an empty one: _NET_WM_ICON read as plain numbers
    // (width, height, then ARGB pixels), which xprop prints the same under any locale or none.
    std::string icon;
    FILE* p = popen(
        ("DISPLAY=" + Display + " xprop -id " + Window + " -notype -f _NET_WM_ICON 32c '=$0+' _NET_WM_ICON 2>/dev/null")
            .c_str(),
        "r");
    std::array<char, 4096> buf{};
    while (p && std::fgets(buf.data(), buf.size(), p))
        icon += buf.data();
    if (p)
        pclose(p);
    std::vector<unsigned long long> iconValues;
    if (const std::size_t eq = icon.find('='); eq != std::string::npos) {
        std::istringstream numbers(icon.substr(eq + 1));
        std::string number;
        while (std::getline(numbers, number, ','))
            iconValues.push_back(std::stoull(number));
    }
    ASSERT_GE(iconValues.size(), 3u) << icon.substr(0, 300);
    const unsigned long long iconPixels = iconValues[0] * iconValues[1];
    EXPECT_GT(iconPixels, 0u);
    EXPECT_GE(iconValues.size(), 2 + iconPixels);
    EXPECT_TRUE(std::any_of(iconValues.begin() + 2, iconValues.end(), [](unsigned long long v) {
        return (v >> 24) != 0;
    })) << "every pixel of the icon is transparent";
    const int imageX = clientX + ImageLeft, imageY = clientY + ImageTop;
    const auto image = [&] { return Grab(Screen, imageX, imageY, ImageWidth, ImageHeight); };

    // The grid fills exactly the drawing area: 800 x 600 at (10, 10) of the client area. Watched
    // until it does: the first picture may reach the screen in parts.
    TShot around;
    int minX = 0, minY = 0, maxX = 0, maxY = 0;
    const auto gridBox = [&] {
        around = Grab(Screen, clientX, clientY, ImageLeft + ImageWidth + 10, ImageTop + ImageHeight + 10);
        minX = around.Width, minY = around.Height, maxX = -1, maxY = -1;
        for (int y = 0; y < around.Height; ++y)
            for (int x = 0; x < around.Width; ++x)
                if (around.At(x, y) == Green) {
                    minX = std::min(minX, x), maxX = std::max(maxX, x);
                    minY = std::min(minY, y), maxY = std::max(maxY, y);
                }
        return minX == ImageLeft && minY == ImageTop && maxX == ImageLeft + ImageWidth - 1
            && maxY == ImageTop + ImageHeight - 1;
    };
    static_cast<void>(WaitFor(gridBox, 10s)); // the checks below tell what is still wrong
    ASSERT_GT(std::count(around.Pixels.begin(), around.Pixels.end(), Green), 1000) << "no grid";
    EXPECT_EQ(minX, ImageLeft);
    EXPECT_EQ(minY, ImageTop);
    EXPECT_EQ(maxX, ImageLeft + ImageWidth - 1);
    EXPECT_EQ(maxY, ImageTop + ImageHeight - 1);
    EXPECT_EQ(around.At(ImageLeft - 1, ImageTop + 100), 0u) << "the window is black round the drawing area";

    const auto label2
        = [&] { return Grab(Screen, clientX + Label2Left, clientY + Label2Top, Label2Width, Label2Height); };
    const TShot countBefore = label2();

    // "Create Pts": the first frame that shows agents has them in the band 250-299, give or
    // take their radius and the few pixels of the ticks run before it reached the screen.
    MovePointer(CreateCentreX, CreateCentreY);
    TProcess click; // not waited for: the screen is watched from the moment the click goes out
    click.Start({"xdotool", "click", "1"}, {"DISPLAY=" + Display}, "/dev/null", "/dev/null");
    // Watched without pause: the ticks run at hundreds a second.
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
    const TShot first = image();
    EXPECT_EQ(click.Wait(10s), 0);
    ASSERT_GT(CountRed(first), 0) << "no agents appeared";
    const int red = CountRed(first);
    EXPECT_GT(red, 100);
    // Agents move a pixel a tick at most at first: a busy machine that lets a dozen ticks pass
    // before the picture is read may carry some of them a little farther.
    const int nearBand = CountRed(first, [](int, int y) { return y >= 250 - 3 - 10 && y <= 299 + 3 + 10; });
    const int farFromBand = CountRed(first, [](int, int y) { return y < 150 || y > 400; });
    EXPECT_GE(nearBand, red * 95 / 100) << "of " << red << " red pixels";
    EXPECT_EQ(farFromBand, 0) << "of " << red << " red pixels";

    // Into the thick of them with the pointer: they are pushed out of its radius of 50, so no
    // disc or line stays within 30 pixels (an agent right under the pointer gets no force and
    // may stay there, hence the inner 12).
    int bestX = 0, bestY = 0, best = -1;
    for (int cy = 250; cy < 300; cy += 5)
        for (int cx = 40; cx < ImageWidth - 40; cx += 5) {
            const int n = CountRed(first, [&](int x, int y) { return std::hypot(x - cx, y - cy) <= 30; });
            if (n > best)
                best = n, bestX = cx, bestY = cy;
        }
    MovePointer(ImageLeft + bestX, ImageTop + bestY);
    const auto inRing = [&](int x, int y) {
        const double r = std::hypot(x - bestX, y - bestY);
        return r >= 12 && r <= 30;
    };
    EXPECT_GT(CountRed(first, inRing), 0) << "nothing near the chosen point to push away";
    TShot hole;
    EXPECT_TRUE(WaitFor(
        [&] {
            hole = image();
            return CountRed(hole, inRing) == 0;
        },
        5s))
        << CountRed(hole, inRing) << " red pixels stay within 12-30 px of the pointer at " << bestX << "," << bestY;
    EXPECT_GT(CountRed(hole), 0);

    EXPECT_NE(label2(), countBefore) << "the count label still shows 0000";

    // The agents keep moving: two pictures a moment apart differ.
    const TShot a = image();
    std::this_thread::sleep_for(100ms);
    EXPECT_NE(image(), a);

    // The whole window with its frame, kept with the build for a look by eye.
    MovePointer(ClientWidth + 200, ClientHeight + 100); // the cursor out of the picture
    const fs::path shots = fs::path(RUZIVEDUZ_SCREENSHOTS);
    fs::create_directories(shots);
    const int frameBottom = 6; // openbox's bottom handle
    const std::string crop = std::to_string(clientX * 2 + ClientWidth) + "x"
        + std::to_string(clientY + ClientHeight + frameBottom) + "+0+0";
    EXPECT_EQ(std::system(("convert xwd:" + (Dir / "Xvfb_screen0").string() + " -crop " + crop + " +repage "
                  + (shots / "window.png").string() + " 2>/dev/null")
                              .c_str()),
        0);

    // Closed as a user would: the window manager's Alt+F4 asks the window to close.
    ASSERT_TRUE(XdoTool("windowactivate --sync " + Window + " key alt+F4", nullptr));
    EXPECT_EQ(Program.Wait(10s), 0) << "the program did not end with status 0 after its window was closed";
    EXPECT_EQ(ReadFile(Dir / "program.err"), "") << "console noise";
    EXPECT_EQ(ReadFile(Dir / "program.out"), "");
}

} // namespace
