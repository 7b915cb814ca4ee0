// The desktop program's command line: its own options from one table, Qt's standard options let through.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace desktop {

// What the command line asks for.
enum class TDesktopAction {
    Run, // open the window
    Help, // print DesktopUsage() and exit 0
    Version, // print DesktopVersion() and exit 0
    UsageError, // print Message and the hint to stderr, exit ExitUsageError
};

constexpr int ExitUsageError = 2;

struct TDesktopOptions {
    TDesktopAction Action = TDesktopAction::Run;
    std::string Message; // what is wrong, for UsageError
    std::optional<std::string> RecordPath; // --record FILE: write the session as a script
    std::optional<std::string> PlayPath; // --play FILE: play a script in the window, "-" for standard input
    std::uint32_t Seed = 0; // --seed N: the seed the random numbers start from
    int Fps = 0; // --fps N: of the played script's videos whose lines name none (0: the format's default)
    std::int32_t Every = 1; // --every N: likewise, one frame or row every N ticks
    bool FpsGiven = false, EveryGiven = false;
    std::int32_t TickRate = 0; // --tick-rate N: ticks a second at most; 0 as fast as the machine allows
    int Threads = 0; // --threads N: threads a tick may use; 0 leaves the run's default
    bool Paused = false; // --paused: the window opens with its ticks paused
    bool Plot = false; // --plot: open the statistics window with the main window
};

// The keys of the window's player, outside the form's own (Space and Enter press the focused
// button, the arrows and Page keys move a scroll bar): listed by --help and the man page.
struct TPlayerKey {
    const char* Keys; // as --help names them
    const char* Does;
};
const std::vector<TPlayerKey>& PlayerKeys();

// The key that opens and closes the statistics window while the program runs.
constexpr const char* StatisticsWindowKey = "F2";

// One option of our own. An option with an Argument takes a value ("--name VALUE" or
// "--name=VALUE"); Apply stores it (or the option's effect) in the options.
struct TDesktopOption {
    const char* Name; // with its dashes, e.g. "--help"
    const char* Alias; // another spelling or nullptr, e.g. "-h"
    const char* Argument; // the value's name in the usage text, or nullptr for a switch
    const char* Help; // one line for the usage text
    void (*Apply)(TDesktopOptions& options, const std::string& value);
};

// Our own options, in the order the usage text lists them.
const std::vector<TDesktopOption>& DesktopOptionTable();

// Reads the command line. Our own options are removed from argv (argc shrinks) so that only
// Qt's options are left for QApplication; Qt's options are checked against the list of those
// Qt accepts, so a mistyped one is a usage error before any display is needed. An argument
// that is neither is a usage error.
TDesktopOptions ParseDesktopOptions(int& argc, char** argv);

// The usage text of --help: our options, the Qt options we pass on, and where to read more.
std::string DesktopUsage();
// "ruziveduz VERSION" and a line of what it is.
std::string DesktopVersion();
// The lines on stderr for a usage error.
std::string DesktopUsageError(const std::string& message);

} // namespace desktop
