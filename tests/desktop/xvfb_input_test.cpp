// The real window under Xvfb at 120 ppi, driven with real keys and mouse: the scroll bars' arrow
// keys and focus, and a mouse-up on "Attract/Repel" released away from the button.
#include "xvfb_session.h"

#include <cmath>

namespace {

using namespace xvfb;

// The layout at 120 ppi, in client pixels.
constexpr int ImageLeft = 10, ImageTop = 10, ImageWidth = 800, ImageHeight = 600;
constexpr int ScrollBar1Left = 672, ScrollBar1Top = 625, ScrollBarWidth = 129, ScrollBarHeight = 20;
constexpr int LabelRadiusLeft = 640, LabelRadiusTop = 630, LabelRadiusWidth = 28, LabelRadiusHeight = 16;
constexpr int CreateCentreX = 192 + 91 / 2, CreateCentreY = 625 + 20 / 2;
constexpr int AttractCentreX = 456 + 89 / 2, AttractCentreY = 625 + 20 / 2;

TEST_F(XvfbSession, ScrollBarArrowKeysMoveTheWayTheyPointAndTheFocusShows)
{
    StartProgram();
    int clientX = -1, clientY = -1;
    ClientOrigin(clientX, clientY);
    const auto bar = [&] {
        return Grab(Screen, clientX + ScrollBar1Left, clientY + ScrollBar1Top, ScrollBarWidth, ScrollBarHeight);
    };
    const auto label = [&] {
        return Grab(Screen, clientX + LabelRadiusLeft, clientY + LabelRadiusTop, LabelRadiusWidth, LabelRadiusHeight);
    };
    // Waits for the label to show something other than (or the same as) a picture of it.
    const auto labelBecomes
        = [&](const TShot& than, bool same) { return WaitFor([&] { return (label() == than) == same; }, 3s); };

    // "MausRadius:"'s bar is the first tab stop; Tab and back makes the focus a keyboard one.
    Keys("Tab shift+Tab");
    std::this_thread::sleep_for(300ms);
    const TShot focused = bar();
    Keys("Tab");
    EXPECT_TRUE(WaitFor([&] { return bar() != focused; }, 3s)) << "the bar looks the same without the focus";
    Keys("shift+Tab");
    EXPECT_TRUE(WaitFor([&] { return bar() == focused; }, 3s)) << "the bar does not show the focus again";

    // At the left end (5) Right must move it (to 6) and Left back; at the right end (200) Left
    // must move it. Turned round, each of these keys would push against the end and change nothing.
    Keys("Home");
    std::this_thread::sleep_for(300ms);
    const TShot at5 = label();
    Keys("Right");
    EXPECT_TRUE(labelBecomes(at5, false)) << "Right did not move the bar up from its minimum";
    Keys("Left");
    EXPECT_TRUE(labelBecomes(at5, true)) << "Left did not bring it back to its minimum";
    Keys("End");
    EXPECT_TRUE(labelBecomes(at5, false));
    std::this_thread::sleep_for(300ms);
    const TShot at200 = label();
    Keys("Left");
    EXPECT_TRUE(labelBecomes(at200, false)) << "Left did not move the bar down from its maximum";
    Keys("Right");
    EXPECT_TRUE(labelBecomes(at200, true)) << "Right did not bring it back to its maximum";
}

TEST_F(XvfbSession, AttractRepelFlipsOnAReleaseAwayFromTheButton)
{
    StartProgram();
    int clientX = -1, clientY = -1;
    ClientOrigin(clientX, clientY);
    const auto image = [&] { return Grab(Screen, clientX + ImageLeft, clientY + ImageTop, ImageWidth, ImageHeight); };

    MovePointer(CreateCentreX, CreateCentreY);
    ASSERT_TRUE(XdoTool("click 1", nullptr));
    ASSERT_TRUE(WaitFor([&] { return CountRed(image()) > 100; }, 10s)) << "no agents appeared";

    // Pressed on the button, dragged off it onto the bare form and released there.
    MovePointer(AttractCentreX, AttractCentreY);
    ASSERT_TRUE(XdoTool("mousedown 1", nullptr));
    MovePointer(700, 700);
    ASSERT_TRUE(XdoTool("mouseup 1", nullptr));
    std::this_thread::sleep_for(200ms);

    // A free spot with agents round it: pulled in, they reach the pointer; pushed away (the
    // sign unflipped), none comes within 10 pixels of it.
    const TShot before = image();
    int bestX = -1, bestY = -1, best = 0;
    for (int cy = 215; cy <= 335; cy += 4)
        for (int cx = 60; cx < ImageWidth - 60; cx += 4) {
            if (CountRedAround(before, cx, cy, 0, 18) > 0)
                continue;
            const int around = CountRedAround(before, cx, cy, 22, 40);
            if (around > best)
                best = around, bestX = cx, bestY = cy;
        }
    ASSERT_GT(best, 0) << "no free spot with agents round it";
    MovePointer(ImageLeft + bestX, ImageTop + bestY);
    const auto atPointer = [&] { return CountRedAround(image(), bestX, bestY, 0, 10); };
    EXPECT_TRUE(WaitFor([&] { return atPointer() >= 10; }, 5s))
        << "the agents round " << bestX << "," << bestY << " were not pulled in: the mouse-up did not arrive";
}

} // namespace
