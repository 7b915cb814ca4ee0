// Carries out script commands on the main window, through its controls, for the batch tool and for the playing window.
#pragma once

#include "batch/script_reader.h"
#include "veskSteer.h"

#include <cstdint>
#include <iosfwd>
#include <string>

namespace batch {

// Exit status of a run that stopped on a line it could not understand or a file it could not write.
constexpr int ExitScriptError = 2;

struct TBatchOptions {
    // Show how far a long "tick N" has got, on err; only sensible when err is a terminal.
    bool Progress = false;
    // The pixels per inch were given on the command line (--ppi): a script's ppi line must agree.
    bool PpiGiven = false;
    // Limits for harnesses that feed arbitrary scripts (fuzzers, random testers): a run that
    // would pass one stops like a line that cannot be understood. 0 means no limit.
    std::int64_t MaxTicks = 0; // steps over the whole run
    std::int32_t MaxAgents = 0; // agents alive at once
    std::int32_t MaxPpi = 0; // a script's ppi line
    // When false, "png" still encodes the frame but writes no file.
    bool WriteFiles = true;
};

// Carries out commands one at a time on a window that is already laid out. Output of commands
// goes to out; errors the window shows in its message box go wherever the run sends them.
class TScriptRunner {
public:
    TScriptRunner(TRuziVeduz& form, std::ostream& out, std::ostream& err, const TBatchOptions& options);

    // Carries out one command: actions through the window's controls, "tick N" as N idle calls.
    // Throws TScriptError when a harness limit would be passed or a file or the output cannot be
    // written. A "ppi" command does nothing here: the window was laid out before the run began.
    void Execute(const TScriptCommand& command);

    // Counts a step that the window's own loop ran (the playing window), for "stats".
    void CountTick() { ++FTicks; }

private:
    void Tick(std::int32_t n);
    void PrintState();
    void PrintStats();
    void WriteFrame(const std::string& pattern);

    TRuziVeduz& FForm;
    std::ostream& FOut;
    std::ostream& FErr;
    const TBatchOptions& FOptions;
    std::int64_t FTicks = 0;
    std::int64_t FFrames = 0;
};

} // namespace batch
