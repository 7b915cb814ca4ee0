// The batch tool's run of a script: each line read, checked and carried out before the next is read.
#include "batch/script.h"

#include "programrun.h"

#include <algorithm>
#include <optional>
#include <ostream>

namespace batch {

int RunBatchScript(std::istream& in, const std::string& scriptName, int ppi, std::ostream& out, std::ostream& err,
    const TBatchOptions& options)
{
    if (ppi < MinPpi || ppi > MaxPpi) {
        err << scriptName << ": " << ppi << " pixels per inch is outside " << MinPpi << " to " << MaxPpi << '\n';
        return ExitScriptError;
    }
    TScriptReader reader(in, scriptName, options.PpiGiven ? std::optional<std::int32_t>(ppi) : std::nullopt);
    // The window is laid out once the ppi line, which may only come first, has had its chance.
    std::optional<TProgramRun> run;
    std::optional<TScriptRunner> runner;
    const auto start = [&] {
        // The message box of the window becomes a line on err; the program goes on as it would
        // after the box is closed.
        run.emplace(ppi, RuziVeduzLayout, [&err](const std::string& message) { err << "error: " + message + "\n"; });
        runner.emplace(run->Form(), out, err, options);
    };
    TScriptCommand command;
    try {
        while (reader.Next(command)) {
            if (command.Kind == TCommandKind::Ppi) {
                if (options.MaxPpi > 0 && command.Number > options.MaxPpi)
                    throw TScriptLineError(scriptName, command.Line,
                        "ppi: this run is limited to " + std::to_string(options.MaxPpi) + " pixels per inch");
                ppi = command.Number;
                continue;
            }
            if (!run)
                start();
            try {
                runner->Execute(command);
            } catch (const TScriptError& e) {
                throw TScriptLineError(scriptName, command.Line, e.what());
            }
        }
        if (!run)
            start();
    } catch (const TScriptLineError& e) {
        out.flush();
        err << e.what() << '\n';
        return ExitScriptError;
    }
    out.flush();
    return 0;
}

std::string BatchUsage()
{
    std::string text = "Usage: ruziveduz-batch [--ppi N] [SCRIPT|-]\n"
                       "Runs the RuziVeduz swarm simulation without a window, driven by the commands in\n"
                       "SCRIPT, or in standard input when SCRIPT is - or missing. Every run starts from the\n"
                       "same state, so the same script always gives the same output. A session recorded\n"
                       "with 'ruziveduz --record FILE' is such a script and replays here tick for tick.\n"
                       "\n"
                       "Options:\n"
                       "  --ppi N    lay the window out for N pixels per inch, 1 to 960 (default 120,\n"
                       "             where the drawing area is 800 by 600); a script's ppi line must agree\n"
                       "  --help     print this help and exit\n"
                       "\n"
                       "Commands, one a line; a word starting with # begins a comment, blank lines are ignored:\n";
    for (const TCommandInfo& c : ScriptCommands()) {
        std::string left = "  " + CommandUsage(c);
        left.resize(std::max<std::size_t>(left.size() + 2, 23), ' ');
        text += left + c.Help + "\n";
    }
    text += "\n"
            "An error the window would show in a message box is printed as \"error: MESSAGE\" on\n"
            "standard error, and the run goes on. A line that cannot be understood, or a file that\n"
            "cannot be written, stops the run with \"SCRIPT:LINE: what is wrong\" and exit status 2.\n"
            "A last line without an end of line that cannot be read (a recording cut off while it\n"
            "was written) is reported the same way, after every line before it has run.\n";
    return text;
}

} // namespace batch
