// The stop signals (SIGINT, SIGTERM, SIGHUP) against every kind of output in progress, in the batch tool and in the
// real window under Xvfb (also with a message box open): the program ends by the signal, leaves no temporary file,
// and what stood at the output's path is as it was (or, for a frame replaced before, a whole frame).
#include "xvfb_session.h"

#include <gtest/gtest.h>

#include <csignal>

#include <algorithm>

#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace xvfb;

enum class TFront { Batch, Window };
enum class TKind { Png, Video, Table, Recording };

struct TRow {
    TFront Front;
    TKind Kind;
    int Signal;
    bool MessageBox = false; // the window shows a message box when the signal comes
};

const char* Name(TFront f)
{
    return f == TFront::Batch ? "batch" : "window";
}

const char* Name(TKind k)
{
    switch (k) {
    case TKind::Png:
        return "png";
    case TKind::Video:
        return "video";
    case TKind::Table:
        return "table";
    case TKind::Recording:
        return "recording";
    }
    return "?";
}

const char* SignalName(int s)
{
    return s == SIGINT ? "SIGINT" : s == SIGTERM ? "SIGTERM" : "SIGHUP";
}

std::vector<TRow> Rows(TFront front)
{
    std::vector<TRow> rows;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        for (const TKind kind : {TKind::Png, TKind::Video, TKind::Table, TKind::Recording})
            if (kind != TKind::Recording || front == TFront::Window) // the batch tool records nothing
                rows.push_back({front, kind, signal});
        if (front == TFront::Window) {
            rows.push_back({front, TKind::Video, signal, true});
            rows.push_back({front, TKind::Recording, signal, true});
        }
    }
    return rows;
}

const char* Extension(TKind k)
{
    return k == TKind::Png ? "png" : k == TKind::Video ? "mkv" : k == TKind::Table ? "csv" : "txt";
}

constexpr char Precious[] = "what the user had\n";

// The script that keeps the output in progress for far longer than the test waits.
std::string Script(const TRow& row, const fs::path& target)
{
    std::string script = row.Front == TFront::Window ? "ppi 96\n" : "";
    if (row.MessageBox)
        script += "delete\n"; // refused with fewer than a hundred agents: the message box
    script += "create\ncreate\n";
    switch (row.Kind) {
    case TKind::Png:
        for (int i = 0; i < 5000; ++i)
            script += "tick 1\npng " + target.string() + "\n";
        break;
    case TKind::Video:
        script += "video " + target.string() + "\ntick 1000000\n";
        break;
    case TKind::Table:
        script += "table " + target.string() + "\ntick 1000000\n";
        break;
    case TKind::Recording:
        script += "tick 1000000\n";
        break;
    }
    if (row.MessageBox && row.Kind == TKind::Video) // the box opens with the video in progress
        script = "ppi 96\ncreate\nvideo " + target.string() + "\ntick 5\ndelete\ndelete\ntick 1000000\n";
    return script;
}

// Temporary files left in folder: hidden names ending in .part.
std::vector<std::string> Leftovers(const fs::path& folder)
{
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".part"))
            left.push_back(name);
    }
    return left;
}

bool WholePng(const std::string& s)
{
    return s.size() > 20 && s.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0 && s.compare(s.size() - 8, 4, "IEND") == 0;
}

struct TOutcome {
    int Status = -1;
    double Seconds = -1;
    std::vector<std::string> Leftover;
    bool Intact = false;
    std::string Detail;
};

// What happened at the target: intact means what the user had is there (or, for frames written one
// after another, a whole frame), and a recording ends on a whole line that replays.
bool Intact(const TRow& row, const fs::path& target, std::string& detail)
{
    const std::string now = ReadFile(target);
    switch (row.Kind) {
    case TKind::Png:
        detail = now == Precious ? "the old file" : WholePng(now) ? "a whole frame" : "broken";
        return now == Precious || WholePng(now);
    case TKind::Video:
    case TKind::Table:
        detail = now == Precious ? "the old file" : "changed";
        return now == Precious;
    case TKind::Recording: {
        const std::string replay
            = "'" + std::string(RUZIVEDUZ_BATCH_PROGRAM) + "' '" + target.string() + "' >/dev/null 2>&1";
        const bool whole = !now.empty() && now.back() == '\n';
        const std::size_t last = now.find_last_of('\n', now.size() - 2);
        detail = whole ? "ends with '" + now.substr(last + 1, now.size() - last - 2) + "'" : "cut mid-line";
        return whole && std::system(replay.c_str()) == 0;
    }
    }
    return false;
}

void Report(const TRow& row, const TOutcome& o)
{
    std::ostringstream line;
    line << "| " << std::left << std::setw(6) << Name(row.Front) << " | " << std::setw(9) << Name(row.Kind) << " | "
         << std::setw(7) << SignalName(row.Signal) << " | " << std::setw(3) << (row.MessageBox ? "yes" : "no") << " | "
         << std::setw(3) << o.Status << " | " << std::fixed << std::setprecision(2) << o.Seconds << " s | "
         << (o.Leftover.empty() ? "none" : o.Leftover.front()) << " | " << o.Detail << " |\n";
    std::cout << line.str();
}

void Expect(const TRow& row, const TOutcome& o)
{
    SCOPED_TRACE(std::string(Name(row.Front)) + " " + Name(row.Kind) + " " + SignalName(row.Signal)
        + (row.MessageBox ? " with a message box" : ""));
    Report(row, o);
    EXPECT_EQ(o.Status, 128 + row.Signal);
    EXPECT_TRUE(o.Leftover.empty()) << o.Leftover.front();
    EXPECT_TRUE(o.Intact) << o.Detail;
}

// Waits until the output is under way: a temporary file for videos and tables, a first frame written
// over the old file for frames, the header for a recording.
bool UnderWay(const TRow& row, const fs::path& folder, const fs::path& target)
{
    if (row.Kind == TKind::Png)
        return WholePng(ReadFile(target));
    if (row.Kind == TKind::Recording)
        return ReadFile(target).find("\nppi ") != std::string::npos;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().ends_with(".part") && fs::file_size(entry.path()) > 0)
            return true;
    return false;
}

TOutcome Stop(TProcess& program, int signal)
{
    TOutcome o;
    const auto sent = Clock::now();
    kill(program.Pid(), signal);
    o.Status = program.Wait(20s);
    o.Seconds = std::chrono::duration<double>(Clock::now() - sent).count();
    return o;
}

class StopSignals : public XvfbSession {
protected:
    StopSignals() { Dpi = 96; }

    // A folder of its own for a row's outputs, with what the user had at the target's path.
    fs::path Prepare(const TRow& row, fs::path& target, fs::path& script)
    {
        static int n = 0;
        fs::path folder = Dir / ("row" + std::to_string(++n));
        fs::create_directories(folder);
        target = folder / (std::string("previous.") + Extension(row.Kind));
        if (row.Kind != TKind::Recording) // a recording never replaces a file: it starts a new one
            std::ofstream(target) << Precious;
        script = Dir / ("script" + std::to_string(n) + ".txt");
        std::ofstream(script) << Script(row, target);
        return folder;
    }

    // Whether the window shows its message box: a second visible window of the program.
    bool MessageBoxShown()
    {
        std::string ids;
        XdoTool("search --onlyvisible --pid " + std::to_string(Program.Pid()) + " --name .", &ids);
        return std::count(ids.begin(), ids.end(), '\n') >= 2;
    }
};

TEST_F(StopSignals, TheBatchToolEndsByTheSignalWithNoOutputLeftHalfMade)
{
    std::cout << "| front  | output    | signal  | box | st  | time   | leftovers | at the path |\n";
    const std::vector<TRow> rows = Rows(TFront::Batch);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const TRow& row = rows[i];
        fs::path target, script;
        const fs::path folder = Prepare(row, target, script);
        TProcess program;
        ASSERT_TRUE(program.Start({RUZIVEDUZ_BATCH_PROGRAM, "--ppi", "240", script.string()}, {},
            folder.parent_path() / "batch.out", folder.parent_path() / "batch.err"));
        EXPECT_TRUE(WaitFor([&] { return UnderWay(row, folder, target); }, 60s))
            << ReadFile(folder.parent_path() / "batch.err");
        std::this_thread::sleep_for(std::chrono::milliseconds(50 + 37 * i % 200)); // somewhere in a frame or tick
        TOutcome o = Stop(program, row.Signal);
        o.Leftover = Leftovers(folder);
        o.Intact = Intact(row, target, o.Detail);
        Expect(row, o);
    }
}

TEST_F(StopSignals, TheWindowEndsByTheSignalWithNoOutputLeftHalfMadeAlsoWithAMessageBoxOpen)
{
    std::cout << "| front  | output    | signal  | box | st  | time   | leftovers | at the path |\n";
    for (const TRow& row : Rows(TFront::Window)) {
        fs::path target, script;
        const fs::path folder = Prepare(row, target, script);
        if (row.Kind == TKind::Recording)
            StartProgram({"--record", target.string(), "--play", script.string()});
        else
            StartProgram({"--play", script.string()});
        EXPECT_TRUE(WaitFor([&] { return UnderWay(row, folder, target); }, 60s)) << ReadFile(Dir / "program.err");
        if (row.MessageBox) {
            EXPECT_TRUE(WaitFor([&] { return MessageBoxShown(); }, 30s)) << "no message box";
        }
        std::this_thread::sleep_for(300ms);
        TOutcome o = Stop(Program, row.Signal);
        o.Leftover = Leftovers(folder);
        o.Intact = Intact(row, target, o.Detail);
        Expect(row, o);
        Program.Kill();
    }
}

} // namespace
