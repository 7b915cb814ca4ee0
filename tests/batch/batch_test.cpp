// Tests of ruziveduz-batch: golden scripts (the .txt files beside this one) with outcomes worked out by hand, parse
// errors, a pinned long run and the program's command line.
#include "programrun.h"
#include "script/script.h"
#include "vcl/application.h"
#include "veskSteer.h"

#include <gtest/gtest.h>
#include <png.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct TRunResult {
    int Status = -1;
    std::string Out;
    std::string Err;
};

TRunResult Run(std::istream& in, const std::string& name, int ppi, const batch::TBatchOptions& options)
{
    std::ostringstream out, err;
    TRunResult r;
    r.Status = batch::RunBatchScript(in, name, ppi, out, err, options);
    r.Out = out.str();
    r.Err = err.str();
    return r;
}

TRunResult RunScript(const std::string& script, int ppi = 120, const batch::TBatchOptions& options = {})
{
    std::istringstream in(script);
    return Run(in, "t.txt", ppi, options);
}

// One of the golden scripts in this folder, as `ruziveduz-batch NAME` runs it: files it writes
// land in the current directory.
TRunResult RunGoldenScript(const std::string& name, const batch::TBatchOptions& options = {})
{
    std::ifstream in(fs::path(RUZIVEDUZ_BATCH_SCRIPTS) / name);
    EXPECT_TRUE(in.is_open()) << name;
    return Run(in, name, 120, options);
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream s(text);
    for (std::string line; std::getline(s, line);)
        lines.push_back(line);
    return lines;
}

struct TAgentState {
    int X = 0, Y = 0;
    double VX = 0, VY = 0, MinDist = 0;
};

// Every block that `state` printed, in order.
std::vector<std::vector<TAgentState>> StateBlocks(const std::string& out)
{
    std::vector<std::vector<TAgentState>> blocks;
    const std::vector<std::string> lines = Lines(out);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        int n = 0;
        if (std::sscanf(lines[k].c_str(), "agents %d", &n) != 1)
            continue;
        std::vector<TAgentState> agents;
        for (int i = 0; i < n && k + 1 < lines.size(); ++i) {
            TAgentState a;
            int index = -1;
            EXPECT_EQ(
                std::sscanf(lines[++k].c_str(), "%d %d %d %lf %lf %lf", &index, &a.X, &a.Y, &a.VX, &a.VY, &a.MinDist),
                6);
            EXPECT_EQ(index, i);
            agents.push_back(a);
        }
        blocks.push_back(agents);
    }
    return blocks;
}

// The line `state` printed for agent i in its n-th block.
std::string AgentLine(const std::string& out, int block, int i)
{
    const std::vector<std::string> lines = Lines(out);
    int seen = -1;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (lines[k].rfind("agents ", 0) == 0 && ++seen == block)
            return k + 1 + static_cast<std::size_t>(i) < lines.size() ? lines[k + 1 + static_cast<std::size_t>(i)] : "";
    }
    return "";
}

using TRgb = std::array<int, 3>;

struct TRgbImage {
    int Width = 0, Height = 0;
    std::vector<unsigned char> Rgb;
    TRgb At(int x, int y) const
    {
        const std::size_t o
            = (static_cast<std::size_t>(y) * static_cast<std::size_t>(Width) + static_cast<std::size_t>(x)) * 3;
        return {Rgb[o], Rgb[o + 1], Rgb[o + 2]};
    }
};

TRgbImage ReadPng(const std::string& path)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    TRgbImage result;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        ADD_FAILURE() << path << ": " << image.message;
        return result;
    }
    EXPECT_EQ(image.format, static_cast<png_uint_32>(PNG_FORMAT_RGB)) << path << " is not stored as plain RGB";
    image.format = PNG_FORMAT_RGB;
    result.Rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, result.Rgb.data(), 0, nullptr)) {
        ADD_FAILURE() << path << ": " << image.message;
        return {};
    }
    result.Width = static_cast<int>(image.width);
    result.Height = static_cast<int>(image.height);
    return result;
}

std::uint64_t Fnv1a(const void* data, std::size_t size)
{
    std::uint64_t h = 14695981039346656037ull;
    for (std::size_t i = 0; i < size; ++i) {
        h ^= static_cast<const unsigned char*>(data)[i];
        h *= 1099511628211ull;
    }
    return h;
}

constexpr TRgb Black = {0, 0, 0};
constexpr TRgb Green = {0, 128, 0};
constexpr TRgb Blue = {0, 0, 255}; // occupied cell
constexpr TRgb LightBlue = {125, 165, 255}; // cell next to an occupied one

// A scratch directory per test, the current directory while it runs, removed afterwards.
class BatchFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        Dir = fs::temp_directory_path() / ("ruziveduz-batch-test-" + std::to_string(getpid()) + "-" + info->name());
        fs::remove_all(Dir);
        fs::create_directories(Dir);
        Before = fs::current_path();
        fs::current_path(Dir);
    }
    void TearDown() override
    {
        fs::current_path(Before);
        fs::remove_all(Dir);
    }

    std::string File(const std::string& name) const { return (Dir / name).string(); }

    fs::path Dir;
    fs::path Before;
};

TEST(BatchStartUp, TheFirstAgentsAreTheOnesTheRandomSequenceGives)
{
    const TRunResult r = RunGoldenScript("start_up.txt");
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    const std::vector<std::string> lines = Lines(r.Out);
    ASSERT_EQ(lines.size(), 103u);
    EXPECT_EQ(lines[0], "count=0000 mouse-radius=50 interakt-radius=40");
    EXPECT_EQ(lines[1], "agents 100");
    // No check has run yet, so MinDist is still the new agent's 0.
    EXPECT_EQ(lines[2], "0 0 251 1 -1 0");
    EXPECT_EQ(lines[3], "1 218 283 -1 -1 0");
    EXPECT_EQ(lines[4], "2 297 271 -1 0 0");
    EXPECT_EQ(lines[102], "count=100 mouse-radius=50 interakt-radius=40");
}

TEST(BatchErrors, DeleteBelowAHundredReportsTheListErrorAndTheRunGoesOn)
{
    const TRunResult r = RunGoldenScript("delete_below_a_hundred.txt");
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Out,
        "count=0000 mouse-radius=50 interakt-radius=40\n"
        "count=100 mouse-radius=50 interakt-radius=40\n"
        "count=0 mouse-radius=50 interakt-radius=40\n");
    EXPECT_EQ(r.Err, "error: List count out of bounds (-100)\nerror: List count out of bounds (-100)\n");
}

TEST(BatchLabels, ScrollBarsClampToTheirRangeAndTheLabelsFollow)
{
    const struct {
        const char* Script;
        const char* Labels;
    } cases[] = {
        {"mouse-radius 3", "count=0000 mouse-radius=5 interakt-radius=40"},
        {"interakt-radius 1000", "count=0000 mouse-radius=50 interakt-radius=200"},
        {"mouse-radius 2147483647\ninterakt-radius -2147483648", "count=0000 mouse-radius=200 interakt-radius=5"},
        {"mouse-radius 5\ninterakt-radius 200", "count=0000 mouse-radius=5 interakt-radius=200"},
        {"mouse-radius 123\ninterakt-radius 77\nmouse-radius 50", "count=0000 mouse-radius=50 interakt-radius=77"},
    };
    for (const auto& c : cases) {
        const TRunResult r = RunScript(std::string(c.Script) + "\nlabels\n");
        EXPECT_EQ(r.Status, 0) << c.Script;
        EXPECT_EQ(r.Out, std::string(c.Labels) + "\n") << c.Script;
    }
}

// Agent 1 starts at (218, 283). With swarming off nothing but the mouse decides its step.
TEST(BatchMouse, InsideTheRadiusTheVelocityIsATenthOfTheOffsetTimesTheSign)
{
    const struct {
        const char* Setup;
        const char* Agent1;
    } cases[] = {
        {"mouse 188 283", "1 221 283 3 0 0"}, // 30 to the right of the mouse: pushed on
        {"mouse 188 283\nattract-repel", "1 215 283 -3 0 0"}, // pulled back; a zero force stays +0
        {"mouse 248 283", "1 215 283 -3 0 0"}, // left of the mouse
        {"mouse 248 283\nattract-repel", "1 221 283 3 0 0"},
        {"mouse 218 253", "1 218 286 0 3 0"}, // below the mouse
        {"mouse 218 313\nattract-repel", "1 218 286 0 3 0"},
        {"mouse 193 283", "1 220 283 2 0 0"}, // 25 gives 2.5, rounded to even
        {"mouse 203 283", "1 220 283 2 0 0"}, // 15 gives 1.5, rounded to even
        {"mouse 213 283", "1 218 283 0 0 0"}, // 5 gives 0.5: the agent stays put
        {"mouse 168 283\nmouse-radius 51", "1 223 283 5 0 0"}, // distance 50 inside a radius of 51
        {"mouse 218 283\nattract-repel\nattract-repel", "1 218 283 0 0 0"},
    };
    for (const auto& c : cases) {
        const TRunResult r = RunScript(std::string("create\nswarming off\n") + c.Setup + "\ntick\nstate\n");
        EXPECT_EQ(r.Status, 0) << c.Setup;
        EXPECT_EQ(AgentLine(r.Out, 0, 1), c.Agent1) << c.Setup;
    }
}

TEST(BatchMouse, AnAgentExactlyAtTheRadiusIsJitteredInsteadOfPushed)
{
    const TRunResult r = RunScript("create\nswarming off\nmouse 168 283\ntick\nstate\n");
    ASSERT_EQ(r.Status, 0);
    const TAgentState a = StateBlocks(r.Out).at(0).at(1);
    // Velocity (-1, -1) plus a jitter of at most 0.1 per axis still rounds to a step of -1.
    EXPECT_EQ(a.X, 217);
    EXPECT_EQ(a.Y, 282);
    EXPECT_NEAR(a.VX, -1, 0.1 + 1e-12);
    EXPECT_NEAR(a.VY, -1, 0.1 + 1e-12);
}

TEST(BatchWrap, AnAgentPastABoundIsPutOnTheOtherBeforeItMoves)
{
    const TRunResult r = RunGoldenScript("wrap_left_and_right.txt");
    ASSERT_EQ(r.Status, 0);
    EXPECT_EQ(AgentLine(r.Out, 0, 0), "0 796 251 1 0 0");
    EXPECT_EQ(AgentLine(r.Out, 1, 0), "0 4 251 -1 0 0");
    EXPECT_EQ(AgentLine(r.Out, 2, 0), "0 796 251 1 0 0");
}

// Agent 1 starts at (218, 283). A mouse kept 150 pixels straight below it pushes it up by 15 a
// step, across the top bound; kept above it, the mouse pushes it down across the bottom bound.
TEST(BatchWrap, AnAgentPushedAcrossTheTopAndBottomBoundsWrapsToo)
{
    std::string script = "create\nswarming off\nmouse-radius 200\n";
    // The force comes from the position before the wrap: at -2 the mouse still stands at 148.
    for (int y = 283; y >= -2; y -= 15) // 19 steps to -2, past the top bound; the 20th wraps it to 595 - 15
        script += "mouse 218 " + std::to_string(y + 150) + "\ntick\n" + (y == 13 ? "state\n" : "");
    script += "state\n";
    for (const int mouseY : {430, 445, 460}) // 580 -> 595, on the bound; -> 610, past it; -> 5 + 15
        script += "mouse 218 " + std::to_string(mouseY) + "\ntick\nstate\n";
    const TRunResult r = RunScript(script);
    ASSERT_EQ(r.Status, 0);
    EXPECT_EQ(AgentLine(r.Out, 0, 1), "1 218 -2 0 -15 0");
    EXPECT_EQ(AgentLine(r.Out, 1, 1), "1 218 580 0 -15 0");
    EXPECT_EQ(AgentLine(r.Out, 2, 1), "1 218 595 0 15 0");
    EXPECT_EQ(AgentLine(r.Out, 3, 1), "1 218 610 0 15 0");
    EXPECT_EQ(AgentLine(r.Out, 4, 1), "1 218 20 0 15 0");
}

// The colour each cell of a frame must have, from the agents' positions after the tick.
struct TCellOracle {
    explicit TCellOracle(const std::vector<TAgentState>& agents) : Agents(agents)
    {
        for (const TAgentState& a : agents) {
            const double column = std::nearbyint((a.X - 5) / 10.0); // ties to even, like the program's rounding
            const double row = std::nearbyint((a.Y - 5) / 10.0);
            if (column >= 0 && column < Columns && row >= 0 && row < Rows)
                Occupied.insert({static_cast<int>(row), static_cast<int>(column)});
        }
    }

    TRgb Expected(int row, int column, bool marking) const
    {
        if (!marking || row == 0 || column == 0 || row == Rows - 1 || column == Columns - 1)
            return Black;
        if (Occupied.count({row, column}))
            return Blue;
        for (int r = row - 1; r <= row + 1; ++r)
            for (int c = column - 1; c <= column + 1; ++c)
                if (Occupied.count({r, c}))
                    return LightBlue;
        return Black;
    }

    // Whether an agent's disc may cover the pixel.
    bool Covered(int x, int y) const
    {
        for (const TAgentState& a : Agents)
            if (std::abs(a.X - x) <= 4 && std::abs(a.Y - y) <= 4)
                return true;
        return false;
    }

    static constexpr int Rows = 60, Columns = 80;
    const std::vector<TAgentState>& Agents;
    std::set<std::pair<int, int>> Occupied;
};

TEST_F(BatchFiles, CellMarkingColoursTheCellsUnderAndAroundAgentsBlue)
{
    const TRunResult r = RunGoldenScript("cell_marking.txt");
    ASSERT_EQ(r.Status, 0) << r.Err;
    const auto blocks = StateBlocks(r.Out);
    ASSERT_EQ(blocks.size(), 2u);

    const TRgbImage on = ReadPng(File("on.png"));
    ASSERT_EQ(on.Width, 800);
    ASSERT_EQ(on.Height, 600);
    // Agent 1 stands still under the mouse at (218, 283): cell row 28, column 21 is blue, and the
    // cell to its left, column 20, holds none of the first agents.
    EXPECT_EQ(AgentLine(r.Out, 0, 1), "1 218 283 0 0 0");
    EXPECT_EQ(on.At(211, 287), Blue);
    EXPECT_EQ(on.At(209, 287), Green); // the grid line between the two cells
    EXPECT_EQ(on.At(105, 105), Black); // far from every agent

    const auto checkFrame = [](const TRgbImage& frame, const std::vector<TAgentState>& agents, bool marking) {
        const TCellOracle oracle(agents);
        int blue = 0, lightBlue = 0, checked = 0;
        for (int row = 0; row < TCellOracle::Rows; ++row) {
            for (int column = 0; column < TCellOracle::Columns; ++column) {
                const int x = 10 * column + 4, y = 10 * row + 4;
                if (oracle.Covered(x, y))
                    continue;
                const TRgb expected = oracle.Expected(row, column, marking);
                ASSERT_EQ(frame.At(x, y), expected) << "cell row " << row << " column " << column;
                blue += expected == Blue;
                lightBlue += expected == LightBlue;
                ++checked;
                if (column < TCellOracle::Columns - 1 && !oracle.Covered(x + 5, y)) {
                    ASSERT_EQ(frame.At(x + 5, y), Green) << "grid line right of row " << row << " column " << column;
                }
            }
        }
        EXPECT_GT(checked, 4500);
        if (marking) {
            EXPECT_GT(blue, 20);
            EXPECT_GT(lightBlue, 100);
        }
    };
    checkFrame(on, blocks[0], true);
    checkFrame(ReadPng(File("off.png")), blocks[1], false);
}

// The pinned hashes were recorded once from pinned_long_run.txt with the plain pairwise scan; a
// change means the program now behaves differently. The indexed neighbour pass and the prepared
// grid picture must give the very same run.
TEST_F(BatchFiles, ALongMixedRunGivesThePinnedStateAndFrame)
{
    for (const bool fast : {true, false}) {
        SCOPED_TRACE(fast ? "fast paths" : "plain passes");
        batch::TBatchOptions options;
        options.Settings.Enabled = fast;
        const TRunResult r = RunGoldenScript("pinned_long_run.txt", options);
        ASSERT_EQ(r.Status, 0) << r.Err;
        EXPECT_EQ(r.Err, "");
        const auto blocks = StateBlocks(r.Out);
        ASSERT_EQ(blocks.size(), 2u);
        EXPECT_EQ(blocks[0].size(), 1100u);
        EXPECT_EQ(blocks[1].size(), 200u);
        EXPECT_EQ(Lines(r.Out).back(), "count=200 mouse-radius=200 interakt-radius=200");

        const TRgbImage frame = ReadPng(File("last.png"));
        EXPECT_EQ(Fnv1a(r.Out.data(), r.Out.size()), 4724749536153748085ull) << "state output changed";
        EXPECT_EQ(Fnv1a(frame.Rgb.data(), frame.Rgb.size()), 12169094280070920171ull) << "last frame changed";
    }
}

TEST(BatchRuns, EveryRunInOneProcessStartsFromTheSameState)
{
    const std::string script = "create\ntick 20\nstate\nlabels\n";
    std::vector<std::string> sinkCalls;
    vcl::Application.ExceptionSink = [&](const std::string& m) { sinkCalls.push_back(m); };

    const TRunResult first = RunScript(script);
    // A run that changes everything a later run could inherit: seed, sign, radii, boxes, agents.
    const TRunResult other
        = RunScript("create\ncreate\nattract-repel\nmouse 30 260\nmouse-radius 7\ninterakt-radius 9\n"
                    "cells on\nlines off\nswarming off\ntick 5\ndelete\n");
    const TRunResult again = RunScript(script);
    EXPECT_EQ(first.Status, 0);
    EXPECT_EQ(other.Status, 0);
    EXPECT_EQ(again.Out, first.Out);

    // The caller's own error display is back in place once a run is over.
    ASSERT_TRUE(vcl::Application.ExceptionSink);
    vcl::Application.ExceptionSink("after");
    EXPECT_EQ(sinkCalls, std::vector<std::string>{"after"});
    vcl::Application.ExceptionSink = nullptr;
}

TEST(BatchParseErrors, ALineThatCannotBeUnderstoodStopsTheRunWithItsPlace)
{
    using namespace std::string_view_literals;
    const struct {
        std::string_view Line; // may hold a NUL
        const char* Message;
    } cases[] = {
        {"jump", "unknown command 'jump'"},
        {"Create", "unknown command 'Create'"},
        {"create now", "create: unexpected argument 'now' (usage: create)"},
        {"state 1", "state: unexpected argument '1' (usage: state)"},
        {"mouse 1", "mouse: missing argument (usage: mouse X Y)"},
        {"mouse 1 2 3", "mouse: unexpected argument '3' (usage: mouse X Y)"},
        {"mouse 1.5 2", "mouse: '1.5' is not an integer"},
        {"mouse 0x10 2", "mouse: '0x10' is not an integer"},
        {"mouse - 2", "mouse: '-' is not an integer"},
        {"mouse 2147483648 0", "mouse: 2147483648 is outside the 32-bit integer range"},
        {"mouse 0 -2147483649", "mouse: -2147483649 is outside the 32-bit integer range"},
        {"mouse 99999999999999999999 0", "mouse: 99999999999999999999 is outside the 32-bit integer range"},
        {"tick -1", "tick: -1 is a negative number of steps"},
        {"tick many", "tick: 'many' is not an integer"},
        {"tick 1 2", "tick: unexpected argument '2' (usage: tick [N])"},
        {"swarming yes", "swarming: expected on or off, not 'yes'"},
        {"cells ON", "cells: expected on or off, not 'ON'"},
        {"lines", "lines: missing argument (usage: lines on|off)"},
        {"mouse-radius", "mouse-radius: missing argument (usage: mouse-radius N)"},
        {"interakt-radius 10 20", "interakt-radius: unexpected argument '20' (usage: interakt-radius N)"},
        {"png", "png: missing argument (usage: png FILE [every N]|off)"},
        // A number is one optional sign and ASCII digits, nothing else.
        {"mouse-radius +-7", "mouse-radius: '+-7' is not an integer"},
        {"tick +-1", "tick: '+-1' is not an integer"},
        {"mouse -+3 0", "mouse: '-+3' is not an integer"},
        {"mouse 1e3 0", "mouse: '1e3' is not an integer"},
        {"mouse 0 +", "mouse: '+' is not an integer"},
        {"mouse 0 \xd9\xa3", "mouse: '\xd9\xa3' is not an integer"}, // an Arabic-Indic three
        // The layout is chosen before the window exists: a ppi line stands before every other command.
        {"ppi 96", "ppi: must come before every other command, while the window is not yet laid out"},
        {"ppi 0", "ppi: 0 is outside 1 to 960"},
        {"ppi 961", "ppi: 961 is outside 1 to 960"},
        {"ppi", "ppi: missing argument (usage: ppi N)"},
        {"seed", "seed: missing argument (usage: seed N)"},
        {"seed -1", "seed: '-1' is not a whole number from 0 to 4294967295"},
        {"seed +1", "seed: '+1' is not a whole number from 0 to 4294967295"},
        {"seed 1.0", "seed: '1.0' is not a whole number from 0 to 4294967295"},
        {"seed 4294967296", "seed: 4294967296 is outside 0 to 4294967295"},
        {"seed 99999999999999999999999", "seed: 99999999999999999999999 is outside 0 to 4294967295"},
        {"table", "table: missing argument (usage: table FILE [every N]|off)"},
        {"table t.csv every", "table: every needs a value (usage: table FILE [every N]|off)"},
        {"table t.csv each 3", "table: unexpected argument 'each' (usage: table FILE [every N]|off)"},
        {"table t.csv every 2 every 3", "table: every given twice"},
        {"table t.csv every 0", "table: every takes 1 or more ticks, not 0"},
        {"table t.csv every -3", "table: every takes 1 or more ticks, not -3"},
        {"table t.csv every 2.5", "table: '2.5' is not an integer"},
        {"table t.csv every 2 3", "table: unexpected argument '3' (usage: table FILE [every N]|off)"},
        {"table off every 2", "table: unexpected argument 'every' (usage: table FILE [every N]|off)"},
        // Words are separated by spaces and tabs only; a CR belongs to the line end only right before the LF.
        {"tick\v5", "control character 0x0B (vertical tab) in the line; words are separated by spaces and tabs"},
        {"create\f", "control character 0x0C (form feed) in the line; words are separated by spaces and tabs"},
        {"create\r# note",
            "control character 0x0D (carriage return) in the line; words are separated by spaces and tabs"},
        {"create\r\r", "control character 0x0D (carriage return) in the line; words are separated by spaces and tabs"},
        {"cre\0ate"sv, "control character 0x00 (NUL) in the line; words are separated by spaces and tabs"},
        {"tick 1\x7f", "control character 0x7F (delete) in the line; words are separated by spaces and tabs"},
        {"create # a \x1b[1mbold\x1b[0m note",
            "control character 0x1B (escape) in the line; words are separated by spaces and tabs"},
        {"# \x01", "control character 0x01 in the line; words are separated by spaces and tabs"},
        {"\v", "control character 0x0B (vertical tab) in the line; words are separated by spaces and tabs"},
    };
    for (const auto& c : cases) {
        const TRunResult r = RunScript("labels\n" + std::string(c.Line) + "\nlabels\n");
        EXPECT_EQ(r.Status, 2) << c.Line;
        EXPECT_EQ(r.Out, "count=0000 mouse-radius=50 interakt-radius=40\n") << c.Line; // nothing after the bad line ran
        EXPECT_EQ(r.Err, std::string("t.txt:2: ") + c.Message + "\n") << c.Line;
    }

    // Forms that take more than the bad line itself: a second ppi line, a ppi line that --ppi
    // contradicts, a last line cut off while a recording was written.
    const struct {
        const char* Script;
        bool PpiGiven;
        const char* Out;
        const char* Err;
    } spanning[] = {
        {"ppi 96\nppi 96\nlabels\n", false, "", "t.txt:2: ppi: the pixels per inch were already set on line 1\n"},
        {"# made at 96\nppi 96\nlabels\n", true, "",
            "t.txt:2: ppi: the script is laid out at 96 pixels per inch, but --ppi asks for 120\n"},
        {"labels\ntick 2\nmouse 3", false, "count=0000 mouse-radius=50 interakt-radius=40\n",
            "t.txt:3: the last line is cut off (no end of line): mouse: missing argument (usage: mouse X Y)\n"},
        {"create\r\nlabels\r\ncre", false, "count=100 mouse-radius=50 interakt-radius=40\n",
            "t.txt:3: the last line is cut off (no end of line): unknown command 'cre'\n"},
        {"labels\ncreate\v", false, "count=0000 mouse-radius=50 interakt-radius=40\n",
            "t.txt:2: the last line is cut off (no end of line): control character 0x0B (vertical tab) in the line; "
            "words are separated by spaces and tabs\n"},
    };
    for (const auto& c : spanning) {
        batch::TBatchOptions options;
        options.PpiGiven = c.PpiGiven;
        const TRunResult r = RunScript(c.Script, 120, options);
        EXPECT_EQ(r.Status, 2) << c.Script;
        EXPECT_EQ(r.Out, c.Out) << c.Script;
        EXPECT_EQ(r.Err, c.Err) << c.Script;
    }
}

TEST(BatchScript, CommentsBlankLinesAndCarriageReturnsAreSkippedButCounted)
{
    const TRunResult r = RunScript("# a comment\r\n\r\n  \t\ncreate   # a hundred\r\n\tlabels\r\n#\nfly\n");
    EXPECT_EQ(r.Status, 2);
    EXPECT_EQ(r.Out, "count=100 mouse-radius=50 interakt-radius=40\n");
    EXPECT_EQ(r.Err, "t.txt:7: unknown command 'fly'\n");
}

TEST(BatchScript, WithAProgressLineAnErrorStartsOnAClearedLine)
{
    // On a terminal the progress line may stand where the message would begin.
    batch::TBatchOptions options;
    options.Progress = true;
    const TRunResult r = RunScript("delete\nlabels\n", 120, options);
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Err, std::string(batch::ClearLine) + "error: List count out of bounds (-100)\n");
    EXPECT_EQ(RunScript("delete\n").Err, "error: List count out of bounds (-100)\n");
}

TEST(BatchScript, ACrlfScriptRunsAsItsLfTwin)
{
    for (const char* name : {"start_up.txt", "delete_below_a_hundred.txt", "wrap_left_and_right.txt"}) {
        std::ifstream file(fs::path(RUZIVEDUZ_BATCH_SCRIPTS) / name);
        std::ostringstream text;
        text << file.rdbuf();
        const std::string lf = text.str();
        ASSERT_TRUE(!lf.empty() && lf.back() == '\n' && lf.find('\r') == std::string::npos) << name;
        std::string crlf;
        for (const char c : lf)
            crlf += c == '\n' ? "\r\n" : std::string(1, c);
        const TRunResult expected = RunScript(lf);
        ASSERT_EQ(expected.Status, 0) << name;
        for (const std::string& script : {crlf, crlf.substr(0, crlf.size() - 1)}) { // with and without the last LF
            const TRunResult r = RunScript(script);
            EXPECT_EQ(r.Status, 0) << name;
            EXPECT_EQ(r.Out, expected.Out) << name;
            EXPECT_EQ(r.Err, expected.Err) << name;
        }
    }
}

TEST(BatchScript, PlannedTicksCountsCrlfLinesAndSkipsLinesItCannotRead)
{
    std::istringstream in("tick 2\r\ntick\v5\ntick 7\x01\ntick many\n# tick 9\ntick\r\ntick 3\r");
    EXPECT_EQ(batch::PlannedTicks(in), 6);
}

TEST_F(BatchFiles, APngThatCannotBeWrittenStopsTheRun)
{
    const TRunResult r = RunScript("png " + File("no-such-dir/frame.png") + "\nlabels\n");
    EXPECT_EQ(r.Status, 2);
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(r.Err, "t.txt:1: png: cannot write '" + File("no-such-dir/frame.png") + "': No such file or directory\n");

    const TRunResult dir = RunScript("png " + Dir.string() + "\n");
    EXPECT_EQ(dir.Status, 2);
    EXPECT_NE(dir.Err.find("png: cannot write"), std::string::npos);
}

TEST_F(BatchFiles, FrameNumbersInPngNamesCountUpFromZero)
{
    const TRunResult r = RunScript("png " + File("f%03d.png") + "\ncreate\npng " + File("f%03d.png") + "\npng "
        + File("plain.png") + "\npng " + File("g%d-100%.png") + "\npng " + File("h#%d.png") + "\n");
    ASSERT_EQ(r.Status, 0) << r.Err;
    for (const char* name : {"f000.png", "f001.png", "plain.png", "g2-100%.png", "h#3.png"})
        EXPECT_TRUE(fs::exists(Dir / name)) << name;
    // "Create Pts" draws the new agents straight onto the start-up grid: agent 0 at (0, 251).
    const TRgbImage before = ReadPng(File("f000.png"));
    const TRgbImage after = ReadPng(File("f001.png"));
    ASSERT_EQ(before.Width, 800);
    ASSERT_EQ(after.Width, 800);
    EXPECT_EQ(before.At(1, 251), Black);
    EXPECT_EQ(after.At(1, 251), (TRgb{255, 0, 0}));
}

TEST_F(BatchFiles, PixelsPerInchScaleTheDrawingArea)
{
    const TRunResult r96 = RunScript("png " + File("96.png") + "\n", 96);
    ASSERT_EQ(r96.Status, 0) << r96.Err;
    const TRgbImage frame = ReadPng(File("96.png"));
    EXPECT_EQ(frame.Width, 640);
    EXPECT_EQ(frame.Height, 480);

    // The smallest layout still runs every pass: a drawing area of 7 by 5 pixels, one cell column, no row.
    const TRunResult r1
        = RunScript("create\ncells on\nmouse 3 2\ntick 3\nswarming off\ntick\npng " + File("1.png") + "\n", 1);
    EXPECT_EQ(r1.Status, 0) << r1.Err;
    EXPECT_EQ(ReadPng(File("1.png")).Width, 7);

    for (const int ppi : {0, -120, 961}) {
        const TRunResult bad = RunScript("labels\n", ppi);
        EXPECT_EQ(bad.Status, 2) << ppi;
        EXPECT_EQ(bad.Out, "") << ppi;
    }

    // A script's own ppi line (what a recording carries) lays the window out with no option, or
    // with an option that agrees.
    batch::TBatchOptions given;
    given.PpiGiven = true;
    for (const batch::TBatchOptions& options : {batch::TBatchOptions{}, given}) {
        const TRunResult own
            = RunScript("# comments and blank lines may come first\n\nppi 96\npng " + File("own.png") + "\n",
                options.PpiGiven ? 96 : 120, options);
        ASSERT_EQ(own.Status, 0) << own.Err;
        EXPECT_EQ(ReadPng(File("own.png")).Width, 640);
    }
    // Harnesses may keep frames small.
    batch::TBatchOptions limited;
    limited.MaxPpi = 48;
    const TRunResult big = RunScript("ppi 49\n", 24, limited);
    EXPECT_EQ(big.Status, 2);
    EXPECT_EQ(big.Err, "t.txt:1: ppi: this run is limited to 48 pixels per inch\n");
}

TEST_F(BatchFiles, HarnessLimitsStopTheRunAndFramesCanStayInMemory)
{
    batch::TBatchOptions options;
    options.MaxTicks = 5;
    options.MaxAgents = 200;
    options.WriteFiles = false;
    const TRunResult ticks = RunScript("tick 3\ntick 2\nstats\ntick\nstats\n", 120, options);
    EXPECT_EQ(ticks.Status, 2);
    EXPECT_EQ(ticks.Out, "tick=5 agents=0 mean-vx=0 mean-vy=0 mean-speed=0 with-neighbours=0 crowded=0\n");
    EXPECT_EQ(ticks.Err, "t.txt:4: tick: this run is limited to 5 steps\n");

    const TRunResult agents = RunScript("create\ncreate\ndelete\ncreate\nlabels\ncreate\n", 120, options);
    EXPECT_EQ(agents.Status, 2);
    EXPECT_EQ(agents.Out, "count=200 mouse-radius=50 interakt-radius=40\n");
    EXPECT_EQ(agents.Err, "t.txt:6: create: this run is limited to 200 agents\n");

    const TRunResult frame = RunScript("png " + File("kept.png") + "\n", 120, options);
    EXPECT_EQ(frame.Status, 0) << frame.Err;
    EXPECT_FALSE(fs::exists(File("kept.png")));
}

TEST(BatchStats, StatsSummariseTheStateLines)
{
    EXPECT_EQ(RunScript("stats\ntick 3\nstats\n").Out,
        "tick=0 agents=0 mean-vx=0 mean-vy=0 mean-speed=0 with-neighbours=0 crowded=0\n"
        "tick=3 agents=0 mean-vx=0 mean-vy=0 mean-speed=0 with-neighbours=0 crowded=0\n");

    const TRunResult r = RunScript("create\nswarming off\ntick 2\nstate\nstats\n");
    const std::vector<TAgentState> agents = StateBlocks(r.Out).at(0);
    double vx = 0, vy = 0, speed = 0;
    for (const TAgentState& a : agents) {
        vx += a.VX;
        vy += a.VY;
        speed += std::sqrt(a.VX * a.VX + a.VY * a.VY);
    }
    char expected[256];
    std::snprintf(expected, sizeof expected,
        "tick=2 agents=100 mean-vx=%.17g mean-vy=%.17g mean-speed=%.17g with-neighbours=0 crowded=0", vx / 100,
        vy / 100, speed / 100);
    EXPECT_EQ(Lines(r.Out).back(), expected);
}

// A CSV line's fields, and a stats line's values, as the doubles they spell.
std::vector<double> CsvNumbers(const std::string& line)
{
    std::vector<double> numbers;
    std::istringstream s(line);
    for (std::string field; std::getline(s, field, ',');)
        numbers.push_back(field.empty() ? std::nan("") : std::stod(field));
    return numbers;
}

std::vector<double> StatsNumbers(const std::string& line)
{
    std::vector<double> numbers;
    std::istringstream s(line);
    for (std::string word; s >> word;)
        numbers.push_back(std::stod(word.substr(word.find('=') + 1)));
    return numbers;
}

constexpr const char* TableHeader = "tick,agents,mean_vx,mean_vy,mean_speed,with_neighbours,crowded,polarisation,"
                                    "mean_nn_distance,occupied_cells,groups,centre_x,centre_y,gyration_radius";

// Rows on the run's output, interleaved with what the other lines print: after the ticks at
// multiples of N only, none when the table line is read, none after "table off".
TEST(BatchTable, RowsFollowTheTicksAtMultiplesOfNAndHoldTheFiguresOfStats)
{
    const TRunResult r = RunScript("create\ncreate\nswarming on\ntick 1\ntable - every 3\ntick 1\nstats\ntick 1\n"
                                   "stats\ntick 3\nstats\ntable off\ntick 3\nstats\n");
    ASSERT_EQ(r.Status, 0) << r.Err;
    const std::vector<std::string> lines = Lines(r.Out);
    ASSERT_EQ(lines.size(), 7u) << r.Out;
    EXPECT_EQ(lines[0], TableHeader);
    const struct {
        std::size_t Row, Stats;
    } pairs[] = {{2, 3}, {4, 5}};
    EXPECT_TRUE(lines[1].starts_with("tick=2 ")) << lines[1];
    EXPECT_TRUE(lines[6].starts_with("tick=9 ")) << lines[6];
    for (const auto& p : pairs) {
        const std::vector<double> row = CsvNumbers(lines[p.Row]);
        const std::vector<double> stats = StatsNumbers(lines[p.Stats]);
        ASSERT_EQ(row.size(), 14u) << lines[p.Row];
        ASSERT_EQ(stats.size(), 7u);
        for (std::size_t i = 0; i < stats.size(); ++i)
            EXPECT_EQ(row[i], stats[i]) << lines[p.Row] << " against " << lines[p.Stats];
        EXPECT_EQ(row[1], 200);
        EXPECT_GE(row[10], 1); // groups
    }
    EXPECT_EQ(CsvNumbers(lines[2])[0], 3);
    EXPECT_EQ(CsvNumbers(lines[4])[0], 6);
}

TEST(BatchTable, FiguresThatDoNotExistAreEmptyFieldsAndNumbersReadBackExactly)
{
    const TRunResult empty = RunScript("table - every 2\ntick 4\n");
    EXPECT_EQ(empty.Out, std::string(TableHeader) + "\n2,0,0,0,0,0,0,0,,0,0,,,\n4,0,0,0,0,0,0,0,,0,0,,,\n");

    // Shortest round-trip doubles: 17 significant digits read back as the same double, and so does the table's form.
    const TRunResult r = RunScript("create\nswarming off\ntick 5\nstats\ntable - every 1\ntick 0\nstats\n");
    EXPECT_EQ(Lines(r.Out).size(), 3u); // "tick 0" runs no step, so no row
    const TRunResult crowd = RunScript("create\ntable - every 5\ntick 5\nstats\n");
    const std::vector<std::string> lines = Lines(crowd.Out);
    ASSERT_EQ(lines.size(), 3u);
    const std::vector<double> row = CsvNumbers(lines[1]), stats = StatsNumbers(lines[2]);
    for (std::size_t i = 0; i < stats.size(); ++i)
        EXPECT_EQ(row[i], stats[i]) << i;
}
// The runner's readings as values, the Python module's way in, against what its commands print.
TEST(BatchRunner, ReadingsAsValuesAreWhatTheCommandsPrint)
{
    TProgramRun run(batch::DefaultPpi, RuziVeduzLayout, [](const std::string&) {});
    std::ostringstream out, err;
    const batch::TBatchOptions options;
    batch::TScriptRunner runner(run.Form(), out, err, options);
    std::istringstream script("create\ncreate\nmouse 400 280\nswarming off\ncells on\nmouse-radius 999\n"
                              "interakt-radius 17\ntick 4\nstate\nlabels\n");
    batch::TScriptReader reader(script, "t.txt");
    for (batch::TScriptCommand command; reader.Next(command);)
        runner.Execute(command);

    const std::vector<TAgentState> printed = StateBlocks(out.str()).at(0);
    const std::vector<batch::TAgentRecord> records = runner.State();
    ASSERT_EQ(records.size(), 200u);
    ASSERT_EQ(printed.size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const TAgentState& p = printed[i];
        const batch::TAgentRecord& r = records[i];
        EXPECT_TRUE(p.X == r.X && p.Y == r.Y && p.VX == r.VX && p.VY == r.VY && p.MinDist == r.MinDist)
            << "agent " << i;
    }
    const batch::TLabels labels = runner.Labels();
    EXPECT_EQ(Lines(out.str()).back(),
        "count=" + labels.Count + " mouse-radius=" + labels.MouseRadius + " interakt-radius=" + labels.InteraktRadius);
    EXPECT_EQ(labels.Count, "200");

    EXPECT_FALSE(runner.Checked(batch::TCommandKind::Swarming));
    EXPECT_TRUE(runner.Checked(batch::TCommandKind::Cells));
    EXPECT_TRUE(runner.Checked(batch::TCommandKind::Lines)); // as the stored layout starts
    EXPECT_EQ(runner.Position(batch::TCommandKind::MouseRadius), 200); // clamped as the scroll bar clamps
    EXPECT_EQ(runner.Position(batch::TCommandKind::InteraktRadius), 17);
    EXPECT_THROW(runner.Checked(batch::TCommandKind::MouseRadius), std::logic_error);
    EXPECT_THROW(runner.Position(batch::TCommandKind::Tick), std::logic_error);
}

// The program itself: arguments, files and standard input, exit status.
class BatchProgram : public BatchFiles {
protected:
    // Runs the program through the shell; returns its exit status, with its output in Out and Err.
    int Run(const std::string& arguments, const std::string& input = "")
    {
        {
            std::ofstream(File("stdin.txt")) << input;
        }
        const std::string command = std::string("'") + RUZIVEDUZ_BATCH_PROGRAM + "' " + arguments + " <'"
            + File("stdin.txt") + "' >'" + File("stdout.txt") + "' 2>'" + File("stderr.txt") + "'";
        const int status = std::system(command.c_str());
        Out = Slurp(File("stdout.txt"));
        Err = Slurp(File("stderr.txt"));
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    static std::string Slurp(const std::string& path)
    {
        std::ifstream f(path);
        std::ostringstream s;
        s << f.rdbuf();
        return s.str();
    }

    std::string Out, Err;
};

TEST_F(BatchProgram, RunsAScriptFileOrStandardInput)
{
    std::ofstream(File("s.txt")) << "create\nlabels\n";
    EXPECT_EQ(Run("'" + File("s.txt") + "'"), 0);
    EXPECT_EQ(Out, "count=100 mouse-radius=50 interakt-radius=40\n");
    EXPECT_EQ(Err, "");

    EXPECT_EQ(Run("-", "labels\n"), 0);
    EXPECT_EQ(Out, "count=0000 mouse-radius=50 interakt-radius=40\n");
    EXPECT_EQ(Run("--ppi 96", "bogus\n"), 2);
    EXPECT_EQ(Err, "<stdin>:1: unknown command 'bogus'\n");
}

TEST_F(BatchProgram, RefusesWhatItCannotOpenOrUnderstandWithStatusTwo)
{
    EXPECT_EQ(Run("'" + File("missing.txt") + "'"), 2);
    EXPECT_EQ(Err, "ruziveduz-batch: cannot open script '" + File("missing.txt") + "': No such file or directory\n");
    EXPECT_EQ(Run("'" + Dir.string() + "'"), 2);
    EXPECT_NE(Err.find("Is a directory"), std::string::npos);
    for (const char* args :
        {"--ppi", "--ppi abc", "--ppi=0", "--ppi 2000", "--frobnicate", "a.txt b.txt", "--seed", "--seed -1",
            "--seed=4294967296", "--seed 0x10", "--threads", "--threads 0", "--threads=x", "--threads 1025"}) {
        EXPECT_EQ(Run(args), 2) << args;
        EXPECT_NE(Err.find("Try 'ruziveduz-batch --help'"), std::string::npos) << args;
    }
}

TEST_F(BatchProgram, ASeedStartsTheRandomNumbersWhereverItStands)
{
    const std::string run = "create\ncreate\ntick 30\nstate\n";
    const auto output = [&](const std::string& arguments, const std::string& script) {
        EXPECT_EQ(Run(arguments, script), 0) << arguments << Err;
        return Out;
    };
    const std::string unseeded = output("-", run);
    // Seed 0 is the program's own start; --seed N is a seed line before the first.
    EXPECT_EQ(output("--seed 0 -", run), unseeded);
    EXPECT_EQ(output("-", "seed 0\n" + run), unseeded);
    const std::string one = output("--seed 1 -", run);
    EXPECT_NE(one, unseeded);
    EXPECT_EQ(output("--seed=1 -", run), one);
    EXPECT_EQ(output("-", "seed 1\n" + run), one);
    EXPECT_NE(output("--seed 2 -", run), one);
    // Midway, a seed line starts the numbers afresh: what follows it draws as after that seed,
    // whatever was drawn before (here a hundred agents' places and thirty steps' jitters).
    EXPECT_EQ(output("-", "create\ntick 30\nseed 1\ndelete\n" + run), one);
}

TEST_F(BatchProgram, TableOptionsWriteTheFileAsATableLineBeforeTheScriptWould)
{
    // After the ppi line, which must stay first; rows at ticks 3 and 6, matching the stats lines.
    const std::string script = "ppi 120\ncreate\ncreate\nswarming on\ntick 3\nstats\ntick 3\nstats\ntick 2\n";
    ASSERT_EQ(Run("--table '" + File("t.csv") + "' --every 3", script), 0) << Err;
    const std::vector<std::string> rows = Lines(Slurp(File("t.csv")));
    const std::vector<std::string> stats = Lines(Out);
    ASSERT_EQ(rows.size(), 3u);
    ASSERT_EQ(stats.size(), 2u);
    EXPECT_EQ(rows[0], TableHeader);
    for (std::size_t k = 0; k < 2; ++k) {
        const std::vector<double> row = CsvNumbers(rows[k + 1]), figures = StatsNumbers(stats[k]);
        for (std::size_t i = 0; i < figures.size(); ++i)
            EXPECT_EQ(row[i], figures[i]) << rows[k + 1] << " against " << stats[k];
    }

    // The same on standard output, and as the script's own line.
    ASSERT_EQ(Run("--table - --every=3", script), 0) << Err;
    const std::string onOutput = Out;
    ASSERT_EQ(Run("-", "table - every 3\n" + script.substr(script.find('\n') + 1)), 0) << Err;
    EXPECT_EQ(Out, onOutput);
    EXPECT_EQ(Run("--table -", "tick 2\n"), 0);
    EXPECT_EQ(Lines(Out).size(), 3u); // every tick by default

    // A table the script leaves open is finished at its end; a new one finishes the one before.
    ASSERT_EQ(Run("-", "table " + File("a.csv") + " every 2\ntick 3\ntable " + File("b.csv") + "\ntick 2\n"), 0) << Err;
    EXPECT_EQ(Lines(Slurp(File("a.csv"))).size(), 2u);
    EXPECT_EQ(Lines(Slurp(File("b.csv"))).size(), 3u);
}

TEST_F(BatchProgram, TableOptionsThatCannotWorkAreRefusedWithStatusTwo)
{
    const struct {
        const char* Args;
        const char* Message;
    } cases[] = {
        {"--table t.csv --every 0", "--every must be a whole number of ticks from 1, not '0'"},
        {"--table t.csv --every x", "--every must be a whole number of ticks from 1, not 'x'"},
        {"--table t.csv --every", "--every needs a number"},
        {"--table", "--table needs a file name (or - for standard output)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Run(c.Args, "tick\n"), 2) << c.Args;
        EXPECT_EQ(Err, std::string("ruziveduz-batch: ") + c.Message + "\nTry 'ruziveduz-batch --help'.\n");
        EXPECT_FALSE(fs::exists(File("t.csv")));
    }
    EXPECT_EQ(Run("-", "table off\n"), 2);
    EXPECT_EQ(Err, "<stdin>:1: table: no table is being written\n");
}

TEST_F(BatchProgram, EveryThreadCountGivesTheSameOutputByteForByte)
{
    // A crowd above every stage's threshold for splitting, every check box ticked, pulled to the
    // pointer and swarming: the state, the figures, the table and the picture, on 1 thread and on
    // more threads than this machine may have processors.
    std::string script = "table " + File("t.csv") + " every 5\n";
    for (int i = 0; i < 60; ++i)
        script += "create\n";
    script += "mouse 400 300\nattract-repel\nswarming on\ncells on\nlines on\ninterakt-radius 60\ntick 20\n"
              "delete\nmouse-radius 120\ntick 10\nstats\nstate\npng "
        + File("f.png") + "\n";
    std::string out[3], table[3], picture[3];
    const char* threads[] = {"1", "3", "8"};
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(Run(std::string("--threads ") + threads[k], script), 0) << threads[k] << ": " << Err;
        EXPECT_EQ(Err, "");
        out[k] = Out, table[k] = Slurp(File("t.csv")), picture[k] = Slurp(File("f.png"));
    }
    ASSERT_GT(out[0].size(), 5900u * 20); // the state of every agent
    for (int k = 1; k < 3; ++k) {
        EXPECT_TRUE(out[k] == out[0]) << threads[k] << " threads' state or figures differ";
        EXPECT_TRUE(table[k] == table[0]) << threads[k] << " threads' table differs";
        EXPECT_TRUE(picture[k] == picture[0]) << threads[k] << " threads' picture differs";
    }
}

TEST_F(BatchProgram, VersionIsTheProjectsOne)
{
    EXPECT_EQ(Run("--version"), 0);
    const std::string version = batch::ProgramVersion();
    EXPECT_EQ(Out, "ruziveduz-batch " + version + "\n");
    // MAJOR.MINOR.PATCH, as CMake's project version.
    EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 2) << version;
    EXPECT_EQ(version.find_first_not_of("0123456789."), std::string::npos) << version;
}

TEST_F(BatchProgram, HelpListsEveryCommand)
{
    EXPECT_EQ(Run("--help"), 0);
    for (const char* command : {"create", "delete", "mouse X Y", "attract-repel", "swarming on|off", "cells on|off",
             "lines on|off", "mouse-radius N", "interakt-radius N", "tick [N]", "state", "labels",
             "png FILE [every N]|off", "stats", "ppi N", "table FILE [every N]|off", "seed N"})
        EXPECT_NE(Out.find("\n  " + std::string(command) + " "), std::string::npos) << command;
}

} // namespace
