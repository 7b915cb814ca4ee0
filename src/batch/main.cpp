// ruziveduz-batch: the swarm simulation run from a script, with no window system.
#include "fast/threadpool.h"
#include "output/outputs_in_progress.h"
#include "output/video_writer.h"
#include "script/script.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <new>
#include <optional>
#include <string>

namespace {

int UsageError(const std::string& message)
{
    std::cerr << "ruziveduz-batch: " << message << "\nTry 'ruziveduz-batch --help'.\n";
    return batch::ExitScriptError;
}

bool ParseWholeNumber(const std::string& text, int min, int max, int& value)
{
    const char* first = text.data();
    const char* last = text.data() + text.size();
    const auto [end, ec] = std::from_chars(first, last, value);
    return first != last && end == last && ec == std::errc() && value >= min && value <= max;
}

// "--name VALUE" or "--name=VALUE" at argv[i]: true when arg is that option, with its value (or
// an empty missing when there is none).
bool TakeOption(const std::string& name, int argc, char** argv, int& i, std::string& value, bool& missing)
{
    const std::string arg = argv[i];
    if (arg == name) {
        missing = i + 1 == argc;
        if (!missing)
            value = argv[++i];
        return true;
    }
    if (arg.rfind(name + "=", 0) == 0) {
        value = arg.substr(name.size() + 1);
        missing = false;
        return true;
    }
    return false;
}

// What the command line asks for.
struct TCommandLine {
    int Ppi = batch::DefaultPpi;
    batch::TBatchOptions Options;
    std::string Script = "-";
};

// The options that cannot go together, or whose values depend on one another; the exit status
// when they fail.
std::optional<int> CheckOptionsTogether(const batch::TBatchOptions& o)
{
    if (!o.VideoFormat.empty() && o.VideoPath.empty())
        return UsageError("--format needs --video: it names the format of that video");
    if (!o.VideoPath.empty()) {
        batch::TVideoFormat format;
        std::string error;
        if (!batch::ResolveVideoFormat(o.VideoPath, o.VideoFormat, format, error))
            return UsageError("--video: '" + o.VideoPath + "': " + error);
        if (format == batch::TVideoFormat::Gif && o.Fps > batch::MaxGifFps)
            return UsageError("--video: a GIF shows at most " + std::to_string(batch::MaxGifFps)
                + " frames a second, not " + std::to_string(o.Fps));
        if (o.VideoPath == batch::StandardOutputPath && o.TablePath == "-")
            return UsageError("--video - and --table - cannot share standard output");
    }
    return std::nullopt;
}

// Reads argv[i] if it is one of the options that take a value, moving i past the value; taken
// says whether it was. Returns the exit status when the value is missing or wrong.
std::optional<int> ReadValuedOption(int argc, char** argv, int& i, TCommandLine& line, bool& taken)
{
    taken = true;
    std::string value;
    bool missing = false;
    if (TakeOption("--ppi", argc, argv, i, value, missing)) {
        if (missing)
            return UsageError("--ppi needs a number");
        if (!ParseWholeNumber(value, batch::MinPpi, batch::MaxPpi, line.Ppi))
            return UsageError("--ppi must be a whole number from " + std::to_string(batch::MinPpi) + " to "
                + std::to_string(batch::MaxPpi) + ", not '" + value + "'");
        line.Options.PpiGiven = true;
        return std::nullopt;
    }
    if (TakeOption("--seed", argc, argv, i, value, missing)) {
        if (missing)
            return UsageError("--seed needs a number");
        if (!batch::ParseSeed(value, line.Options.Seed))
            return UsageError("--seed must be a whole number from 0 to 4294967295, not '" + value + "'");
        return std::nullopt;
    }
    if (TakeOption("--threads", argc, argv, i, value, missing)) {
        if (missing)
            return UsageError("--threads needs a number");
        if (!ParseThreadCount(value, line.Options.Settings.Threads))
            return UsageError(ThreadCountError(value));
        return std::nullopt;
    }
    if (TakeOption("--fps", argc, argv, i, value, missing)) {
        if (missing)
            return UsageError("--fps needs a number");
        if (!ParseWholeNumber(value, batch::MinFps, batch::MaxFps, line.Options.Fps))
            return UsageError("--fps must be a whole number from " + std::to_string(batch::MinFps) + " to "
                + std::to_string(batch::MaxFps) + ", not '" + value + "'");
        return std::nullopt;
    }
    if (TakeOption("--video", argc, argv, i, value, missing)) {
        if (missing || value.empty())
            return UsageError("--video needs a file name (or - for standard output)");
        line.Options.VideoPath = value;
        return std::nullopt;
    }
    if (TakeOption("--format", argc, argv, i, value, missing)) {
        batch::TVideoFormat format;
        if (missing || !batch::VideoFormatNamed(value, format))
            return UsageError(std::string("--format needs one of ") + batch::VideoFormatNames());
        line.Options.VideoFormat = value;
        return std::nullopt;
    }
    if (TakeOption("--table", argc, argv, i, value, missing)) {
        if (missing || value.empty())
            return UsageError("--table needs a file name (or - for standard output)");
        line.Options.TablePath = value;
        return std::nullopt;
    }
    if (TakeOption("--every", argc, argv, i, value, missing)) {
        if (missing)
            return UsageError("--every needs a number");
        int every = 0;
        if (!ParseWholeNumber(value, 1, std::numeric_limits<std::int32_t>::max(), every))
            return UsageError("--every must be a whole number of ticks from 1, not '" + value + "'");
        line.Options.Every = every;
        return std::nullopt;
    }
    taken = false;
    return std::nullopt;
}

// Reads the options and the script's name. Returns the exit status when the program is to end
// here (--help, or a usage error).
std::optional<int> ParseCommandLine(int argc, char** argv, TCommandLine& line)
{
    bool haveScript = false;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!optionsEnded && (arg == "--help" || arg == "-h")) {
            std::cout << batch::BatchUsage();
            return 0;
        }
        if (!optionsEnded && arg == "--version") {
            std::cout << "ruziveduz-batch " << batch::ProgramVersion() << '\n';
            return 0;
        }
        if (!optionsEnded) {
            bool taken = false;
            if (const std::optional<int> status = ReadValuedOption(argc, argv, i, line, taken))
                return status;
            if (taken)
                continue;
        }
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && arg.size() > 1 && arg[0] == '-')
            return UsageError("unknown option '" + arg + "'");
        if (haveScript)
            return UsageError("more than one script given ('" + line.Script + "' and '" + arg + "')");
        line.Script = arg;
        haveScript = true;
    }
    return CheckOptionsTogether(line.Options);
}

} // namespace

int main(int argc, char** argv)
{
    try {
        TCommandLine line;
        if (const auto status = ParseCommandLine(argc, argv, line))
            return *status;
        const int ppi = line.Ppi;
        const std::string& script = line.Script;
        batch::TBatchOptions& options = line.Options;
        options.Progress = isatty(STDERR_FILENO) != 0;
        // Ctrl+C, SIGTERM and SIGHUP leave no output half-made: its temporary file goes.
        batch::EndOnStopSignals();

        int status = 0;
        if (script == "-") {
            status = batch::RunBatchScript(std::cin, "<stdin>", ppi, std::cout, std::cerr, options);
        } else {
            std::error_code ec;
            if (std::filesystem::is_directory(script, ec)) {
                std::cerr << "ruziveduz-batch: cannot open script '" << script << "': " << std::strerror(EISDIR)
                          << '\n';
                return batch::ExitScriptError;
            }
            std::ifstream file(script, std::ios::binary);
            if (!file) {
                std::cerr << "ruziveduz-batch: cannot open script '" << script << "': " << std::strerror(errno) << '\n';
                return batch::ExitScriptError;
            }
            struct stat st;
            if (options.Progress && stat(script.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                // A file can be read twice: once to know how many ticks lie ahead, for the percentage.
                // A pipe given by name (<(cat script)) cannot: what the first reading took would be
                // lost to the run, so its progress line goes without a percentage.
                std::ifstream ahead(script, std::ios::binary);
                options.PlannedTicks = batch::PlannedTicks(ahead);
            }
            status = batch::RunBatchScript(file, script, ppi, std::cout, std::cerr, options);
        }
        std::cout.flush();
        if (!std::cout) {
            std::cerr << "ruziveduz-batch: cannot write standard output\n";
            return batch::ExitScriptError;
        }
        return status;
    } catch (const std::bad_alloc&) {
        // Outside the handlers and ticks, which report it themselves: laying the window out, say.
        std::cerr << "ruziveduz-batch: Out of memory\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "ruziveduz-batch: " << e.what() << '\n';
        return 1;
    }
}
