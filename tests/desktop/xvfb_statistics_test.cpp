// The statistics window on a virtual display: beside the main window, curves drawn as agents come,
// F2 and closing, and its saved table against the batch tool's for the same script.
#include "xvfb_session.h"

#include <fstream>
#include <sstream>

namespace {

using namespace xvfb;

// "Create Pts" at 120 ppi, in client pixels of the main window.
constexpr int CreateCentreX = 192 + 91 / 2, CreateCentreY = 625 + 20 / 2;
// The agents chart's series colour.
constexpr std::uint32_t AgentsBlue = 0x1f77b4;

struct TGeometry {
    int X = -1, Y = -1, Width = 0, Height = 0;
};

class StatisticsWindowTest : public XvfbSession {
protected:
    void SetUp() override
    {
        ScreenSize = "1700x1000"; // room for both windows side by side
        XvfbSession::SetUp();
    }

    // The visible window whose name matches pattern, or "".
    std::string FindWindow(const std::string& pattern)
    {
        std::string id;
        if (!XdoTool("search --onlyvisible --name '" + pattern + "'", &id))
            return "";
        return id.substr(0, id.find('\n'));
    }

    std::string WaitForWindow(const std::string& pattern)
    {
        std::string id;
        WaitFor([&] { return !(id = FindWindow(pattern)).empty(); }, 20s);
        return id;
    }

    TGeometry Geometry(const std::string& id)
    {
        std::string text;
        TGeometry g;
        if (XdoTool("getwindowgeometry --shell " + id, &text))
            std::sscanf(text.c_str(), "WINDOW=%*d\nX=%d\nY=%d\nWIDTH=%d\nHEIGHT=%d", &g.X, &g.Y, &g.Width, &g.Height);
        return g;
    }

    // Pixels within a few steps of colour in the rectangle.
    int CountNear(std::uint32_t colour, const TGeometry& g)
    {
        const TShot shot = Grab(Screen, g.X, g.Y, g.Width, g.Height);
        int n = 0;
        for (const std::uint32_t p : shot.Pixels) {
            int far = 0;
            for (int shift : {0, 8, 16})
                far = std::max(far, std::abs(int((p >> shift) & 0xff) - int((colour >> shift) & 0xff)));
            n += far <= 24;
        }
        return n;
    }

    void ClickCreate(int times)
    {
        MovePointer(CreateCentreX, CreateCentreY);
        ASSERT_TRUE(XdoTool("click --repeat " + std::to_string(times) + " --delay 150 1", nullptr));
        // Off the drawing area, so the pointer pushes no agent.
        ASSERT_TRUE(XdoTool("mousemove --sync 5 990", nullptr));
    }

    // "RuziVeduz — Statistics": xdotool's pattern is a regular expression in the test's locale, which
    // may be none, and then cannot match the dash.
    static const char* StatisticsTitle() { return "^RuziVeduz .* Statistics$"; }

    // Saves through a button of the statistics window (its Alt key) and the file dialog titled
    // title: the path typed, Return, and a file that stands there replaced when asked. True once
    // the file at path has changed.
    bool SaveThroughDialog(const std::string& statistics, const std::string& key, const std::string& title,
        const fs::path& path)
    {
        const std::string before = ReadFile(path);
        if (!XdoTool("windowactivate --sync " + statistics + " key " + key, nullptr))
            return false;
        const std::string dialog = WaitForWindow("^" + title + "$");
        if (dialog.empty())
            return false;
        XdoTool("windowactivate --sync " + dialog + " key ctrl+a type --delay 5 '" + path.string() + "'", nullptr);
        // Return, again while the dialog stands (a completion list may take the first); yes to the
        // question whether to replace the file.
        for (int attempt = 0; attempt < 5; ++attempt) {
            std::string ids;
            XdoTool("search --onlyvisible --name '^" + title + "$'", &ids);
            std::istringstream in(ids);
            for (std::string id; std::getline(in, id);)
                if (!id.empty() && id != dialog)
                    XdoTool("windowactivate --sync " + id + " key alt+y", nullptr);
            if (ids.find(dialog) != std::string::npos)
                XdoTool("windowactivate --sync " + dialog + " key Return", nullptr);
            if (WaitFor([&] { return ReadFile(path) != before; }, 2s))
                return true;
        }
        return false;
    }
};

TEST_F(StatisticsWindowTest, PlotOpensChartsBesideTheWindowThatDrawTheCurvesAndCloseAsAsked)
{
    StartProgram({"--plot"});
    const std::string statistics = WaitForWindow(StatisticsTitle());
    ASSERT_FALSE(statistics.empty()) << ReadFile(Dir / "program.err");
    std::string name;
    ASSERT_TRUE(XdoTool("getwindowname " + statistics, &name));
    EXPECT_EQ(name.substr(0, name.find_last_not_of("\r\n") + 1), "RuziVeduz \u2014 Statistics");
    // Side by side: the statistics window to the right of the main one, tops level, not over it.
    ASSERT_TRUE(WaitFor([&] { return Geometry(statistics).X > Geometry(Window).X + Geometry(Window).Width; }, 5s));
    const TGeometry main = Geometry(Window), charts = Geometry(statistics);
    EXPECT_GE(charts.X, main.X + main.Width + 8) << "frames apart";
    EXPECT_NEAR(charts.Y, main.Y, 4);
    EXPECT_LE(charts.X + charts.Width, 1700);
    EXPECT_GE(charts.Width, 400);

    // Agents come: the agents chart draws its curve in its colour.
    ClickCreate(5);
    EXPECT_TRUE(WaitFor([&] { return CountNear(AgentsBlue, charts) > 150; }, 10s))
        << CountNear(AgentsBlue, charts) << " pixels of the agents curve";

    // A picture of both windows, kept with the build for a look by eye (and for the docs).
    std::this_thread::sleep_for(1s);
    const fs::path shots = fs::path(RUZIVEDUZ_SCREENSHOTS);
    fs::create_directories(shots);
    const std::string crop = std::to_string(charts.X + charts.Width + 4) + "x"
        + std::to_string(std::max(main.Y + main.Height, charts.Y + charts.Height) + 8) + "+0+0";
    EXPECT_EQ(std::system(("convert xwd:" + (Dir / "Xvfb_screen0").string() + " -crop " + crop + " +repage "
                  + (shots / "statistics.png").string() + " 2>/dev/null")
                              .c_str()),
        0);

    // "Save picture": the charts as a PNG of the charts' size.
    const fs::path picture = Dir / "charts.png";
    ASSERT_TRUE(SaveThroughDialog(statistics, "alt+p", "Save picture", picture));
    std::string png;
    ASSERT_TRUE(WaitFor([&] { return (png = ReadFile(picture)).size() > 1000; }, 10s));
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    const auto big = [&](std::size_t at) {
        return (std::uint8_t(png[at]) << 24) | (std::uint8_t(png[at + 1]) << 16) | (std::uint8_t(png[at + 2]) << 8)
            | std::uint8_t(png[at + 3]);
    };
    EXPECT_GT(big(16), 400u) << "width";
    EXPECT_GT(big(20), 300u) << "height";

    // Closing the statistics window leaves the simulation running; F2 brings it back, and closes it.
    ASSERT_TRUE(XdoTool("windowactivate --sync " + statistics + " key alt+F4", nullptr));
    ASSERT_TRUE(WaitFor([&] { return FindWindow(StatisticsTitle()).empty(); }, 5s));
    int status = 0;
    EXPECT_FALSE(Program.Ended(&status));
    ASSERT_FALSE(FindWindow("^RuziVeduz$").empty());
    Keys("F2");
    ASSERT_FALSE(WaitForWindow(StatisticsTitle()).empty()) << "F2 in the main window shows the charts again";
    Keys("F2");
    ASSERT_TRUE(WaitFor([&] { return FindWindow(StatisticsTitle()).empty(); }, 5s)) << "F2 hides them";
    Keys("F2");
    ASSERT_FALSE(WaitForWindow(StatisticsTitle()).empty());

    // Closing the main window ends the program, both windows gone, status 0.
    ASSERT_TRUE(XdoTool("windowactivate --sync " + Window + " key alt+F4", nullptr));
    EXPECT_EQ(Program.Wait(10s), 0);
    EXPECT_EQ(ReadFile(Dir / "program.err"), "") << "console noise";
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST_F(StatisticsWindowTest, SavedTableOfAPlayedScriptIsTheBatchToolsTableEveryNTicks)
{
    const fs::path script = Dir / "session.txt";
    std::ofstream(script) << "create\ncreate\nswarming on\ncells on\nlines on\ntick 150\ninterakt-radius 40\ncreate\n"
                             "mouse 400 300\ntick 250\nstats\n";
    StartProgram({"--play", script.string(), "--plot"});
    const std::string statistics = WaitForWindow(StatisticsTitle());
    ASSERT_FALSE(statistics.empty()) << ReadFile(Dir / "program.err");
    ASSERT_TRUE(WaitFor([&] { return ReadFile(Dir / "program.out").find("tick=400 ") != std::string::npos; }, 30s))
        << "the play did not reach its end: " << ReadFile(Dir / "program.out") << ReadFile(Dir / "program.err");

    // "Save table" from its button's key, the path typed into the file dialog.
    const fs::path saved = Dir / "window.csv";
    std::ofstream(saved) << "kept until the table is complete\n";
    ASSERT_TRUE(SaveThroughDialog(statistics, "alt+t", "Save table", saved));
    const std::string table = ReadFile(saved);
    ASSERT_EQ(table.rfind("tick,", 0), 0u) << table;

    // N from the table's ticks, then the batch tool's table of the same script every N ticks.
    const std::vector<std::string> window = Lines(table);
    ASSERT_GE(window.size(), 3u);
    const long first = std::stol(window[1]), second = std::stol(window[2]);
    const long every = second - first;
    ASSERT_GT(every, 0);
    EXPECT_EQ(first, every) << "the history starts at the first tick";
    const fs::path batchTable = Dir / "batch.csv";
    ASSERT_EQ(std::system((std::string(RUZIVEDUZ_BATCH_PROGRAM) + " --table " + batchTable.string() + " --every "
                  + std::to_string(every) + " " + script.string() + " >/dev/null")
                              .c_str()),
        0);
    const std::vector<std::string> batch = Lines(ReadFile(batchTable));
    ASSERT_GE(batch.size(), 2u);
    // The window went on live after the script: its rows up to the script's last tick are the batch tool's.
    ASSERT_GE(window.size(), batch.size());
    for (std::size_t i = 0; i < batch.size(); ++i)
        ASSERT_EQ(window[i], batch[i]) << "row " << i;

    ASSERT_TRUE(XdoTool("windowactivate --sync " + Window + " key alt+F4", nullptr));
    EXPECT_EQ(Program.Wait(10s), 0);
}

} // namespace
