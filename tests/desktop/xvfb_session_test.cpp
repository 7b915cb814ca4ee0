// End to end: a session recorded in the real window under Xvfb, replayed by ruziveduz-batch and played back.
#include "xvfb_session.h"

#include <gtest/gtest.h>
#include <png.h>

#include <sys/wait.h>

#include <csignal>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace xvfb;

// A screen of 96 ppi, so the recording must carry its ppi for the batch tool, whose default is 120.
constexpr int Ppi = 96;

// A layout value at 96 ppi: value x 96 / 120, rounded half away from zero.
constexpr int Scaled(int v)
{
    return (v * Ppi * 2 + 120) / 240;
}

struct TPoint {
    int X = 0, Y = 0;
};

// Client points of the controls, from their places in the layout.
constexpr TPoint Centre(int left, int top, int width, int height)
{
    return {Scaled(left) + Scaled(width) / 2, Scaled(top) + Scaled(height) / 2};
}
constexpr TPoint CheckIndicator(int left, int top, int height)
{
    return {Scaled(left) + 7, Scaled(top) + Scaled(height) / 2};
}
constexpr TPoint CreatePts = Centre(192, 625, 91, 20);
constexpr TPoint DeletePts = Centre(288, 625, 91, 20);
constexpr TPoint AttractRepel = Centre(456, 625, 89, 20);
constexpr TPoint Zellen = CheckIndicator(8, 656, 17);
constexpr TPoint Swarming = CheckIndicator(8, 680, 17);
constexpr TPoint Verbindungen = CheckIndicator(8, 704, 17);
constexpr TPoint MausRadiusUp = {Scaled(672) + Scaled(129) - 5, Scaled(625) + Scaled(20) / 2}; // right arrow
constexpr TPoint InteraktDown = {Scaled(672) + 5, Scaled(657) + Scaled(20) / 2}; // left arrow
constexpr int ImageLeft = Scaled(10), ImageTop = Scaled(10);
constexpr int Label2Left = Scaled(144), Label2Top = Scaled(624), Label2Width = Scaled(28), Label2Height = Scaled(16);

std::string Trim(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The lines that are commands: no comments, no blank lines.
std::vector<std::string> Commands(const std::string& script)
{
    std::vector<std::string> commands;
    for (const std::string& line : Lines(script))
        if (!line.empty() && line[0] != '#')
            commands.push_back(line);
    return commands;
}

bool StartsWith(const std::string& s, const std::string& prefix)
{
    return s.rfind(prefix, 0) == 0;
}

// Width and height from a PNG's header.
std::pair<int, int> PngSize(const std::string& png)
{
    const auto be32 = [&](std::size_t at) {
        return (static_cast<unsigned char>(png.at(at)) << 24) | (static_cast<unsigned char>(png.at(at + 1)) << 16)
            | (static_cast<unsigned char>(png.at(at + 2)) << 8) | static_cast<unsigned char>(png.at(at + 3));
    };
    return {be32(16), be32(20)};
}

// A PNG's pixels as 0x00RRGGBB, as the screen's are grabbed; empty when it cannot be read.
TShot DecodePng(const std::string& png)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    TShot shot;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
        return shot;
    image.format = PNG_FORMAT_BGRA;
    shot.Width = static_cast<int>(image.width);
    shot.Height = static_cast<int>(image.height);
    shot.Pixels.resize(static_cast<std::size_t>(shot.Width) * shot.Height);
    if (!png_image_finish_read(&image, nullptr, shot.Pixels.data(), 0, nullptr))
        return {};
    for (std::uint32_t& p : shot.Pixels)
        p &= 0xffffff;
    return shot;
}

class SessionInTheWindow : public XvfbSession {
protected:
    SessionInTheWindow() { Dpi = Ppi; }

    // Some ticks between two actions, as a user leaves them.
    static void Pause() { std::this_thread::sleep_for(150ms); }

    // xdotool steps that move the pointer to a client point (and click there), with a pause after
    // each. Many steps go in one run of xdotool: the window keeps the display busy with a frame
    // per tick, and every separate run would wait its turn, lengthening the session (and with it
    // every replay of it) for nothing. No --sync: it waits long for a move to where the pointer
    // already is, and the display takes one client's requests in order anyway.
    std::string MoveStep(TPoint p) const
    {
        return "mousemove --window " + Window + " " + std::to_string(p.X) + " " + std::to_string(p.Y) + " sleep 0.15 ";
    }
    std::string ClickStep(TPoint p) const { return MoveStep(p) + "click 1 sleep 0.15 "; }

    void Click(TPoint p) { ASSERT_TRUE(XdoTool(ClickStep(p), nullptr)); }

    void PointerOffTheWindow() { ASSERT_TRUE(XdoTool("mousemove 1200 1000", nullptr)); }

    std::string GeometryOf(const std::string& window)
    {
        std::string g;
        XdoTool("getwindowgeometry " + window, &g);
        const std::size_t at = g.find("Geometry:");
        return at == std::string::npos ? "" : Trim(g.substr(at));
    }

    // The message box of a refused delete, closed as a user does: once it has the focus, Return.
    void CloseMessageBox()
    {
        const std::string main = GeometryOf(Window);
        std::string active;
        const auto boxActive = [&] {
            return XdoTool("getactivewindow", &active) && !Trim(active).empty() && GeometryOf(Trim(active)) != main;
        };
        ASSERT_TRUE(WaitFor(boxActive, 60s)) << "no message box";
        ASSERT_TRUE(XdoTool("key Return", nullptr));
        ASSERT_TRUE(WaitFor([&] { return !boxActive(); }, 10s)) << "the message box stays";
    }

    TShot CountLabel()
    {
        int x = 0, y = 0;
        ClientOrigin(x, y);
        return Grab(Screen, x + Label2Left, y + Label2Top, Label2Width, Label2Height);
    }

    void CloseWindow()
    {
        ASSERT_TRUE(XdoTool("windowactivate --sync " + Window + " key alt+F4", nullptr));
        EXPECT_EQ(Program.Wait(20s), 0) << "the program did not end with status 0 after its window was closed";
        EXPECT_EQ(ReadFile(Dir / "program.err"), "") << "console noise";
    }

    // ruziveduz-batch with no options on a script file; its status, output in out and err.
    int RunBatch(const fs::path& script, std::string& out, std::string& err)
    {
        const std::string command = std::string("'") + RUZIVEDUZ_BATCH_PROGRAM + "' '" + script.string() + "' >'"
            + (Dir / "batch.out").string() + "' 2>'" + (Dir / "batch.err").string() + "'";
        const int status = std::system(command.c_str());
        out = ReadFile(Dir / "batch.out");
        err = ReadFile(Dir / "batch.err");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_F(SessionInTheWindow, ARecordedSessionReplaysInTheBatchToolAndPlaysBackInTheWindowExactly)
{
    const fs::path recording = Dir / "session.txt";
    StartProgram({"--record", recording.string()});
    Pause();
    Click(DeletePts); // refused: there are no agents yet
    CloseMessageBox();
    std::string steps = ClickStep(CreatePts) + ClickStep(CreatePts) + ClickStep(CreatePts);
    const std::vector<TPoint> moves = {{100, 100}, {300, 250}, {500, 220}, {200, 400}};
    for (const TPoint p : moves)
        steps += MoveStep({ImageLeft + p.X, ImageTop + p.Y});
    for (const TPoint p :
        {AttractRepel, Zellen, Swarming, Verbindungen, MausRadiusUp, MausRadiusUp, InteraktDown, DeletePts})
        steps += ClickStep(p);
    ASSERT_TRUE(XdoTool(steps + "mousemove 1200 1000", nullptr, 180));
    Pause();
    const TShot recordedCount = CountLabel();
    CloseWindow();

    // What the file says: where it came from, its ppi, every action in the order it was done.
    const std::string recorded = ReadFile(recording);
    const std::vector<std::string> lines = Lines(recorded);
    ASSERT_GE(lines.size(), 4u) << recorded;
    EXPECT_TRUE(StartsWith(lines[0], "# ruziveduz ")) << lines[0];
    EXPECT_NE(lines[0].find(" session, recorded "), std::string::npos) << lines[0];
    const std::vector<std::string> commands = Commands(recorded);
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.front(), "ppi 96");
    EXPECT_TRUE(StartsWith(commands.back(), "tick ")) << "the ticks after the last action, written at close";
    std::vector<std::string> actions, pointer;
    for (const std::string& c : commands)
        if (StartsWith(c, "mouse "))
            pointer.push_back(c);
        else if (!StartsWith(c, "tick ") && !StartsWith(c, "ppi "))
            actions.push_back(c);
    EXPECT_EQ(actions,
        (std::vector<std::string>{"delete", "create", "create", "create", "attract-repel", "cells on", "swarming off",
            "lines off", "mouse-radius 51", "mouse-radius 52", "interakt-radius 39", "delete"}))
        << recorded;
    // The pointer's stops over the drawing area, in its coordinates (a move Qt reports as the
    // window appears under the pointer may come first).
    ASSERT_GE(pointer.size(), moves.size()) << recorded;
    for (std::size_t i = 0; i < moves.size(); ++i)
        EXPECT_EQ(pointer[pointer.size() - moves.size() + i],
            "mouse " + std::to_string(moves[i].X) + " " + std::to_string(moves[i].Y));

    // The batch tool replays it with no options, to the window's final count.
    const fs::path batchScript = Dir / "batch.txt";
    std::ofstream(batchScript) << recorded << "labels\npng " << (Dir / "batch.png").string() << "\n";
    std::string out, err;
    ASSERT_EQ(RunBatch(batchScript, out, err), 0) << err;
    EXPECT_EQ(out, "count=200 mouse-radius=52 interakt-radius=39\n");
    EXPECT_EQ(err, "error: List count out of bounds (-100)\n");
    EXPECT_EQ(PngSize(ReadFile(Dir / "batch.png")), std::make_pair(640, 480)) << "laid out at the recording's 96 ppi";

    // Played back in the window and recorded again.
    const fs::path played = Dir / "played.txt", again = Dir / "again.txt";
    std::ofstream(played) << recorded << "labels\npng " << (Dir / "play.png").string() << "\n";
    PointerOffTheWindow();
    StartProgram({"--play", played.string(), "--record", again.string()});
    CloseMessageBox(); // the refused delete, played
    ASSERT_TRUE(WaitFor([&] { return !ReadFile(Dir / "program.out").empty() && fs::exists(Dir / "play.png"); }, 120s))
        << "the play did not reach its end";
    EXPECT_EQ(ReadFile(Dir / "program.out"), out) << "the window's labels at the end of the play";
    EXPECT_EQ(CountLabel(), recordedCount) << "the count label reads as it did at the end of the recording";
    PointerOffTheWindow();
    CloseWindow();

    EXPECT_TRUE(ReadFile(Dir / "play.png") == ReadFile(Dir / "batch.png"))
        << "the play's last frame differs from the batch tool's";
    // The same actions at the same ticks; after the played part only the live ticks before closing.
    const std::vector<std::string> replayed = Commands(ReadFile(again));
    ASSERT_GE(replayed.size(), commands.size()) << ReadFile(again);
    EXPECT_EQ(std::vector<std::string>(replayed.begin(), replayed.begin() + static_cast<long>(commands.size())),
        commands);
    for (std::size_t i = commands.size(); i < replayed.size(); ++i)
        EXPECT_TRUE(StartsWith(replayed[i], "tick ")) << replayed[i];
    EXPECT_NE(ReadFile(again).find("# the played script " + played.string() + " ended here"), std::string::npos);
}

TEST_F(SessionInTheWindow, APausedAndSteppedSessionRecordsTheTicksThatRanAndReplaysToTheSameStateAndFrame)
{
    const fs::path recording = Dir / "session.txt";
    PointerOffTheWindow();
    // xdotool's pattern is a regular expression in the test's locale, which may be none: without a
    // UTF-8 locale it cannot match the dash, so the pattern steps over it; title() reads the bytes.
    StartProgram({"--record", recording.string(), "--paused"}, {}, "^RuziVeduz .* paused$");
    const auto title = [&] {
        std::string name;
        XdoTool("getwindowname " + Window, &name);
        return Trim(name);
    };
    // Paused: the clicks reach the simulation, and no tick runs between them; N and . step.
    ASSERT_TRUE(XdoTool(ClickStep(CreatePts) + ClickStep(CreatePts) + "mousemove 1200 1000", nullptr, 60));
    Keys("n n n");
    Click(Swarming);
    PointerOffTheWindow();
    Keys("period period");
    // Going on for a moment, ten steps slower than as fast as possible (2 ticks a second), then
    // paused again and one more step.
    Keys("minus minus minus minus minus minus minus minus minus minus p");
    EXPECT_TRUE(WaitFor([&] { return title() == "RuziVeduz"; }, 10s)) << title();
    std::this_thread::sleep_for(1200ms);
    Keys("p n");
    ASSERT_TRUE(WaitFor([&] { return title() == "RuziVeduz — paused"; }, 10s)) << title();
    // What the paused window shows, kept still for the comparison.
    int x = 0, y = 0;
    ClientOrigin(x, y);
    PointerOffTheWindow();
    const TShot shown = Grab(Screen, x + ImageLeft, y + ImageTop, Scaled(800), Scaled(600));
    const TShot shownCount = CountLabel();
    CloseWindow();

    const std::string recorded = ReadFile(recording);
    const std::vector<std::string> commands = Commands(recorded);
    ASSERT_EQ(commands.size(), 6u) << recorded;
    EXPECT_EQ(std::vector<std::string>(commands.begin(), commands.begin() + 5),
        (std::vector<std::string>{"ppi 96", "create", "create", "tick 3", "swarming off"}))
        << recorded;
    // Two steps, the ticks while going on at two a second, one step.
    ASSERT_TRUE(StartsWith(commands[5], "tick ")) << recorded;
    const int last = std::stoi(commands[5].substr(5));
    EXPECT_GE(last, 4) << recorded;
    EXPECT_LE(last, 2 + 2 * 3 + 1) << "more ticks than the rate allows: " << recorded;

    // The batch tool ends on the picture the paused window showed.
    const fs::path batchScript = Dir / "batch.txt";
    std::ofstream(batchScript) << recorded << "state\npng " << (Dir / "batch.png").string() << "\n";
    std::string out, err;
    ASSERT_EQ(RunBatch(batchScript, out, err), 0) << err;
    EXPECT_EQ(out.rfind("agents 200\n", 0), 0u) << out.substr(0, 100);
    const TShot batchFrame = DecodePng(ReadFile(Dir / "batch.png"));
    ASSERT_EQ(batchFrame.Width, shown.Width);
    ASSERT_EQ(batchFrame.Height, shown.Height);
    EXPECT_TRUE(batchFrame.Pixels == shown.Pixels) << "the paused window's picture differs from the batch tool's";

    // Played back in the window: the same state and frame.
    const fs::path played = Dir / "played.txt";
    std::ofstream(played) << recorded << "state\npng " << (Dir / "play.png").string() << "\n";
    StartProgram({"--play", played.string()});
    ASSERT_TRUE(WaitFor([&] { return fs::exists(Dir / "play.png"); }, 60s)) << "the play did not reach its end";
    EXPECT_TRUE(ReadFile(Dir / "program.out") == out) << "the played window's state differs from the batch tool's";
    EXPECT_TRUE(ReadFile(Dir / "play.png") == ReadFile(Dir / "batch.png"));
    EXPECT_EQ(CountLabel(), shownCount);
    CloseWindow();
}

TEST_F(SessionInTheWindow, WhileAScriptPlaysTheUsersInputIsIgnoredAndAfterwardsTheWindowIsTheUsersUntilStopped)
{
    const fs::path played = Dir / "played.txt", recording = Dir / "session.txt";
    std::ofstream(played) << "ppi 96\ncreate\ntick 20000\nlabels\n";
    PointerOffTheWindow();
    StartProgram({"--play", played.string(), "--record", recording.string()});

    // Buttons, check boxes, the wheel over a scroll bar, the pointer over the drawing area, keys.
    ASSERT_TRUE(XdoTool(ClickStep(CreatePts) + ClickStep(Zellen) + MoveStep(MausRadiusUp) + "click 4 click 4 "
            + MoveStep({ImageLeft + 300, ImageTop + 200}) + "key Tab Tab space Right Return mousemove 1200 1000",
        nullptr, 180));
    ASSERT_EQ(ReadFile(Dir / "program.out"), "") << "the play ended before all the input was tried";

    ASSERT_TRUE(WaitFor([&] { return !ReadFile(Dir / "program.out").empty(); }, 120s)) << "the play did not end";
    EXPECT_EQ(ReadFile(Dir / "program.out"), "count=100 mouse-radius=50 interakt-radius=40\n");
    // Now the window answers again.
    Click(CreatePts);
    PointerOffTheWindow();
    // Stopped from the terminal: the program ends by the signal, and the recording gets the ticks
    // after its last action.
    ASSERT_EQ(kill(Program.Pid(), SIGTERM), 0);
    EXPECT_EQ(Program.Wait(20s), 128 + SIGTERM);
    EXPECT_EQ(ReadFile(Dir / "program.err"), "");

    const std::string recorded = ReadFile(recording);
    const std::size_t end = recorded.find("# the played script");
    ASSERT_NE(end, std::string::npos) << recorded;
    EXPECT_EQ(Commands(recorded.substr(0, end)), (std::vector<std::string>{"ppi 96", "create", "tick 20000"}));
    const std::vector<std::string> live = Commands(recorded.substr(end));
    EXPECT_NE(std::find(live.begin(), live.end(), "create"), live.end()) << recorded;
    ASSERT_FALSE(live.empty());
    EXPECT_EQ(live.back().rfind("tick ", 0), 0u) << recorded;
}

} // namespace
