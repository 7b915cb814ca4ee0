// The batch tool's script runner: reads commands from a stream and drives a fresh main window with them.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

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

// The --help text: usage, options and one line per command.
std::string BatchUsage();

} // namespace batch
