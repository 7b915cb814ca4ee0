// The real window at a device pixel ratio of 1.25 (120 ppi on a 96-dpi desktop): buttons, check
// boxes and scroll bars are drawn on exactly their layout's device pixels, take the mouse on
// exactly those, and the check boxes are drawn crisp.
#include "xvfb_session.h"

namespace {

using namespace xvfb;

struct TPlaced {
    const char* Name;
    int Left, Top, Width, Height; // the layout at 120 ppi, in client pixels
};

constexpr TPlaced ScrollBar1{"ScrollBar1", 672, 625, 129, 20};
constexpr TPlaced ScrollBarInterakt{"ScrollBarInterakt", 672, 657, 129, 20};
constexpr TPlaced ButtonCreate{"Button_Create", 192, 625, 91, 20};
constexpr TPlaced CheckBoxes[]
    = {{"CheckB_Zellen", 8, 656, 129, 17}, {"CheckB_Verbind", 8, 680, 129, 17}, {"CheckBox_Verbind", 8, 704, 129, 17}};
constexpr int Label2Left = 144, Label2Top = 624, Label2Width = 28, Label2Height = 16;
constexpr int LabelInteraktLeft = 640, LabelInteraktTop = 662, LabelInteraktWidth = 28, LabelInteraktHeight = 16;

int Brightness(std::uint32_t p)
{
    return static_cast<int>(((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff)) / 3;
}

// The bounding box of the pixels brighter than the black form, within a margin round a control.
TEdges Drawn(const TShot& s, int margin)
{
    TEdges box{s.Width, s.Height, -1, -1};
    for (int y = 0; y < s.Height; ++y)
        for (int x = 0; x < s.Width; ++x)
            if (Brightness(s.At(x, y)) > 20) {
                box.Left = std::min(box.Left, x - margin), box.Top = std::min(box.Top, y - margin);
                box.Right = std::max(box.Right, x - margin), box.Bottom = std::max(box.Bottom, y - margin);
            }
    return box;
}

class PlacementAt125 : public XvfbSession {
protected:
    void SetUp() override
    {
        XvfbSession::SetUp();
        StartProgram();
        ClientOrigin(ClientX, ClientY);
    }

    TShot Around(const TPlaced& c, int margin)
    {
        return Grab(Screen, ClientX + c.Left - margin, ClientY + c.Top - margin, c.Width + 2 * margin,
            c.Height + 2 * margin);
    }

    // Clicks at a client pixel; whether the picture of the given client rectangle changed.
    bool ClickChanges(int x, int y, int left, int top, int width, int height)
    {
        const auto shot = [&] { return Grab(Screen, ClientX + left, ClientY + top, width, height); };
        const TShot before = shot();
        MovePointer(x, y);
        EXPECT_TRUE(XdoTool("click 1", nullptr));
        MovePointer(420, 700); // off every control: no hover look in the pictures
        return WaitFor([&] { return shot() != before; }, 700ms);
    }

    int ClientX = -1, ClientY = -1;
};

TEST_F(PlacementAt125, ScrollBarsAndCheckBoxesAreDrawnOnTheirLayoutPixelsAndTheBoxesCrisp)
{
    MovePointer(420, 700);
    std::this_thread::sleep_for(300ms);
    for (const TPlaced& bar : {ScrollBar1, ScrollBarInterakt}) {
        const TEdges box = Drawn(Around(bar, 3), 3);
        EXPECT_EQ(box.Left, 0) << bar.Name;
        EXPECT_EQ(box.Top, 0) << bar.Name;
        EXPECT_EQ(box.Right, bar.Width - 1) << bar.Name;
        EXPECT_EQ(box.Bottom, bar.Height - 1) << bar.Name;
    }
    // A check box's box: a white square in the control's left end, whose rim (the frame, as
    // dark as the form) is one sharp step from white all round, bottom line included.
    for (const TPlaced& c : CheckBoxes) {
        const TShot s = Around(c, 0);
        TEdges white{s.Width, s.Height, -1, -1};
        for (int y = 0; y < s.Height; ++y)
            for (int x = 0; x < s.Height; ++x)
                if (Brightness(s.At(x, y)) > 200)
                    white.Left = std::min(white.Left, x), white.Top = std::min(white.Top, y),
                    white.Right = std::max(white.Right, x), white.Bottom = std::max(white.Bottom, y);
        ASSERT_GE(white.Right, 0) << c.Name;
        EXPECT_EQ(white.Right - white.Left, white.Bottom - white.Top) << c.Name << ": not square";
        EXPECT_GE(white.Top, 1) << c.Name << ": no top frame line";
        EXPECT_LE(white.Bottom, c.Height - 2) << c.Name << ": no bottom frame line";
        EXPECT_GE(white.Left, 1) << c.Name;
        int blurred = 0;
        for (int y = white.Top - 1; y <= white.Bottom + 1; ++y)
            for (int x = white.Left - 1; x <= white.Right + 1; ++x) {
                const bool rim = y < white.Top || y > white.Bottom || x < white.Left || x > white.Right;
                const bool edge = !rim && (y == white.Top || y == white.Bottom || x == white.Left || x == white.Right);
                const int b = Brightness(s.At(x, y));
                if ((rim && b > 40) || (edge && b < 200))
                    ++blurred;
            }
        std::ostringstream picture;
        for (int y = 0; y < s.Height; ++y) {
            for (int x = 0; x < s.Height + 1; ++x)
                picture << ' ' << std::hex << Brightness(s.At(x, y)) / 16;
            picture << '\n';
        }
        EXPECT_EQ(blurred, 0) << c.Name << ": pixels between frame and white on the box's edge (brightness/16):\n"
                              << picture.str();
    }
}

TEST_F(PlacementAt125, ControlsTakeTheMouseOnExactlyTheirDrawnPixels)
{
    // "Create Pts": a click adds agents, which the count label shows.
    const TPlaced& b = ButtonCreate;
    const int midY = b.Top + b.Height / 2, midX = b.Left + b.Width / 2;
    const struct {
        int X, Y;
        bool Inside;
    } buttonPoints[] = {
        {b.Left, midY, true},
        {b.Left - 1, midY, false},
        {b.Left + b.Width - 1, midY, true},
        {b.Left + b.Width, midY, false},
        {midX, b.Top, true},
        {midX, b.Top - 1, false},
        {midX, b.Top + b.Height - 1, true},
        {midX, b.Top + b.Height, false},
    };
    for (const auto& p : buttonPoints)
        EXPECT_EQ(ClickChanges(p.X, p.Y, Label2Left, Label2Top, Label2Width, Label2Height), p.Inside)
            << b.Name << " at " << p.X << "," << p.Y;

    // "InteraktionsRadius:"'s bar: a click on its page area or an arrow moves it, which its label shows.
    const TPlaced& s = ScrollBarInterakt;
    const int pageX = s.Left + s.Width - 30;
    const struct {
        int X, Y;
        bool Inside;
    } barPoints[] = {
        {pageX, s.Top, true},
        {pageX, s.Top - 1, false},
        {pageX, s.Top + s.Height - 1, true},
        {pageX, s.Top + s.Height, false},
        {s.Left, s.Top + 10, true},
        {s.Left - 1, s.Top + 10, false},
        {s.Left + s.Width - 1, s.Top + 10, true},
        {s.Left + s.Width, s.Top + 10, false},
    };
    for (const auto& p : barPoints)
        EXPECT_EQ(ClickChanges(p.X, p.Y, LabelInteraktLeft, LabelInteraktTop, LabelInteraktWidth, LabelInteraktHeight),
            p.Inside)
            << s.Name << " at " << p.X << "," << p.Y;

    // "Zellen markieren": a click ticks or unticks its box.
    const TPlaced& c = CheckBoxes[0];
    const struct {
        int X, Y;
        bool Inside;
    } boxPoints[] = {
        {c.Left + 5, c.Top, true},
        {c.Left + 5, c.Top - 1, false},
        {c.Left + 5, c.Top + c.Height - 1, true},
        {c.Left + 5, c.Top + c.Height, false},
        {c.Left, c.Top + 8, true},
        {c.Left - 1, c.Top + 8, false},
    };
    for (const auto& p : boxPoints)
        EXPECT_EQ(ClickChanges(p.X, p.Y, c.Left, c.Top, c.Height, c.Height), p.Inside)
            << c.Name << " at " << p.X << "," << p.Y;
}

} // namespace
