// The batch tool's run of a script: each line read, checked and carried out before the next is read.
#include "script/script.h"

#include "programrun.h"

#include <algorithm>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace batch {

namespace {

// A run that stops for something no single line being run is to blame for: "SCRIPT: what is wrong",
// or a message already placed.
class TRunError : public std::runtime_error {
public:
    // Takes a message that already names its place, such as the what() of a TScriptLineError, and
    // adds nothing to it.
    explicit TRunError(const std::string& placed) : std::runtime_error(placed) {}
    TRunError(const std::string& scriptName, const std::string& message)
        : std::runtime_error(scriptName + ": " + message)
    {
    }
};

} // namespace

// Returns 0 when every line ran and the videos were finished, else ExitScriptError with one
// message on err. Lines run before a failing one keep their effect, and what they printed stays on
// out. ppi is a copy that a ppi line may overwrite until the window is built.
int RunBatchScript(std::istream& in, const std::string& scriptName, int ppi, std::ostream& out, std::ostream& err,
    const TBatchOptions& options)
{
    if (ppi < MinPpi || ppi > MaxPpi) {
        err << scriptName << ": " << ppi << " pixels per inch is outside " << MinPpi << " to " << MaxPpi << '\n';
        return ExitScriptError;
    }
    // The reader gets the resolution only when it was asked for explicitly; a mere default is
    // passed as nullopt, so that it does not count as a demand the script's ppi line must agree
    // with.
    TScriptReader reader(in, scriptName, options.PpiGiven ? std::optional<std::int32_t>(ppi) : std::nullopt);
    // The window is laid out once the ppi line, which may only come first, has had its chance.
    std::optional<TProgramRun> run;
    // Declared after run so that it is destroyed first: it is built on run's form and must not
    // outlive it.
    std::optional<TScriptRunner> runner;
    // Called at most once, before the first command that is not ppi, or after the loop when there
    // was none. It captures by reference, so it sees the ppi of that moment and not the one passed
    // in.
    const auto start = [&] {
        // The message box of the window becomes a line on err; the program goes on as it would
        // after the box is closed.
        // With a progress line on the terminal, the message starts on a cleared line, not glued
        // to the end of the progress (clearing a line that shows nothing changes nothing).
        run.emplace(ppi, RuziVeduzLayout, [&err, progress = options.Progress](const std::string& message) {
            err << (progress ? ClearLine : "") << "error: " + message + "\n";
        });
        run->Settings() = options.Settings;
        // Comes after the window is built: the constructor sets the random state to 0 and runs the
        // creation handler, so a seed set earlier would be lost. Seed 0 gives state 0 again.
        run->Seed(options.Seed);
        // The runner must exist before the video and table are started, so that the handler at the
        // end finds it and can abandon what a failed start leaves.
        runner.emplace(run->Form(), out, err, options);
        try {
            runner->StartRunVideo();
            runner->StartRunTable();
        } catch (const TVideoError& e) {
            // No script line asked for these outputs, so the message carries the script's name
            // alone.
            throw TRunError(scriptName, e.what());
        }
    };
    TScriptCommand command;
    try {
        while (reader.Next(command)) {
            if (command.Kind == TCommandKind::Ppi) {
                // A limit of 0 or less means none. With a limit of 240, a line asking for 240
                // passes and one asking for 300 stops the run.
                if (options.MaxPpi > 0 && command.Number > options.MaxPpi)
                    throw TScriptLineError(scriptName, command.Line,
                        "ppi: this run is limited to " + std::to_string(options.MaxPpi) + " pixels per inch");
                ppi = command.Number;
                continue;
            }
            // Stands outside the inner try, so a failed start is not blamed on the line that
            // happened to trigger it.
            if (!run)
                start();
            try {
                runner->Execute(command);
            } catch (const TVideoError& e) {
                throw e.Line == TVideoError::NoLine ? TRunError(scriptName, e.what())
                                                    : TRunError(TScriptLineError(scriptName, e.Line, e.what()).what());
            } catch (const TScriptError& e) {
                throw TScriptLineError(scriptName, command.Line, e.what());
            }
        }
        // A script that is empty or holds only a ppi line still starts the run, so the outputs
        // asked for in the options are opened.
        if (!run)
            start();
        try {
            runner->FinishVideos();
        } catch (const TVideoError& e) {
            throw e.Line == TVideoError::NoLine ? TRunError(scriptName, e.what())
                                                : TRunError(TScriptLineError(scriptName, e.Line, e.what()).what());
        }
    } catch (const std::runtime_error& e) { // TScriptLineError or TRunError
        // There is no runner yet when the failure came before the start, for example from an
        // unreadable first line.
        if (runner)
            runner->AbandonVideos();
        // Flushed before the message is written, so that on a shared terminal the output of the
        // earlier lines comes first.
        out.flush();
        err << e.what() << '\n';
        return ExitScriptError;
    }
    out.flush();
    return 0;
}

// Adds up the numbers of the tick lines without running anything: "tick 100" and "tick 50" give
// 150. It reads the stream to its end, so the run needs the script from a fresh or rewound stream.
std::int64_t PlannedTicks(std::istream& in)
{
    std::int64_t ticks = 0;
    std::string line;
    while (std::getline(in, line)) {
        // The try sits inside the loop, so a line that fails to split or parse adds nothing and
        // the count goes on with the next.
        try {
            const std::vector<std::string> words = SplitLine(line);
            if (words.empty() || words[0] != "tick")
                continue;
            ticks += ParseCommand(words).Number;
        } catch (const TScriptError&) {
            // The run itself reports the line when it comes to it.
        }
    }
    return ticks;
}

std::string ProgramVersion()
{
    return RUZIVEDUZ_VERSION;
}

std::string BatchUsage()
{
    // The ranges and defaults here are plain text, not taken from constants such as MaxFps and
    // MaxGifFps, so a change to those must be repeated here.
    std::string text = "Usage: ruziveduz-batch [--ppi N] [--seed N] [--video FILE|- [--format F]] [--fps N]\n"
                       "                      [--table FILE] [--every N] [--threads N] [SCRIPT|-]\n"
                       "Runs the RuziVeduz swarm simulation without a window, driven by the commands in\n"
                       "SCRIPT, or in standard input when SCRIPT is - or missing. Every run starts from the\n"
                       "same state, so the same script always gives the same output. A session recorded\n"
                       "with 'ruziveduz --record FILE' is such a script and replays here tick for tick.\n"
                       "\n"
                       "Options:\n"
                       "  --ppi N       lay the window out for N pixels per inch, 1 to 960 (default 120,\n"
                       "                where the drawing area is 800 by 600); a script's ppi line must agree\n"
                       "  --seed N      start the random numbers from seed N, 0 to 4294967295 (default 0,\n"
                       "                the program's own start), as a seed line before the script's first\n"
                       "  --video FILE  write the frames of the run's ticks into a video; the extension\n"
                       "                chooses the format: .mp4 (H.264), .webm (VP9), .gif, .mkv (FFV1,\n"
                       "                lossless); - is standard output, which then carries nothing else\n"
                       "  --format F    the format of --video when its FILE has no extension, or is -:\n"
                       "                mp4, webm, gif or mkv (an MP4 on a pipe is fragmented)\n"
                       "  --fps N       frames per second of every video whose video line names none,\n"
                       "                1 to 1000 (default 60); a GIF takes at most 50, its default\n"
                       "  --table FILE  write the figures of the swarm as a CSV table, as a line\n"
                       "                'table FILE' before the script's first command would;\n"
                       "                - is standard output\n"
                       "  --every N     a frame or row after each tick whose count is a multiple of N\n"
                       "                (default 1): for --video, --table, and the video and table lines\n"
                       "                that name no every of their own\n"
                       "  --threads N   threads a tick may use, 1 to 1024 (default: the processors this\n"
                       "                process may run on); the output is the same whatever the number\n"
                       "  --version     print the version and exit\n"
                       "  --help        print this help and exit\n"
                       "\n"
                       "Spaces and tabs separate words, lines end in LF or CRLF; "
                       "any other control character is an error.\n"
                       "Commands, one a line; a word starting with # begins a comment, blank lines are ignored:\n";
    for (const TCommandInfo& c : ScriptCommands()) {
        std::string left = "  " + CommandUsage(c);
        // Pads the usage to 23 characters so that the help texts line up, but keeps at least two
        // spaces: 10 characters become 23, while 30 become 32. The length never shrinks, so no
        // usage is cut.
        left.resize(std::max<std::size_t>(left.size() + 2, 23), ' ');
        text += left + c.Help + "\n";
    }
    text += "\n"
            "An error the window would show in a message box is printed as \"error: MESSAGE\" on\n"
            "standard error, and the run goes on. A line that cannot be understood, or a file that\n"
            "cannot be written, stops the run with \"SCRIPT:LINE: what is wrong\" and exit status 2.\n"
            "A last line without an end of line that cannot be read (a recording cut off while it\n"
            "was written) is reported the same way, after every line before it has run.\n"
            "PNG, video and table files are written beside their target and put in its place only\n"
            "when complete: a run that fails leaves whatever stood at the path as it was. A table\n"
            "holds the columns tick, agents, mean_vx, mean_vy, mean_speed, with_neighbours, crowded,\n"
            "polarisation, mean_nn_distance, occupied_cells, groups, centre_x, centre_y and\n"
            "gyration_radius; an empty field is a figure that does not exist (see the manual).\n";
    return text;
}

} // namespace batch
