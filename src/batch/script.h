// The batch tool's script runner: reads commands from a stream and drives a main window with them.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

class TRuziVeduz;

namespace batch {

// Pixels per inch the tool accepts. The upper end keeps the two frame-sized bitmaps within a
// few hundred megabytes (at 960 ppi the drawing area is 6400 by 4800).
constexpr int MinPpi = 1;
constexpr int MaxPpi = 960;
constexpr int DefaultPpi = 120;

// Exit status of a run that stopped on a line it could not understand or a file it could not write.
constexpr int ExitScriptError = 2;

struct TBatchOptions {
    // Show how far a long "tick N" has got, on err; only sensible when err is a terminal.
    bool Progress = false;
    // Limits for harnesses that feed arbitrary scripts (fuzzers, random testers): a run that
    // would pass one stops like a line that cannot be understood. 0 means no limit.
    std::int64_t MaxTicks = 0; // steps over the whole run
    std::int32_t MaxAgents = 0; // agents alive at once
    // When false, "png" still encodes the frame but writes no file.
    bool WriteFiles = true;
    // Called after every step of a "tick" command, outside any handler; it must leave the run
    // current. It may throw to end the script at once: the exception passes out of
    // RunBatchScript with the run at a whole step.
    std::function<void()> AfterTick;
};

// A main window driven by scripts, and what it keeps from one script to the next.
struct TBatchSession {
    TRuziVeduz& Form;
    std::int64_t Ticks = 0; // steps run so far: stats' "tick=" and the MaxTicks limit
    std::int64_t Frames = 0; // frames numbered by "png" patterns so far
};

// Where a script stopped early: its line, from 1, and what is wrong with it.
struct TScriptStop {
    std::int64_t Line = 0;
    std::string Message;
};

// The figures of the "stats" command.
struct TBatchStats {
    std::int64_t Tick = 0;
    std::int32_t Agents = 0;
    double MeanVX = 0, MeanVY = 0, MeanSpeed = 0; // 0 without agents
    std::int32_t WithNeighbours = 0; // agents whose last check found neighbours
    std::int32_t Crowded = 0; // of those, the ones whose nearest neighbour is 5 pixels away or closer
};

// Runs one script from start to end: starts the program as the desktop program does (fresh
// unit state, random seed 0, the window laid out at ppi), executes each line in turn, and
// closes the window and finalises the unit afterwards, whatever happened. Output of commands
// goes to out; errors the window would show in a message box go to err as "error: MESSAGE"
// and the run goes on. A line that cannot be understood, or a file that cannot be written,
// stops the run with "scriptName:LINE: what is wrong" on err.
//
// Returns 0, or ExitScriptError. May be called any number of times in one process; each call
// is a run of its own (TProgramRun), which leaves other runs' state alone.
int RunBatchScript(std::istream& in, const std::string& scriptName, int ppi, std::ostream& out, std::ostream& err,
    const TBatchOptions& options = {});

// Runs one script on a window that lives on (its run must be current), continuing the session's
// counts. Output and errors go to out and err as above; a line that cannot be understood also
// fills stop when given. Returns 0, or ExitScriptError.
int RunBatchScript(TBatchSession& session, std::istream& in, const std::string& scriptName, std::ostream& out,
    std::ostream& err, const TBatchOptions& options = {}, TScriptStop* stop = nullptr);

// What "stats" prints, for the session's window as it is now.
TBatchStats BatchStats(const TBatchSession& session);

// The --help text: usage, options and one line per command.
std::string BatchUsage();

} // namespace batch
