// The desktop program's command line: its own options from one table, Qt's standard options let through.
#include "desktop/desktop_options.h"
#include "fast/threadpool.h"
#include "output/video_writer.h"
#include "script/script_reader.h"
#include "vcl/tick_pace.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#ifndef RUZIVEDUZ_VERSION
// Used only when the build defines no version. A definition from the build must be a string too,
// since DesktopVersion appends it to one.
#define RUZIVEDUZ_VERSION "unknown"
#endif

namespace desktop {

namespace {

// The options that QApplication takes off the command line itself (Qt 6, with the X11 ones).
// Qt accepts each with one dash or two.
struct TQtOption {
    const char* Name; // without dashes
    bool TakesValue; // "-name VALUE"
    // When this is true and TakesValue is false, the bare name is refused: "-qmljsdebugger" alone
    // is an error, "-qmljsdebugger=x" passes.
    bool TakesEquals; // "-name=VALUE"
};

// ParseDesktopOptions refuses whatever is neither here nor in our own table, so an option left out
// of this list never reaches QApplication. Names are compared exactly, case included.
constexpr TQtOption QtOptions[] = {
    {"platform", true, false},
    {"platformpluginpath", true, false},
    {"platformtheme", true, false},
    {"plugin", true, false},
    {"qwindowgeometry", true, false},
    {"qwindowicon", true, false},
    {"qwindowtitle", true, false},
    {"session", true, false},
    {"style", true, true},
    {"stylesheet", true, true},
    {"qmljsdebugger", false, true},
    {"reverse", false, false},
    {"widgetcount", false, false},
    {"testability", false, false},
    // The X11 (xcb) platform's own.
    {"display", true, false},
    {"geometry", true, false},
    {"title", true, false},
    {"icon", true, false},
    {"name", true, false},
    {"visual", true, false},
    {"sync", false, false},
    {"nograb", false, false},
    {"dograb", false, false},
};

// The result points into the constant table and stays valid; nullptr means that Qt's list has no
// such name.
const TQtOption* FindQtOption(const std::string& name)
{
    const auto* end = std::end(QtOptions);
    const auto* it = std::find_if(std::begin(QtOptions), end, [&](const TQtOption& o) { return name == o.Name; });
    return it == end ? nullptr : it;
}

// Names are compared with their dashes, so "-seed" does not find "--seed". The Alias is tested for
// null first because a std::string must not be compared with a null pointer.
const TDesktopOption* FindOwnOption(const std::string& name)
{
    for (const TDesktopOption& o : DesktopOptionTable())
        if (name == o.Name || (o.Alias && name == o.Alias))
            return &o;
    return nullptr;
}

// Apply functions return nothing, so a refused value is reported through Action, which
// ParseDesktopOptions tests after each of our own options. A later call replaces the message of an
// earlier one.
void Fail(TDesktopOptions& options, std::string message)
{
    options.Action = TDesktopAction::UsageError;
    options.Message = std::move(message);
}

// Removes argv[i] .. argv[i + count - 1], keeping argv[argc] null.
void RemoveArguments(int& argc, char** argv, int i, int count)
{
    // The + 1 takes the closing null along. With argc 5, i 1 and count 2, three pointers move:
    // argv[3], argv[4] and the null at argv[5]. The ranges can overlap, hence memmove.
    std::memmove(argv + i, argv + i + count, sizeof(char*) * static_cast<std::size_t>(argc - i - count + 1));
    argc -= count;
}

// One of our own options at argv[i]; returns false when the command line is wrong.
bool TakeOwnOption(const TDesktopOption& option, const std::string& value, bool hasEquals, int& argc, char** argv,
    int i, TDesktopOptions& options)
{
    // The option as the user spelled it, for the messages: "--paused=1" gives "--paused", and an
    // alias stays an alias. Without '=' find returns npos and substr keeps the whole argument.
    const std::string name = std::string(argv[i]).substr(0, std::string(argv[i]).find('='));
    if (!option.Argument) {
        if (hasEquals) {
            Fail(options, "option '" + name + "' takes no value");
            return false;
        }
        option.Apply(options, {});
        RemoveArguments(argc, argv, i, 1);
        return true;
    }
    if (hasEquals) {
        // Apply may refuse the value through Fail, and the result here is still true; the caller
        // sees the refusal in Action. An empty value, as in "--record=", also comes this way and
        // is left to Apply to judge.
        option.Apply(options, value);
        RemoveArguments(argc, argv, i, 1);
        return true;
    }
    if (i + 1 >= argc) {
        Fail(options, "option '" + name + "' needs a value (" + option.Argument + ")");
        return false;
    }
    // The next argument is the value whatever it looks like, so "--record --paused" records to a
    // file named "--paused". Apply must run before the removal, which puts another argument at
    // argv[i + 1].
    option.Apply(options, argv[i + 1]);
    RemoveArguments(argc, argv, i, 2);
    return true;
}

// A file option's value: given once, and not empty.
void SetPath(TDesktopOptions& options, const char* name, std::optional<std::string>& path, const std::string& value)
{
    // The optional itself remembers that the option was given, so "--play a --play b" fails and
    // keeps "a".
    if (path)
        Fail(options, std::string(name) + " given twice");
    else if (value.empty())
        Fail(options, std::string(name) + " needs a file name");
    else
        path = value;
}

// A seed: ASCII digits alone, 0 to 4294967295.
void SetSeed(TDesktopOptions& options, const std::string& value)
{
    if (!batch::ParseSeed(value, options.Seed))
        Fail(options, "--seed must be a whole number from 0 to 4294967295, not '" + value + "'");
}

// A whole number from min to max in ASCII digits alone.
bool SetWholeNumber(TDesktopOptions& options, const char* name, const std::string& value, std::int64_t min,
    std::int64_t max, std::int64_t& number)
{
    // The digit test keeps out the signs and leading spaces that stoll would accept, and ten
    // digits at most cannot overflow it. The limit counts leading zeros too: "00000000005" is
    // refused for its eleven characters.
    if (!value.empty() && value.size() <= 10 && value.find_first_not_of("0123456789") == std::string::npos) {
        // Written before the range is checked, so a caller may use number only when the result is
        // true.
        number = std::stoll(value);
        if (number >= min && number <= max)
            return true;
    }
    Fail(options,
        std::string(name) + " must be a whole number from " + std::to_string(min) + " to " + std::to_string(max)
            + ", not '" + value + "'");
    return false;
}

// A tick rate: ASCII digits alone, 1 to the pace's most.
void SetTickRate(TDesktopOptions& options, const std::string& value)
{
    std::int32_t rate = 0;
    const char* end = value.data() + value.size();
    // from_chars stops at the first character that does not fit, so "60x" leaves p short of end.
    // It does read a minus sign, and "-5" is then refused by the lower bound; a number too large
    // for 32 bits shows in ec.
    const auto [p, ec] = std::from_chars(value.data(), end, rate);
    if (value.empty() || ec != std::errc() || p != end || rate < 1 || rate > vcl::TTickPace::MaxRate)
        Fail(options,
            "--tick-rate must be a whole number from 1 to " + std::to_string(vcl::TTickPace::MaxRate) + ", not '"
                + value + "'");
    else
        options.TickRate = rate;
}

} // namespace

// Text for the usage only. TPlayerKeys maps the pause, step and speed keys in its own switch, so a
// key changed there must be changed here as well.
const std::vector<TPlayerKey>& PlayerKeys()
{
    static const std::vector<TPlayerKey> keys = {
        {"P", "pause the ticks, or go on"},
        {"N or .", "run one tick and stay paused"},
        {"-", "fewer ticks a second (1, 2, 5, 10, 20, 30, 60, 120, 240, 500, 1000)"},
        {"+ or =", "more ticks a second, up to as fast as the machine allows"},
        {StatisticsWindowKey, "open or close the statistics window (as --plot opens it)"},
    };
    return keys;
}

// Parsing and the usage text both read this table, so a new entry is accepted and listed at once.
// The lambdas must capture nothing, or they would not convert to the plain function pointer Apply.
const std::vector<TDesktopOption>& DesktopOptionTable()
{
    static const std::vector<TDesktopOption> table = {
        {"--help", "-h", nullptr, "print this help and exit",
            [](TDesktopOptions& o, const std::string&) { o.Action = TDesktopAction::Help; }},
        {"--version", nullptr, nullptr, "print the version and exit",
            [](TDesktopOptions& o, const std::string&) { o.Action = TDesktopAction::Version; }},
        {"--record", nullptr, "FILE", "write every action of the session to FILE as a ruziveduz-batch script",
            [](TDesktopOptions& o, const std::string& v) { SetPath(o, "--record", o.RecordPath, v); }},
        {"--play", nullptr, "FILE", "play the script FILE (- for standard input) in the window, then go on live",
            [](TDesktopOptions& o, const std::string& v) { SetPath(o, "--play", o.PlayPath, v); }},
        {"--plot", nullptr, nullptr, "open the statistics window beside the main window (F2 opens and closes it)",
            [](TDesktopOptions& o, const std::string&) { o.Plot = true; }},
        {"--seed", nullptr, "N", "start the random numbers from seed N, 0 to 4294967295 (default 0)",
            [](TDesktopOptions& o, const std::string& v) { SetSeed(o, v); }},
        {"--fps", nullptr, "N", "frames a second, 1 to 1000, of the played script's videos that name none",
            [](TDesktopOptions& o, const std::string& v) {
                std::int64_t n = 0;
                // Fps and FpsGiven change together and only for a good value; the flag lets
                // ParseDesktopOptions tell a given --fps from the default.
                if (SetWholeNumber(o, "--fps", v, batch::MinFps, batch::MaxFps, n))
                    o.Fps = static_cast<int>(n), o.FpsGiven = true;
            }},
        {"--every", nullptr, "N", "one frame or row every N ticks in the played script's videos and tables",
            [](TDesktopOptions& o, const std::string& v) {
                std::int64_t n = 0;
                // The upper bound is the largest std::int32_t, so the cast below cannot lose
                // anything.
                if (SetWholeNumber(o, "--every", v, 1, 2147483647, n))
                    o.Every = static_cast<std::int32_t>(n), o.EveryGiven = true;
            }},
        {"--tick-rate", nullptr, "N", "run at most N ticks a second, 1 to 1000 (default: as fast as it can)",
            [](TDesktopOptions& o, const std::string& v) { SetTickRate(o, v); }},
        {"--threads", nullptr, "N", "threads a tick may use, 1 to 1024 (default: the processors it may run on)",
            [](TDesktopOptions& o, const std::string& v) {
                if (!ParseThreadCount(v, o.Threads))
                    Fail(o, ThreadCountError(v));
            }},
        {"--paused", nullptr, nullptr, "open with the ticks paused (P goes on, N runs one tick)",
            [](TDesktopOptions& o, const std::string&) { o.Paused = true; }},
    };
    return table;
}

// Our own options are cut out at i, which then stays put, while Qt's are stepped over. "ruziveduz
// --seed 5 -style fusion --paused" starts with argc 6, drops to 4, moves i to 3, and ends as
// "ruziveduz -style fusion" with argc 3. An early return leaves the arguments not yet read in
// argv.
TDesktopOptions ParseDesktopOptions(int& argc, char** argv)
{
    TDesktopOptions options;
    int i = 1;
    while (i < argc) {
        const std::string arg = argv[i];
        const std::size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const bool hasEquals = equals != std::string::npos;
        const std::string value = hasEquals ? arg.substr(equals + 1) : std::string();

        if (const TDesktopOption* own = FindOwnOption(name)) {
            if (!TakeOwnOption(*own, value, hasEquals, argc, argv, i, options))
                return options;
            // --help and --version end the reading, and so does a wrong value.
            if (options.Action != TDesktopAction::Run)
                return options;
            continue;
        }
        // A lone "-" and "--" are refused here too. Past this test the name begins with a dash, so
        // name[1] can be read below; for "-=x" the name is just "-" and name[1] is the string's
        // closing null.
        if (arg.size() < 2 || arg[0] != '-' || arg == "--") {
            Fail(options, "unexpected argument '" + arg + "': ruziveduz takes no files or other arguments");
            return options;
        }
        // "-style" and "--style" both become "style"; a third dash stays in the name and matches
        // nothing.
        const std::string bare = name.substr(name[1] == '-' ? 2 : 1);
        const TQtOption* qt = FindQtOption(bare);
        // Three cases share one message: a name not in the list, a "=VALUE" the option does not
        // take ("-platform=xcb"), and a bare name that works only with "=VALUE".
        if (!qt || (hasEquals && !qt->TakesEquals) || (!hasEquals && !qt->TakesValue && qt->TakesEquals)) {
            Fail(options, "unknown option '" + arg + "'");
            return options;
        }
        if (qt->TakesValue && !hasEquals) {
            if (i + 1 >= argc) {
                Fail(options, "option '" + arg + "' needs a value");
                return options;
            }
            // The value is skipped along with its option and not examined, so in "-title --help"
            // the second word is a title and prints no help.
            i += 2;
        } else {
            i += 1;
        }
    }
    // Checked after the loop so that --fps may stand before --play. If both --fps and --every were
    // given, the message names --fps.
    if ((options.FpsGiven || options.EveryGiven) && !options.PlayPath)
        Fail(options,
            std::string(options.FpsGiven ? "--fps" : "--every") + " needs --play: it sets the played script's videos");
    return options;
}

std::string DesktopUsage()
{
    std::string text = "Usage: ruziveduz [OPTION]... [QT-OPTION]...\n"
                       "Opens the RuziVeduz window: a swarm of agents over a grid of cells, steered with the\n"
                       "mouse and the window's controls. ruziveduz-batch runs the same simulation from a\n"
                       "script, without a display.\n"
                       "\n"
                       "Options:\n";
    for (const TDesktopOption& o : DesktopOptionTable()) {
        std::string left = std::string("  ") + (o.Alias ? std::string(o.Alias) + ", " : std::string()) + o.Name;
        if (o.Argument)
            left += std::string(" ") + o.Argument;
        // Help starts at column 22, or two spaces after a longer left part: "  -h, --help" has 12
        // characters and gets 10 spaces, while one of 25 would be padded to 27.
        left.resize(std::max<std::size_t>(left.size() + 2, 22), ' ');
        text += left + o.Help + "\n";
    }
    text += "\nKeys in the window, beside the controls' own (the title says when the ticks are paused):\n";
    // Laid out to the same width as the options, so both lists line up.
    for (const TPlayerKey& k : PlayerKeys()) {
        std::string left = std::string("  ") + k.Keys;
        left.resize(std::max<std::size_t>(left.size() + 2, 22), ' ');
        text += left + k.Does + "\n";
    }
    text += "\n"
            "Qt's standard options are passed on to Qt, among them:\n"
            "  -platform NAME      the window system plugin (xcb, wayland, offscreen, ...)\n"
            "  -display DISPLAY    the X display to open instead of $DISPLAY\n"
            "  -style NAME         the look of the buttons, check boxes and scroll bars\n"
            "  -reverse            lay the controls out right to left\n"
            "\n"
            "Exit status: 0 when the window was closed, 1 when no display could be opened or the\n"
            "window could not be created, 2 for a wrong command line.\n"
            "See ruziveduz(1) for the controls and all of Qt's options.\n";
    return text;
}

std::string DesktopVersion()
{
    return std::string("ruziveduz ") + RUZIVEDUZ_VERSION + "\ninteractive swarm simulation\n";
}

// The message comes without the program's name or a line end, since both are added here.
std::string DesktopUsageError(const std::string& message)
{
    return "ruziveduz: " + message + "\nTry 'ruziveduz --help'.\n";
}

} // namespace desktop
