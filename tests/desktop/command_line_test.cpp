// The desktop program's command line: the option table's reading, and the real program's
// answers to --help, --version, wrong options, Qt's own options and a missing display.
#include "desktop/desktop_options.h"
#include "xvfb_session.h"

namespace {

using namespace xvfb;

// Checks the desktop program's command line at two levels. The DesktopOptions tests call
// ParseDesktopOptions in this process on a hand-built argv, and hold the usage text and the man
// page against the option table. The DesktopCommandLine tests start the real program through
// TProcess, with chosen environment variables set or unset, and judge its exit status and what it
// wrote to its two output files. The last test needs the display of the XvfbSession fixture, where
// it looks for the program's window.
struct TParseCase {
    std::vector<std::string> Args;
    desktop::TDesktopAction Action;
    std::string Message; // a part of it, for usage errors
    std::vector<std::string> Left; // what is left for Qt
};

// Each case is parsed from a fresh argv. Left is compared only when the action is Run, so the
// empty Left of a help, version or error case says nothing about what the parser leaves behind
// there.
TEST(DesktopOptions, OurOptionsAreTakenQtsAreLeftForQtAndAnythingElseIsAUsageError)
{
    using A = desktop::TDesktopAction;
    const TParseCase cases[] = {
        {{}, A::Run, "", {}},
        {{"--help"}, A::Help, "", {}},
        {{"-h"}, A::Help, "", {}},
        {{"--version"}, A::Version, "", {}},
        {{"-platform", "offscreen", "--version"}, A::Version, "", {}},
        {{"--help", "--bogus"}, A::Help, "", {}}, // help first: nothing after it matters
        {{"-platform", "xcb", "-display", ":3", "--style", "Fusion", "-style=Windows", "-reverse"}, A::Run, "",
            {"-platform", "xcb", "-display", ":3", "--style", "Fusion", "-style=Windows", "-reverse"}},
        {{"-qmljsdebugger=port:1234"}, A::Run, "", {"-qmljsdebugger=port:1234"}},
        {{"--bogus"}, A::UsageError, "unknown option '--bogus'", {}},
        {{"-bogus"}, A::UsageError, "unknown option '-bogus'", {}},
        {{"-platform=xcb"}, A::UsageError, "unknown option '-platform=xcb'", {}},
        {{"-platform"}, A::UsageError, "option '-platform' needs a value", {}},
        {{"--version=2"}, A::UsageError, "option '--version' takes no value", {}},
        {{"swarm.txt"}, A::UsageError, "unexpected argument 'swarm.txt'", {}},
        {{"-"}, A::UsageError, "unexpected argument '-'", {}},
        {{"--"}, A::UsageError, "unexpected argument '--'", {}},
        {{"--play", "s.txt", "--fps", "25", "--every=10"}, A::Run, "", {}},
        {{"--fps", "25"}, A::UsageError, "--fps needs --play", {}},
        {{"--every", "10"}, A::UsageError, "--every needs --play", {}},
        {{"--play", "s.txt", "--fps", "0"}, A::UsageError, "--fps must be a whole number from 1 to 1000, not '0'", {}},
        {{"--play", "s.txt", "--every", "-1"}, A::UsageError, "--every must be a whole number from 1", {}},
        {{"--threads", "0"}, A::UsageError, "--threads must be a whole number from 1 to 1024, not '0'", {}},
        {{"--threads", "1025"}, A::UsageError, "--threads must be a whole number from 1 to 1024, not '1025'", {}},
        {{"--threads", "two"}, A::UsageError, "--threads must be a whole number from 1 to 1024, not 'two'", {}},
        {{"--threads=-2"}, A::UsageError, "not '-2'", {}},
        {{"--threads"}, A::UsageError, "option '--threads' needs a value (N)", {}},
    };
    for (const TParseCase& c : cases) {
        // The argv is built as main receives it: the program's name first, writable strings, and a
        // null that argc does not count. For {"--play", "s.txt"} argc starts at 3.
        std::vector<std::string> strings = {"ruziveduz"};
        strings.insert(strings.end(), c.Args.begin(), c.Args.end());
        std::vector<char*> argv;
        argv.reserve(strings.size() + 1);
        for (std::string& a : strings)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int argc = static_cast<int>(strings.size());
        const desktop::TDesktopOptions options = desktop::ParseDesktopOptions(argc, argv.data());
        const std::string label = ::testing::PrintToString(c.Args);
        EXPECT_EQ(options.Action, c.Action) << label;
        // Message is searched for as a part, so an empty one matches whatever the parser reports;
        // only the cases with a text check the wording.
        EXPECT_NE(options.Message.find(c.Message), std::string::npos) << label << ": " << options.Message;
        if (c.Action == A::Run) {
            // The parser takes its own options out of argc and argv in place. After "--play s.txt
            // --fps 25 --every=10" just the program's name is left, and this range is empty.
            EXPECT_EQ(std::vector<std::string>(argv.begin() + 1, argv.begin() + argc), c.Left) << label;
            // The shortened argv must still end in a null at the new argc, as the standard
            // promises for main's argv.
            EXPECT_EQ(argv[static_cast<std::size_t>(argc)], nullptr) << label;
        }
    }
}

// A rate of 0 is expected when no --tick-rate is given, while an explicit "--tick-rate 0" must be
// refused. The cases take both ends of the range, 1 and 1000, and the first values outside it, 0
// and 1001.
TEST(DesktopOptions, TheTickRateAndThreadsAreWholeNumbersAndPausedIsASwitch)
{
    const struct {
        std::vector<std::string> Args;
        int Rate; // -1: a usage error
        bool Paused;
        int Threads = 0; // 0: the run's default
    } cases[] = {
        {{}, 0, false},
        {{"--tick-rate", "30"}, 30, false},
        {{"--tick-rate=1000", "--paused"}, 1000, true},
        {{"--paused", "--tick-rate", "1"}, 1, true},
        {{"--threads", "1"}, 0, false, 1},
        {{"--threads=1024", "--paused"}, 0, true, 1024},
        {{"--tick-rate", "0"}, -1, false},
        {{"--tick-rate", "1001"}, -1, false},
        {{"--tick-rate", "+5"}, -1, false},
        {{"--tick-rate", "5x"}, -1, false},
        {{"--tick-rate="}, -1, false},
        {{"--paused=yes"}, -1, false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> strings = {"ruziveduz"};
        strings.insert(strings.end(), c.Args.begin(), c.Args.end());
        std::vector<char*> argv;
        argv.reserve(strings.size() + 1);
        for (std::string& a : strings)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int argc = static_cast<int>(strings.size());
        const desktop::TDesktopOptions options = desktop::ParseDesktopOptions(argc, argv.data());
        const std::string label = ::testing::PrintToString(c.Args);
        // After a usage error only the action is checked; the other fields have no expected
        // values.
        if (c.Rate < 0) {
            EXPECT_EQ(options.Action, desktop::TDesktopAction::UsageError) << label;
            continue;
        }
        EXPECT_EQ(options.Action, desktop::TDesktopAction::Run) << label << ": " << options.Message;
        EXPECT_EQ(options.TickRate, c.Rate) << label;
        EXPECT_EQ(options.Paused, c.Paused) << label;
        EXPECT_EQ(options.Threads, c.Threads) << label;
        // Only the program's name remains: none of these options may be passed on to Qt.
        EXPECT_EQ(argc, 1) << label;
    }
}

TEST(DesktopOptions, TheUsageTextListsEveryOptionOfTheTable)
{
    const std::string usage = desktop::DesktopUsage();
    // rfind from position 0 can match only at the very start, so this tests the prefix.
    EXPECT_EQ(usage.rfind("Usage: ruziveduz ", 0), 0u);
    for (const desktop::TDesktopOption& o : desktop::DesktopOptionTable())
        EXPECT_NE(usage.find(o.Name), std::string::npos) << o.Name;
    EXPECT_NE(usage.find("-platform"), std::string::npos);
    EXPECT_NE(usage.find("ruziveduz-batch"), std::string::npos);
    // The two spaces before the keys and the one after tie the match to an entry of the key list;
    // a bare search for a short key would succeed inside some other word.
    for (const desktop::TPlayerKey& k : desktop::PlayerKeys())
        EXPECT_NE(usage.find(std::string("  ") + k.Keys + " "), std::string::npos) << k.Keys;
}

TEST(DesktopOptions, TheManPageListsEveryOptionOfTheTable)
{
    // The man page writes a dash as \-.
    std::string page = ReadFile(RUZIVEDUZ_MAN_PAGE);
    // Each replacement leaves a plain dash at the position where the search resumes, and that
    // cannot begin another match, so the loop ends. "\-\-help" becomes "--help" in two rounds.
    for (std::size_t at = page.find("\\-"); at != std::string::npos; at = page.find("\\-", at))
        page.replace(at, 2, "-");
    // The search is limited to the OPTIONS section, so an option mentioned only elsewhere in the
    // page does not count. Looking from options + 1 skips the section's own heading; if no heading
    // follows, the length is huge and substr stops at the end of the page.
    const std::size_t options = page.find(".SH OPTIONS");
    ASSERT_NE(options, std::string::npos);
    const std::string section = page.substr(options, page.find(".SH", options + 1) - options);
    for (const desktop::TDesktopOption& o : desktop::DesktopOptionTable()) {
        EXPECT_NE(section.find(o.Name), std::string::npos) << o.Name;
        // An option without a short form has a null Alias, which must not reach find.
        if (o.Alias) {
            EXPECT_NE(section.find(o.Alias), std::string::npos) << o.Alias;
        }
    }
    for (const char* qt : {"-platform", "-display", "-style"})
        EXPECT_NE(section.find(qt), std::string::npos) << qt;
}

// One run of the real program, with the environment changed as TProcess::Start takes it.
struct TRun {
    int Status = -1; // exit status, -1 for a signal or a run that did not end
    bool Signalled = false;
    std::string Out, Err;
};

// Gives each run its own scratch directory for the two output files, waits up to 20 seconds, and
// removes the directory before returning, so the texts are copied into the result first.
TRun RunProgram(const std::vector<std::string>& args, const std::vector<std::string>& env)
{
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char dirTemplate[] = "/tmp/ruziveduz-cli-XXXXXX";
    const fs::path dir = mkdtemp(dirTemplate);
    std::vector<std::string> argv = {RUZIVEDUZ_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    TProcess program;
    program.Start(argv, env, dir / "out", dir / "err");
    TRun run;
    run.Status = program.Wait(20s);
    // Taken from the raw status, because Wait reports a signal as 128 plus its number, which an
    // ordinary exit code could equal.
    run.Signalled = WIFSIGNALED(program.RawStatus);
    run.Out = ReadFile(dir / "out");
    run.Err = ReadFile(dir / "err");
    // Does nothing for a program that has ended; one that outlasted the wait is stopped here,
    // before its directory goes.
    program.Kill();
    fs::remove_all(dir);
    return run;
}

// No display of any kind, whatever the calling environment has.
const std::vector<std::string> NoDisplay = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};

// NoDisplay holds bare names, which TProcess::Start unsets. The empty standard error shows that
// the options are answered without a complaint about the missing display.
TEST(DesktopCommandLine, HelpAndVersionAnswerWithoutADisplayAndExitZero)
{
    for (const char* option : {"--help", "-h"}) {
        const TRun run = RunProgram({option}, NoDisplay);
        EXPECT_EQ(run.Status, 0) << option;
        EXPECT_EQ(run.Out, desktop::DesktopUsage()) << option;
        EXPECT_EQ(run.Err, "") << option;
    }
    const TRun run = RunProgram({"--version"}, NoDisplay);
    EXPECT_EQ(run.Status, 0);
    // Only the leading "ruziveduz 1." is fixed, so a new minor version does not break the test.
    EXPECT_EQ(run.Out.rfind("ruziveduz 1.", 0), 0u) << run.Out;
    EXPECT_EQ(run.Err, "");
}

TEST(DesktopCommandLine, AWrongCommandLineIsAUsageErrorOnStandardErrorWithStatusTwo)
{
    for (const std::vector<std::string>& args :
        {std::vector<std::string>{"--bogus"}, {"-bogus"}, {"file.txt"}, {"-platform"}}) {
        const std::string label = ::testing::PrintToString(args);
        // With a display that Qt could open, so only the command line is wrong.
        const TRun run = RunProgram(args, {"QT_QPA_PLATFORM=offscreen"});
        EXPECT_EQ(run.Status, desktop::ExitUsageError) << label;
        EXPECT_EQ(run.Out, "") << label;
        EXPECT_EQ(run.Err.rfind("ruziveduz: ", 0), 0u) << label << run.Err;
        EXPECT_NE(run.Err.find("Try 'ruziveduz --help'"), std::string::npos) << label << run.Err;
    }
}

// Each case must end by an ordinary exit with status 1 and a single line that names the setting at
// fault. In the last case the environment offers offscreen, but -platform xcb on the command line
// has to win, so the run still fails for want of DISPLAY.
TEST(DesktopCommandLine, WithoutADisplayItSaysSoInOneLineAndExitsOne)
{
    const struct {
        std::vector<std::string> Args, Env;
        const char* Names; // what the line names
    } cases[] = {
        {{}, NoDisplay, "DISPLAY is not set"},
        // A display that is not there: Qt's own start fails, which it would end with abort().
        {{}, {"DISPLAY=:4711", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}, "DISPLAY=:4711"},
        {{"-display", ":4711"}, NoDisplay, "-display :4711"},
        {{"-platform", "xcb"}, {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=offscreen"}, "DISPLAY is not set"},
    };
    for (const auto& c : cases) {
        const std::string label = ::testing::PrintToString(c.Args) + " " + ::testing::PrintToString(c.Env);
        const TRun run = RunProgram(c.Args, c.Env);
        // An abort() would be SIGABRT, which Wait turns into 134; checking the signal separately
        // makes that failure plain in the report.
        EXPECT_FALSE(run.Signalled) << label << ": ended by a signal";
        EXPECT_EQ(run.Status, 1) << label;
        // Exactly one newline means that no messages of Qt's own come along with the program's
        // line.
        EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << label << ":\n" << run.Err;
        for (const char* part :
            {"ruziveduz: no display could be opened", c.Names, "WAYLAND_DISPLAY", "ruziveduz-batch"})
            EXPECT_NE(run.Err.find(part), std::string::npos) << label << ": " << part << " in " << run.Err;
        EXPECT_EQ(run.Out, "") << label;
    }
}

TEST(DesktopCommandLine, QtsOwnOptionsStillWork)
{
    // Without any display, -platform offscreen is what lets the window open: it keeps running.
    char dirTemplate[] = "/tmp/ruziveduz-cli-XXXXXX";
    const fs::path dir = mkdtemp(dirTemplate);
    TProcess program;
    program.Start({RUZIVEDUZ_PROGRAM, "-platform", "offscreen", "-style", "Fusion", "-reverse"}, NoDisplay, dir / "out",
        dir / "err");
    // Here -1 is the wanted result: still running after two seconds. Wait also gives -1 when the
    // start failed and there is no child, so the Running check that follows tells the two apart.
    EXPECT_EQ(program.Wait(2s), -1) << "it ended: " << ReadFile(dir / "err");
    EXPECT_TRUE(program.Running());
    program.Kill();
    fs::remove_all(dir);
}

TEST_F(XvfbSession, QtsDisplayOptionOpensTheWindowOnThatDisplay)
{
    // NoDisplay removes DISPLAY from the environment, so the -display option is the only thing
    // that names the server; a window found there proves that the option was passed on to Qt.
    Program.Start({RUZIVEDUZ_PROGRAM, "-display", Display}, NoDisplay, Dir / "program.out", Dir / "program.err");
    // Polls for up to 20 seconds, since the window appears some time after the start. The pattern
    // is anchored at both ends to match the exact title, and an empty Window counts as not found
    // yet.
    EXPECT_TRUE(
        WaitFor([&] { return XdoTool("search --onlyvisible --name '^RuziVeduz$'", &Window) && !Window.empty(); }, 20s))
        << ReadFile(Dir / "program.err");
}

} // namespace
