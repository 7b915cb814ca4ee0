// The batch tool's script runs: a script read line by line drives a fresh main window.
#pragma once

#include "script/script_reader.h"
#include "script/script_runner.h"

#include <cstdint>
#include <iosfwd>
#include <string>

namespace batch {

// Runs one script from start to end: starts the program as the desktop program does (fresh
// unit state, random seed 0, the window laid out at the script's ppi line, else at ppi), executes
// each line in turn, and closes the window and finalises the unit afterwards, whatever happened.
// Output of commands goes to out; errors the window would show in a message box go to err as
// "error: MESSAGE" and the run goes on. A line that cannot be understood, or a file that cannot be
// written, stops the run with "scriptName:LINE: what is wrong" on err. With options.PpiGiven, a
// ppi line that differs from ppi is such a line.
//
// Returns 0, or ExitScriptError. May be called any number of times in one process; each call
// is a run of its own (TProgramRun), which leaves other runs' state alone.
int RunBatchScript(std::istream& in, const std::string& scriptName, int ppi, std::ostream& out, std::ostream& err,
    const TBatchOptions& options = {});

// The number of ticks the "tick" lines of a script ask for, lines in error not counted.
std::int64_t PlannedTicks(std::istream& in);

// The --help text: usage, options and one line per command.
std::string BatchUsage();

// The version of the programs, the module and the packages: the project's, from CMake.
std::string ProgramVersion();

} // namespace batch
