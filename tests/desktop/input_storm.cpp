// Input storm: the real desktop program on a virtual display, hit for minutes by seeded random X input, then closed;
// it must end with status 0 and print nothing (no sanitizer report, no Qt warning).
//
// Usage: ruziveduz-input-storm PROGRAM
// Environment:
//   RUZIVEDUZ_STORM_SECONDS  length of the storm (default 150)
//   RUZIVEDUZ_STORM_SEED     seed of the event sequence (default: a fresh one, printed)
//   RUZIVEDUZ_STORM_DIR      where the logs go (default: a fresh directory under /tmp, kept on failure)
// A failure prints the seed, the last events sent and the program's standard error.
#include "child_process.h"
#include "virtual_display.h"
#include "xtest_input.h"

#include "programrun.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using xvfb::ReadFile;
using xvfb::TRect;
using xvfb::TWindow;

// splitmix64: small and independent of the program's own generator.
class TRng {
public:
    explicit TRng(std::uint64_t seed) : FState(seed) {}
    std::uint64_t Next()
    {
        std::uint64_t z = (FState += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Both ends are included: Range(2, 3) takes Next() % 2 and gives 2 or 3. hi must not be below
    // lo, as hi - lo + 1 is the divisor.
    int Range(int lo, int hi) { return lo + static_cast<int>(Next() % static_cast<std::uint64_t>(hi - lo + 1)); }
    bool Chance(int percent) { return Range(0, 99) < percent; }
    template <class T>
    const T& Pick(const std::vector<T>& v)
    {
        // The list must have at least one element; an empty one would ask for Range(0, -1), whose
        // divisor is zero.
        return v[static_cast<std::size_t>(Range(0, static_cast<int>(v.size()) - 1))];
    }

private:
    // The whole state of the generator, so one seed gives one sequence of numbers. How many are
    // drawn for an event can depend on what the display answers, for instance whether a box is
    // open.
    std::uint64_t FState;
};

// Only ScrollBar changes how OnTarget picks a point; the other kinds are hit evenly over their
// rectangle.
enum class TKind { Button, CheckBox, ScrollBar, Image, Label };

// A control of the window, in client pixels of the 120-ppi layout.
struct TTarget {
    std::string Name;
    TKind Kind;
    TRect Rect;
};

// Builds the program's form inside the test process and reads the controls' rectangles from it, so
// the test needs no table of positions. They fit the program under test only while it runs at the
// same density, which main arranges through QT_FONT_DPI.
std::vector<TTarget> LayoutTargets(int& clientWidth, int& clientHeight)
{
    TProgramRun run(vcl::DesignPixelsPerInch);
    clientWidth = run.Form().ClientWidth;
    clientHeight = run.Form().ClientHeight;
    std::vector<TTarget> targets;
    for (const auto& component : run.Form().Components()) {
        const auto* c = dynamic_cast<const vcl::TControl*>(component.get());
        // Components that are not controls have no rectangle to aim at.
        if (!c)
            continue;
        // The first matching cast decides, and whatever matches none of them counts as a Label.
        const TKind kind = dynamic_cast<const vcl::TButton*>(c) ? TKind::Button
            : dynamic_cast<const vcl::TCheckBox*>(c)            ? TKind::CheckBox
            : dynamic_cast<const vcl::TScrollBar*>(c)           ? TKind::ScrollBar
            : dynamic_cast<const vcl::TImage*>(c)               ? TKind::Image
                                                                : TKind::Label;
        targets.push_back({c->Name, kind, {c->Left, c->Top, c->Width, c->Height}});
    }
    return targets;
}

// The last events sent, for the failure report.
class TEventLog {
public:
    explicit TEventLog(Clock::time_point start) : FStart(start) {}
    void Add(const std::string& what)
    {
        const double t = std::chrono::duration<double>(Clock::now() - FStart).count();
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%9.3f s  ", t);
        FLines.push_back(stamp + what);
        // Only the newest 60 lines are kept, while FCount goes on counting: after 61 events the
        // first line is gone and Print says "last 60 of 61".
        if (FLines.size() > 60)
            FLines.pop_front();
        ++FCount;
    }
    void Print() const
    {
        std::fprintf(stderr, "last %zu of %llu events:\n", FLines.size(), FCount);
        for (const std::string& l : FLines)
            std::fprintf(stderr, "  %s\n", l.c_str());
    }
    unsigned long long Count() const { return FCount; }

private:
    Clock::time_point FStart;
    std::deque<std::string> FLines;
    unsigned long long FCount = 0;
};

// Tab and space stand twice, so each is picked with a chance of 2 in 19 against 1 in 19 for the
// others. KeysOnControl and OnDialog both draw from this list.
const std::vector<std::string> Keys = {"Tab", "Tab", "space", "space", "Return", "KP_Enter", "Left", "Right", "Up",
    "Down", "Home", "End", "Prior", "Next", "Escape", "a", "Delete", "BackSpace", "F1"};

// One storm on one window: picks events and sends them.
class TStorm {
public:
    // The input, generator and log are held by reference and must outlive the storm. The client
    // size is the one Normalise goes back to, and it must belong to the same layout as the
    // targets.
    TStorm(xvfb::TXInput& x, TWindow main, TRng& rng, TEventLog& log, std::vector<TTarget> targets, int clientWidth,
        int clientHeight)
        : FX(x), FMain(main), FRng(rng), FLog(log), FTargets(std::move(targets)), FClientWidth(clientWidth),
          FClientHeight(clientHeight)
    {
    }

    // One random event, or a few that belong together (a drag, a key sequence).
    void Step()
    {
        // With a box open, 60% of the steps go to it and the rest are aimed at the main window as
        // usual. Without a box the chance is not rolled, so no random number is used up.
        if (const TWindow box = FX.FindDialog(FMain); box != 0 && FRng.Chance(60)) {
            OnDialog(box);
        } else {
            // Dividing 0..99 by 5 gives 0..19, so each case label weighs 5%: four labels make
            // plain left clicks 20%, and the default takes 17, 18 and 19, that is 15%.
            switch (FRng.Range(0, 99) / 5) {
            case 0:
            case 1:
            case 2:
            case 3:
                Click(Aim(), 1);
                break;
            case 4:
                Click(Aim(true), FRng.Range(2, 3));
                break;
            case 5:
            case 6:
                DoubleClick();
                break;
            case 7:
            case 8:
                Drag();
                break;
            case 9:
            case 10:
            case 11:
            case 12:
                KeysOnControl();
                break;
            case 13:
            case 14:
                Wheel();
                break;
            case 15:
                Wander();
                break;
            case 16:
                ResizeOrMinimise();
                break;
            default:
                CreateOrDelete();
                break;
            }
        }
        FX.Sync();
        // The uneven pause lets some events follow each other closely and leaves the program time
        // to work between others.
        std::this_thread::sleep_for(std::chrono::milliseconds(FRng.Range(2, 40)));
    }

    // The window back at its place and size, shown, with no box open.
    void Normalise()
    {
        // ClickTarget aims at positions of the design layout, so the window must have its design
        // size first: after a random resize to 40x40 most buttons would lie outside it. The box is
        // looked for last, after the pause, so that one still opening is found too.
        FX.Restore(FMain);
        FX.Move(FMain, 0, 0);
        FX.Resize(FMain, FClientWidth, FClientHeight);
        FX.Sync();
        std::this_thread::sleep_for(300ms);
        if (const TWindow box = FX.FindDialog(FMain))
            CloseDialog(box);
        FLog.Add("window normal");
    }

    // "Delete 100 Pts" until the error box comes, the box closed, then the crowd back. True when the box came and went.
    bool ErrorBoxRound(int creates)
    {
        Normalise();
        // The crowd is only estimated (keys reach "Create Pts" too): click until the box comes.
        TWindow box = 0;
        // The time limit turns a box that never comes into a failed round instead of an endless
        // loop.
        const auto giveUp = Clock::now() + 90s;
        while (box == 0 && Clock::now() < giveUp) {
            ClickTarget("Button_Delete");
            FX.Sync();
            // Looks for the box up to four times, 25 ms apart, before clicking again. At 100
            // agents a click, a crowd of 3000 takes about 30 clicks, or some 3 s plus the clicks
            // themselves.
            for (int k = 0; k < 4 && box == 0; ++k) {
                std::this_thread::sleep_for(25ms);
                box = FX.FindDialog(FMain);
            }
        }
        if (box == 0)
            return false;
        FLog.Add("error box open");
        // The box stays open for a varying time, so the program also runs for a while with it on
        // the screen.
        std::this_thread::sleep_for(std::chrono::milliseconds(FRng.Range(50, 500)));
        if (!CloseDialog(box))
            return false;
        for (int i = 0; i < creates; ++i) {
            ClickTarget("Button_Create");
            std::this_thread::sleep_for(30ms);
        }
        // Set rather than added to: the box shows that the crowd had run out, so the old estimate
        // is dropped and 30 creates count as 3000 agents.
        FAgents = 100 * creates;
        return true;
    }

    bool CloseDialog(TWindow box)
    {
        // "close" is not a key but a request to the window, and it must stay last in the list,
        // because ways.back() is the fallback below.
        static const std::vector<std::string> ways = {"Return", "Escape", "space", "close"};
        for (int attempt = 0; attempt < 50; ++attempt) {
            // Checked before every attempt, so that a box already gone does not send another key
            // to the main window.
            if (!FX.Viewable(box))
                return true;
            // Five attempts use a random way, which also tests the keys; the other 45 ask the
            // window to close. At 200 ms each, a box that stays is given up after about 10 s.
            const std::string& how = attempt < 5 ? FRng.Pick(ways) : ways.back();
            if (how == "close")
                FX.Close(box);
            else
                Key(how);
            FLog.Add("error box: " + how);
            FX.Sync();
            std::this_thread::sleep_for(200ms);
        }
        // The last attempt has had no check of its own yet.
        return !FX.Viewable(box);
    }

private:
    // X and Y are screen pixels. What is more than log text: Count reads the control's name from
    // its beginning, so a point on a control must start with that name.
    struct TPoint {
        int X, Y;
        std::string What;
    };

    TRect Client()
    {
        TRect r;
        // If the window cannot be measured, it is taken to be where Normalise puts it, at its
        // design size.
        if (!FX.ClientRect(FMain, r))
            r = {0, 0, FClientWidth, FClientHeight};
        return r;
    }

    // A point to act on: mostly on a control, sometimes anywhere in the window, now and then
    // outside it (but off the window's frame, whose buttons would close or shade it). Only the
    // left button goes outside: on the desktop the window manager opens menus for the others
    // and switches desktops with the wheel.
    TPoint Aim(bool inside = false)
    {
        const TRect c = Client();
        // Of 100 rolls, 65 go to a control, 25 anywhere in the client area and 10 outside. With
        // inside set the roll ends at 89, so the last branch cannot be reached.
        const int roll = FRng.Range(0, inside ? 89 : 99);
        if (roll < 65) {
            const TTarget& t = FRng.Pick(FTargets);
            return OnTarget(t, c);
        }
        if (roll < 90) {
            // A window of no width still gives Range a valid span, 0 to 0.
            const int x = FRng.Range(0, std::max(c.Width - 1, 0)), y = FRng.Range(0, std::max(c.Height - 1, 0));
            return {c.X + x, c.Y + y, "client " + std::to_string(x) + "," + std::to_string(y)};
        }
        return Outside(c);
    }

    TPoint Outside(const TRect& c)
    {
        for (int i = 0; i < 20; ++i) {
            const int x = FRng.Range(0, FX.ScreenWidth() - 1), y = FRng.Range(0, FX.ScreenHeight() - 1);
            // The margins keep clear of the frame: 12 pixels at the sides and below, 40 above,
            // where the title bar is.
            if (x < c.X - 12 || x > c.X + c.Width + 12 || y < c.Y - 40 || y > c.Y + c.Height + 12)
                return {x, y, "outside " + std::to_string(x) + "," + std::to_string(y)};
        }
        // A window resized beyond the 1280x1024 screen may leave no point outside it, so after 20
        // misses the middle of the client area is used.
        return {c.X + c.Width / 2, c.Y + c.Height / 2, "client middle"};
    }

    TPoint OnTarget(const TTarget& t, const TRect& c)
    {
        const TRect& r = t.Rect;
        int x = FRng.Range(0, std::max(r.Width - 1, 0));
        const int y = FRng.Range(0, std::max(r.Height - 1, 0));
        std::string part;
        if (t.Kind == TKind::ScrollBar) {
            // Arrows at both ends, the trough, and where the thumb may be.
            switch (FRng.Range(0, 3)) {
            case 0:
                // The arrows are taken as squares as wide as the bar is high: on a bar of 200x20
                // the left one covers x 0 to 19 and the right one 180 to 199. Each gets a quarter
                // of the hits, the whole length the other half.
                x = FRng.Range(0, r.Height - 1), part = " left arrow";
                break;
            case 1:
                x = r.Width - 1 - FRng.Range(0, r.Height - 1), part = " right arrow";
                break;
            default:
                part = " trough/thumb";
                break;
            }
        }
        return {c.X + r.X + x, c.Y + r.Y + y, t.Name + part + " +" + std::to_string(x) + "," + std::to_string(y)};
    }

    void ClickTarget(const std::string& name)
    {
        for (const TTarget& t : FTargets)
            if (t.Name == name) {
                // The window is measured anew for each click, since the window manager or an
                // earlier step may have moved it.
                const TRect c = Client();
                Click({c.X + t.Rect.X + t.Rect.Width / 2, c.Y + t.Rect.Y + t.Rect.Height / 2, name}, 1);
            }
    }

    void Click(const TPoint& p, int button)
    {
        FX.MoveTo(p.X, p.Y);
        FX.Button(button, true);
        FX.Sync();
        // The button is held for up to 30 ms, so both instant and slower clicks occur.
        std::this_thread::sleep_for(std::chrono::milliseconds(FRng.Range(0, 30)));
        FX.Button(button, false);
        FLog.Add("click " + std::to_string(button) + " at " + p.What);
        Count(p.What, button);
    }

    void DoubleClick()
    {
        const int button = FRng.Chance(80) ? 1 : 3;
        // Only the left button may land outside the window, so a right double click is aimed
        // inside.
        const TPoint p = Aim(button != 1);
        FX.MoveTo(p.X, p.Y);
        for (int i = 0; i < 2; ++i) {
            FX.Button(button, true);
            FX.Button(button, false);
            FX.Sync();
            std::this_thread::sleep_for(std::chrono::milliseconds(FRng.Range(10, 80)));
            // Both clicks count: a left double click on "Create Pts" adds 200 to the estimate.
            Count(p.What, button);
        }
        FLog.Add("double click " + std::to_string(button) + " at " + p.What);
    }

    // Press somewhere, move in steps (in and out of the window), release somewhere else.
    void Drag()
    {
        const TPoint from = Aim();
        // 40% of the drags are sent outside on purpose, and Aim adds a tenth of the rest, so about
        // 46% end off the window.
        const TPoint to = FRng.Chance(40) ? Outside(Client()) : Aim();
        FX.MoveTo(from.X, from.Y);
        FX.Button(1, true);
        const int steps = FRng.Range(1, 25);
        for (int i = 1; i <= steps; ++i) {
            // Multiplying before dividing keeps the integer steps even: from 100 to 200 in 4 steps
            // gives 125, 150, 175 and 200, each shaken by up to 3 pixels. The release happens
            // wherever the last step ended.
            FX.MoveTo(from.X + (to.X - from.X) * i / steps + FRng.Range(-3, 3),
                from.Y + (to.Y - from.Y) * i / steps + FRng.Range(-3, 3));
            FX.Sync();
            std::this_thread::sleep_for(std::chrono::milliseconds(FRng.Range(1, 15)));
        }
        FX.Button(1, false);
        FLog.Add("drag from " + from.What + " to " + to.What + " in " + std::to_string(steps) + " steps");
    }

    void Key(const std::string& name)
    {
        FX.Key(name.c_str(), true);
        FX.Key(name.c_str(), false);
    }

    // Focus a control (by clicking it or with Tab), then a few keys.
    void KeysOnControl()
    {
        std::string what;
        // In the other 40% the keys go to whatever has the focus already.
        if (FRng.Chance(60)) {
            const TTarget& t = FRng.Pick(FTargets);
            const TRect c = Client();
            const TPoint p = OnTarget(t, c);
            FX.MoveTo(p.X, p.Y);
            FX.Button(1, true);
            FX.Button(1, false);
            Count(p.What, 1);
            what = "focus " + p.What + ";";
        }
        const int n = FRng.Range(1, 6);
        for (int i = 0; i < n; ++i) {
            const std::string& k = FRng.Pick(Keys);
            // Shift goes only with Tab, to walk the focus backwards. It has to be released after
            // the key, or it would stay down for all later input.
            const bool shift = k == "Tab" && FRng.Chance(30);
            if (shift)
                FX.Key("Shift_L", true);
            Key(k);
            if (shift)
                FX.Key("Shift_L", false);
            what += std::string(" ") + (shift ? "shift+" : "") + k;
            FX.Sync();
            std::this_thread::sleep_for(std::chrono::milliseconds(FRng.Range(1, 20)));
        }
        FLog.Add("keys" + std::string(what.empty() ? "" : " ") + what);
    }

    void Wheel()
    {
        const TPoint p = Aim(true);
        // By X convention buttons 4 and 5 are the vertical wheel and 6 and 7 the horizontal one;
        // each press and release is one notch.
        const int button = FRng.Chance(80) ? FRng.Range(4, 5) : FRng.Range(6, 7);
        const int notches = FRng.Range(1, 10);
        FX.MoveTo(p.X, p.Y);
        for (int i = 0; i < notches; ++i) {
            FX.Button(button, true);
            FX.Button(button, false);
        }
        FLog.Add("wheel " + std::to_string(button) + " x" + std::to_string(notches) + " at " + p.What);
    }

    // The pointer over the drawing area and beyond, button up: the mouse force follows it.
    void Wander()
    {
        const TRect c = Client();
        const int steps = FRng.Range(5, 40);
        for (int i = 0; i < steps; ++i) {
            FX.MoveTo(c.X + FRng.Range(-50, 850), c.Y + FRng.Range(-50, 650));
            FX.Sync();
            std::this_thread::sleep_for(3ms);
        }
        FLog.Add("pointer wandered " + std::to_string(steps) + " steps");
    }

    void ResizeOrMinimise()
    {
        const int roll = FRng.Range(0, 3);
        if (roll == 0) {
            FX.Iconify(FMain);
            FX.Sync();
            // The window stays minimised for a random time, so the program also runs while hidden.
            std::this_thread::sleep_for(std::chrono::milliseconds(FRng.Range(50, 600)));
            FX.Restore(FMain);
            FLog.Add("minimised and restored");
            return;
        }
        // Each roll has a quarter of the chances: 0 minimises, 1 makes the window tiny, 2 makes it
        // larger than the screen, and 3 keeps these values and so brings the design size back.
        int w = FClientWidth, h = FClientHeight;
        if (roll == 1)
            w = FRng.Range(1, 60), h = FRng.Range(1, 60);
        else if (roll == 2)
            w = FRng.Range(2000, 5000), h = FRng.Range(1500, 4000);
        FX.Resize(FMain, w, h);
        FLog.Add("resize to " + std::to_string(w) + "x" + std::to_string(h));
    }

    // A deliberate click on "Create Pts" or "Delete 100 Pts" that keeps a few thousand agents.
    void CreateOrDelete()
    {
        // Below 2000 agents it creates, from 4000 on it deletes, and in between it creates 55
        // times in 100. That is a gain of about 10 agents a step, so the crowd drifts slowly and
        // does not stick to either bound.
        const bool create = FAgents < 2000 || (FAgents < 4000 && FRng.Chance(55));
        ClickTarget(create ? "Button_Create" : "Button_Delete");
    }

    // Keeps the estimate of the crowd: a left click on a button's middle is a click.
    void Count(const std::string& what, int button)
    {
        if (button != 1)
            return;
        // A prefix test, because What may go on after the name: "Button_Create +12,5" counts just
        // as the bare name from ClickTarget does.
        if (what.rfind("Button_Create", 0) == 0)
            FAgents += 100;
        else if (what.rfind("Button_Delete", 0) == 0)
            FAgents = std::max(FAgents - 100, 0);
    }

    void OnDialog(TWindow box)
    {
        TRect r;
        // If the box vanished before it could be measured, the step falls through to a key.
        if (FRng.Chance(30) && FX.ClientRect(box, r)) {
            const int x = r.X + FRng.Range(0, std::max(r.Width - 1, 0)),
                      y = r.Y + FRng.Range(0, std::max(r.Height - 1, 0));
            FX.MoveTo(x, y);
            FX.Button(1, true);
            FX.Button(1, false);
            FLog.Add("click in the error box at +" + std::to_string(x - r.X) + "," + std::to_string(y - r.Y));
            return;
        }
        // The list holds Return, Escape and space, which CloseDialog uses too, so a step may well
        // end the box.
        const std::string& k = FRng.Pick(Keys);
        Key(k);
        FLog.Add("key " + k + " to the error box");
    }

    xvfb::TXInput& FX;
    TWindow FMain;
    TRng& FRng;
    TEventLog& FLog;
    std::vector<TTarget> FTargets;
    int FClientWidth, FClientHeight;
    int FAgents = 0; // an estimate: not every click lands
};

long long EnvOr(const char* name, long long fallback)
{
    const char* v = std::getenv(name);
    // Only an unset or empty variable gives the fallback. Text is read up to the first character
    // that is not a digit: "12x" gives 12 and "abc" gives 0.
    return v && *v ? std::strtoll(v, nullptr, 10) : fallback;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PROGRAM\n", argv[0]);
        // Status 2 marks wrong usage, apart from the 1 of a failed storm.
        return 2;
    }
    const std::string program = argv[1];
    // The inner call supplies the fallback, so RUZIVEDUZ_STORM_SECONDS wins over
    // RUZIVEDUZ_STORM_DEFAULT_SECONDS, and 150 applies when neither is set.
    const long long seconds = EnvOr("RUZIVEDUZ_STORM_SECONDS", EnvOr("RUZIVEDUZ_STORM_DEFAULT_SECONDS", 150));
    const std::uint64_t seed
        = static_cast<std::uint64_t>(EnvOr("RUZIVEDUZ_STORM_SEED", std::random_device{}() % 1000000000));
    std::printf("input storm: seed %llu, %lld s (repeat with RUZIVEDUZ_STORM_SEED=%llu RUZIVEDUZ_STORM_SECONDS=%lld)\n",
        static_cast<unsigned long long>(seed), seconds, static_cast<unsigned long long>(seed), seconds);
    // Without the flush a piped output could lose the seed if the test were killed midway.
    std::fflush(stdout);

    fs::path dir;
    if (const char* d = std::getenv("RUZIVEDUZ_STORM_DIR"); d && *d) {
        dir = d;
        fs::create_directories(dir);
    } else {
        // mkdtemp writes the final name over the X's, so the template must be a writable array.
        char tmpl[] = "/tmp/ruziveduz-storm-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    const auto start = Clock::now();
    TEventLog log(start);
    TRng rng(seed);
    xvfb::TVirtualDisplay display;
    // Declared after the display and so destroyed before it, on every return from main.
    xvfb::TProcess app;
    // Reports everything known and returns 1, so that a caller can write "return fail(...)". The
    // screen is saved before the program is killed, while its window is still there.
    const auto fail = [&](const std::string& why) {
        std::fprintf(stderr, "input storm FAILED: %s\nseed %llu after %.1f s\n", why.c_str(),
            static_cast<unsigned long long>(seed), std::chrono::duration<double>(Clock::now() - start).count());
        log.Print();
        const std::string err = ReadFile(dir / "program.err");
        // The size is the full one, but at most the first 20000 bytes are printed; the rest is in
        // the log file.
        std::fprintf(stderr, "program's standard error (%zu bytes):\n%.20000s\nlogs in %s\n", err.size(), err.c_str(),
            dir.c_str());
        // What the screen showed, for a look by eye.
        const std::string shot
            = "xwd -root -silent -display " + display.Name() + " -out " + (dir / "screen.xwd").string();
        if (!display.Name().empty() && std::system(shot.c_str()) == 0)
            std::fprintf(stderr, "screen at the failure: %s\n", (dir / "screen.xwd").c_str());
        app.Kill();
        return 1;
    };

    // An empty string means the display started; any other text is the reason it did not.
    if (const std::string why = display.Start(dir, 1280, 1024, 120); !why.empty())
        return fail(why);
    // The xcb platform makes Qt an X client, which the XTest input can reach, and 120 dpi makes
    // its layout match the rectangles from LayoutTargets.
    if (!app.Start({program}, {"DISPLAY=" + display.Name(), "QT_QPA_PLATFORM=xcb", "QT_FONT_DPI=120"},
            dir / "program.out", dir / "program.err"))
        return fail("cannot start " + program);
    xvfb::TXInput x(display.Name());
    if (!x.Open() || !x.HasXTest())
        return fail("no X display with the XTest extension");
    TWindow main = 0;
    int status = 0;
    for (int i = 0; i < 3000 && main == 0; ++i) { // a sanitizer build starts slowly
        // Asked before looking for the window, so a crash at start-up is reported with its status
        // and not as a missing window. The loop waits for at least 3000 x 20 ms, a minute.
        if (app.Ended(&status))
            return fail("the program ended at start-up with status " + std::to_string(status));
        main = x.FindMain("RuziVeduz");
        std::this_thread::sleep_for(20ms);
    }
    if (main == 0)
        return fail("the window never appeared");
    std::this_thread::sleep_for(1s);

    int clientWidth = 0, clientHeight = 0;
    std::vector<TTarget> targets = LayoutTargets(clientWidth, clientHeight);
    TStorm storm(x, main, rng, log, std::move(targets), clientWidth, clientHeight);
    constexpr int creates = 30; // a few thousand agents
    // The first round comes before the storm, so the storm starts with a known crowd of 3000 and
    // even a very short run has tested the box once.
    if (!storm.ErrorBoxRound(creates))
        return fail("the error box of \"Delete 100 Pts\" did not come and go");
    // Counted from the start of the test, so start-up and the first round use up part of the time;
    // if they take all of it, no random step is made.
    const auto end = start + std::chrono::seconds(seconds);
    auto nextRound = Clock::now() + std::chrono::seconds(rng.Range(20, 40));
    int rounds = 1;
    while (Clock::now() < end) {
        storm.Step();
        // Checked after every step, so the log still ends with the events that came just before
        // the program's end.
        if (app.Ended(&status))
            return fail("the program ended during the storm with status " + std::to_string(status));
        if (display.WindowManagerEnded())
            return fail("the window manager ended during the storm");
        if (Clock::now() > nextRound) {
            if (!storm.ErrorBoxRound(creates))
                return fail("the error box of \"Delete 100 Pts\" did not come and go");
            ++rounds;
            nextRound = Clock::now() + std::chrono::seconds(rng.Range(20, 40));
        }
    }

    // Brings the window back and closes a box left by the last step, so that the close request
    // reaches the main window with nothing in front of it.
    storm.Normalise();
    log.Add("close the window");
    x.Close(main);
    x.Sync();
    status = app.Wait(180s);
    // -1 stands for a program still running after 180 s, so it is told apart from a bad exit
    // status.
    if (status == -1)
        return fail("the program did not end after its window was closed");
    if (status != 0)
        return fail("the program ended with status " + std::to_string(status));
    // Read only once the program has ended, so that messages written during its shutdown count
    // too.
    const std::string err = ReadFile(dir / "program.err");
    if (!err.empty())
        return fail("the program wrote to its standard error");
    std::printf(
        "input storm passed: seed %llu, %llu events in %.0f s, %d error boxes opened and closed, exit status 0, "
        "nothing on standard error\n",
        static_cast<unsigned long long>(seed), log.Count(), std::chrono::duration<double>(Clock::now() - start).count(),
        rounds);
    // Reached only on success, so failed runs keep their logs. A directory named by the caller is
    // kept as well.
    if (!std::getenv("RUZIVEDUZ_STORM_DIR"))
        fs::remove_all(dir);
    return 0;
}
