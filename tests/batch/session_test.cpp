// Tests of recorded sessions and played scripts without a display: the recorder's file, its replay, the player.
#include "programrun.h"
#include "script/script.h"
#include "script/script_player.h"
#include "script/session_recorder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The lines of a script that are commands: comments and blank lines left out.
std::vector<std::string> Commands(const std::string& script)
{
    std::vector<std::string> commands;
    for (const std::string& line : Lines(script))
        if (!line.empty() && line[0] != '#')
            commands.push_back(line);
    return commands;
}

std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// "state" and "labels" of a live window, as the batch tool prints them.
std::string StateAndLabels(TRuziVeduz& form)
{
    std::ostringstream out, err;
    const batch::TBatchOptions options;
    batch::TScriptRunner runner(form, out, err, options);
    for (const batch::TCommandKind kind : {batch::TCommandKind::State, batch::TCommandKind::Labels}) {
        batch::TScriptCommand command;
        command.Kind = kind;
        runner.Execute(command);
    }
    return out.str();
}

class SessionFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        Dir = fs::temp_directory_path() / ("ruziveduz-session-test-" + std::to_string(getpid()) + "-" + info->name());
        fs::remove_all(Dir);
        fs::create_directories(Dir);
    }
    void TearDown() override { fs::remove_all(Dir); }

    std::string File(const std::string& name) const { return (Dir / name).string(); }

    fs::path Dir;
};

TEST_F(SessionFiles, EveryActionThatReachesAHandlerIsWrittenWithTheTicksBetweenAndReplaysExactly)
{
    std::vector<std::string> errors;
    TProgramRun run(96, RuziVeduzLayout, [&](const std::string& m) { errors.push_back(m); });
    TRuziVeduz& form = run.Form();
    batch::TSessionRecorder recorder;
    std::string error;
    ASSERT_TRUE(recorder.Open(File("s.txt"), error)) << error;
    recorder.Start(form, "test");
    const auto ticks = [&](int n) {
        for (int i = 0; i < n; ++i)
            run.Idle();
    };

    form.Button_Delete->Click(); // refused: no agents
    ticks(3);
    form.Button_Create->Click();
    form.Button_Create->Click();
    form.ImagePaint->MouseMove(0, 10, 20);
    form.ImagePaint->MouseMove(0, 30, 40); // only the last move before a tick counts
    ticks(2);
    form.ImagePaint->MouseMove(0, 300, 240);
    form.Button2->MouseUp(vcl::TMouseButton::mbRight, 0, 1, 1);
    form.CheckB_Zellen->SetChecked(true);
    form.CheckB_Zellen->SetChecked(true); // no change, no event
    form.CheckB_Verbind->SetChecked(false);
    form.CheckBox_Verbind->SetState(vcl::TCheckBoxState::cbGrayed); // not ticked, as the tick reads it
    form.ScrollBar1->SetPosition(500); // clamped
    form.ScrollBarInterakt->SetPosition(7);
    form.Button_Delete->Click();
    // Already on disk: a kill from here on loses no action.
    EXPECT_EQ(Lines(Slurp(File("s.txt"))).back(), "delete");
    ticks(4);
    form.ImagePaint->MouseMove(0, 5, 5);
    ticks(6);
    const std::string live = StateAndLabels(form);
    ASSERT_TRUE(recorder.Close()) << recorder.Error();

    const std::string recorded = Slurp(File("s.txt"));
    const std::vector<std::string> lines = Lines(recorded);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("# test ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" session, recorded "), std::string::npos) << lines[0];
    EXPECT_EQ(Commands(recorded),
        (std::vector<std::string>{"ppi 96", "delete", "tick 3", "create", "create", "mouse 30 40", "tick 2",
            "mouse 300 240", "attract-repel", "cells on", "swarming off", "lines off", "mouse-radius 200",
            "interakt-radius 7", "delete", "tick 4", "mouse 5 5", "tick 6"}));
    EXPECT_EQ(errors, std::vector<std::string>{"List count out of bounds (-100)"});

    // The batch tool, with no options, ends where the window ended.
    std::istringstream in(recorded + "state\nlabels\n");
    std::ostringstream out, err;
    EXPECT_EQ(batch::RunBatchScript(in, "s.txt", batch::DefaultPpi, out, err), 0) << err.str();
    EXPECT_EQ(out.str(), live);
    EXPECT_EQ(err.str(), "error: List count out of bounds (-100)\n");
}

TEST_F(SessionFiles, ARecordingInMemoryHoldsWhatAFileHoldsItsPendingStepsAndMoveIncluded)
{
    TProgramRun run(96, RuziVeduzLayout, [](const std::string&) {});
    TRuziVeduz& form = run.Form();
    batch::TSessionRecorder file, memory;
    std::string error;
    ASSERT_TRUE(file.Open(File("s.txt"), error)) << error;
    memory.OpenInMemory();
    file.Start(form, "test");
    memory.Start(form, "test");
    form.Button_Create->Click();
    run.Idle();
    run.Idle();
    form.CheckB_Zellen->SetChecked(true);
    run.Idle();
    form.ImagePaint->MouseMove(0, 7, 9);
    // Before the end: the move and the steps not yet written are in the text, as Close would write them.
    const std::vector<std::string> soFar = {"ppi 96", "create", "tick 2", "cells on", "tick 1", "mouse 7 9"};
    EXPECT_EQ(Commands(memory.Text()), soFar);
    EXPECT_EQ(Commands(memory.Text()), soFar) << "asking twice changes nothing";
    run.Idle();
    run.Idle();
    ASSERT_TRUE(file.Close());
    ASSERT_TRUE(memory.Close());
    std::vector<std::string> all = soFar;
    all.push_back("tick 2");
    EXPECT_EQ(Commands(memory.Text()), all) << "kept after Close";
    EXPECT_EQ(Commands(Slurp(File("s.txt"))), all);
}

TEST_F(SessionFiles, APlayerThatEndsWithoutAStepStaysOnTheScriptsLastPictureAndHandsOverItsFileLines)
{
    const std::string script = "ppi 96\ncreate\ntick 4\npng " + File("f%d.png") + "\nvideo " + File("v.mp4")
        + "\ntick 2\ntable " + File("t.csv") + "\nvideo off\n";
    // The same steps without the file lines, in the batch tool.
    std::istringstream batchIn("ppi 96\ncreate\ntick 4\ntick 2\nstate\nlabels\n");
    std::ostringstream batchOut, batchErr;
    ASSERT_EQ(batch::RunBatchScript(batchIn, "p.txt", batch::DefaultPpi, batchOut, batchErr), 0) << batchErr.str();

    std::istringstream in(script);
    TProgramRun run(96, RuziVeduzLayout, [](const std::string&) {});
    std::vector<std::string> handed;
    batch::TBatchOptions options;
    options.FileOutputs = [&](const batch::TScriptCommand& c) { handed.push_back(batch::FormatCommand(c)); };
    std::ostringstream out, err;
    std::string endState;
    int calls = 0;
    {
        batch::TScriptPlayer player(
            run.Form(), batch::ReadScript(in, "p.txt"), "p.txt", out, err,
            [&] { endState = StateAndLabels(run.Form()); }, options);
        player.StepAtEnd = false;
        while (player.Playing() && calls < 100) {
            run.Idle();
            ++calls;
        }
    }
    EXPECT_EQ(calls, 4 + 2 + 1);
    // No live step after the end: the window is as the batch tool left it.
    EXPECT_EQ(endState, batchOut.str());
    EXPECT_EQ(StateAndLabels(run.Form()), endState);
    EXPECT_EQ(handed,
        (std::vector<std::string>{"png " + File("f%d.png"), "video " + File("v.mp4"), "table " + File("t.csv"),
            "video off"}));
    EXPECT_TRUE(fs::is_empty(Dir)) << "a file line handed over writes nothing";
}

TEST_F(SessionFiles, ARecordingNeverReplacesWhatStandsAtItsPath)
{
    std::ofstream(File("mine.txt")) << "mine";
    fs::create_symlink(File("mine.txt"), File("link.txt"));
    fs::create_symlink(File("nowhere.txt"), File("dangling.txt"));
    const struct {
        std::string Path;
        const char* Error;
    } refused[] = {
        {File("mine.txt"), "it already exists, and a recording never replaces a file"},
        {File("link.txt"), "it already exists, and a recording never replaces a file"},
        {File("dangling.txt"), "it already exists, and a recording never replaces a file"},
        {Dir.string(), "Is a directory"},
        {File("no-such-dir/s.txt"), "No such file or directory"},
    };
    for (const auto& c : refused) {
        batch::TSessionRecorder recorder;
        std::string error;
        EXPECT_FALSE(recorder.Open(c.Path, error)) << c.Path;
        EXPECT_EQ(error, c.Error) << c.Path;
    }
    EXPECT_EQ(Slurp(File("mine.txt")), "mine");
    EXPECT_FALSE(fs::exists(File("nowhere.txt")));

    // A device is written in place.
    batch::TSessionRecorder recorder;
    std::string error;
    EXPECT_TRUE(recorder.Open("/dev/null", error)) << error;
    EXPECT_TRUE(recorder.Close());
}

// A name of the process's own stream records into that stream, after what it holds: a log opened for
// appending keeps its lines (a recording never replaces a file, so this was refused before).
TEST_F(SessionFiles, ARecordingToTheProcesssOwnStreamGoesAfterWhatTheStreamHolds)
{
    std::ofstream(File("log.txt")) << "earlier line\n";
    const int fd = open(File("log.txt").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (const std::string& name : {"/dev/fd/" + std::to_string(fd), "/proc/self/fd/" + std::to_string(fd)}) {
        TProgramRun run(96, RuziVeduzLayout, [](const std::string&) {});
        batch::TSessionRecorder recorder;
        std::string error;
        ASSERT_TRUE(recorder.Open(name, error)) << name << ": " << error;
        recorder.Start(run.Form(), "test");
        run.Form().Button_Create->Click();
        run.Idle();
        EXPECT_TRUE(recorder.Close()) << recorder.Error();
    }
    close(fd);
    const std::string log = Slurp(File("log.txt"));
    EXPECT_EQ(log.rfind("earlier line\n# test ", 0), 0u) << log;
    EXPECT_EQ(Commands(log.substr(13)),
        (std::vector<std::string>{"ppi 96", "create", "tick 1", "ppi 96", "create", "tick 1"}));
}

// A disk that fills up cuts a write short: the recording ends at its last whole line (never "tick 1"
// of "tick 150"), the window says once that it stopped and how many actions it kept, the session goes
// on, and the file replays as the session up to there. A size limit stands in for the full disk.
TEST_F(SessionFiles, ARecordingCutShortByAFullDiskEndsOnAWholeLineAndSaysSoOnce)
{
    std::vector<std::string> errors;
    TProgramRun run(96, RuziVeduzLayout, [&](const std::string& m) { errors.push_back(m); });
    TRuziVeduz& form = run.Form();
    batch::TSessionRecorder recorder;
    std::string error;
    ASSERT_TRUE(recorder.Open(File("s.txt"), error)) << error;
    recorder.Start(form, "test");
    const auto header = static_cast<rlim_t>(Slurp(File("s.txt")).size());

    // Room for a few more lines, then a write that stops partway.
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = old;
    limit.rlim_cur = header + 40;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    for (int i = 0; i < 12; ++i) {
        form.Button_Create->Click();
        for (int t = 0; t < 150; ++t)
            run.Idle();
        form.ScrollBar1->SetPosition(10 + i);
    }
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    const std::int64_t kept = recorder.ActionsKept();
    EXPECT_FALSE(recorder.Close());
    EXPECT_EQ(recorder.Error(), "File too large");

    const std::string recorded = Slurp(File("s.txt"));
    ASSERT_FALSE(recorded.empty());
    EXPECT_EQ(recorded.back(), '\n') << recorded;
    EXPECT_LE(recorded.size(), header + 40);
    const std::vector<std::string> commands = Commands(recorded);
    ASSERT_GE(commands.size(), 2u) << recorded;
    // The lines written are the session's own, in order, the last one whole.
    const std::vector<std::string> session = {"ppi 96", "create", "tick 150", "mouse-radius 10", "create", "tick 150",
        "mouse-radius 11", "create", "tick 150", "mouse-radius 12"};
    EXPECT_EQ(commands,
        std::vector<std::string>(session.begin(), session.begin() + static_cast<long>(commands.size())));
    EXPECT_EQ(kept, static_cast<std::int64_t>(std::count_if(commands.begin(), commands.end(), [](const std::string& c) {
        return c.rfind("ppi", 0) != 0 && c.rfind("tick", 0) != 0;
    })));
    // Said once, with the count; then the session went on: all twelve clicks took effect.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0],
        "The recording to '" + File("s.txt") + "' stopped: File too large. It keeps " + std::to_string(kept)
            + (kept == 1 ? " action" : " actions") + "; the session goes on unrecorded.");
    EXPECT_EQ(Lines(StateAndLabels(form)).back(), "count=1200 mouse-radius=21 interakt-radius=40");
    std::istringstream in(recorded + "labels\n");
    std::ostringstream out, err;
    EXPECT_EQ(batch::RunBatchScript(in, "s.txt", batch::DefaultPpi, out, err), 0) << err.str();
    EXPECT_EQ(err.str(), "");
}

// The player as the window runs it: one step per idle call of the window's own loop.
struct TPlayed {
    std::string Out;
    std::vector<std::string> Errors;
    int IdleCalls = 0;
    int Ended = 0;
    std::string State; // state and labels once the script has ended
};

// Plays script in a window started from seed, as the desktop program's --play and --seed do.
TPlayed Play(const std::string& script, batch::TSessionRecorder* recorder = nullptr, std::uint32_t seed = 0,
    const batch::TBatchOptions& options = {})
{
    std::istringstream in(script);
    batch::TScript read = batch::ReadScript(in, "p.txt");
    TPlayed played;
    TProgramRun run(read.Ppi.value_or(batch::DefaultPpi), RuziVeduzLayout,
        [&](const std::string& m) { played.Errors.push_back(m); });
    run.Seed(seed);
    if (recorder) {
        recorder->Start(run.Form(), "test", seed);
        recorder->SetCollapseMoves(false);
    }
    std::ostringstream out, err;
    {
        batch::TScriptPlayer player(
            run.Form(), read, "p.txt", out, err,
            [&] {
                ++played.Ended;
                played.State = StateAndLabels(run.Form());
                if (recorder)
                    recorder->MarkPlayEnd("p.txt");
            },
            options);
        if (recorder)
            player.OnSeed = [recorder](std::uint32_t s) { recorder->Seed(s); };
        while (player.Playing() && played.IdleCalls < 1000) {
            run.Idle();
            ++played.IdleCalls;
        }
    }
    if (recorder)
        recorder->Close();
    played.Out = out.str();
    return played;
}

TEST_F(SessionFiles, APlayedScriptGivesWhatTheBatchToolGivesAndRecordsAsItself)
{
    // In the form a recording has, with output between its lines.
    const std::string script = "# a session\n"
                               "ppi 96\n"
                               "create\n"
                               "tick 3\n"
                               "mouse 300 250\n"
                               "stats\n"
                               "cells on\n"
                               "attract-repel\n"
                               "tick 1\n"
                               "seed 9\n"
                               "mouse-radius 80\n"
                               "state\n"
                               "mouse 10 10\n"
                               "mouse 20 20\n"
                               "delete\n"
                               "delete\n"
                               "tick 5\n"
                               "labels\n"
                               "stats\n";
    std::istringstream in(script + "state\nlabels\n");
    std::ostringstream batchOut, batchErr;
    ASSERT_EQ(batch::RunBatchScript(in, "p.txt", batch::DefaultPpi, batchOut, batchErr), 0) << batchErr.str();

    batch::TSessionRecorder recorder;
    std::string error;
    ASSERT_TRUE(recorder.Open(File("again.txt"), error)) << error;
    const TPlayed played = Play(script, &recorder);
    // Each step of the script takes one idle call; the call after the last finds the end.
    EXPECT_EQ(played.IdleCalls, 3 + 1 + 5 + 1);
    EXPECT_EQ(played.Ended, 1);
    EXPECT_EQ(played.Out + played.State, batchOut.str());
    EXPECT_EQ(played.Errors, std::vector<std::string>{"List count out of bounds (-100)"});

    // Recorded while playing: the script's own actions and ticks, moves and all; then the live step.
    const std::string recorded = Slurp(File("again.txt"));
    const std::size_t end = recorded.find("# the played script p.txt ended here");
    ASSERT_NE(end, std::string::npos) << recorded;
    std::vector<std::string> expected;
    for (const std::string& c : Commands(script))
        if (c != "stats" && c != "state" && c != "labels")
            expected.push_back(c);
    EXPECT_EQ(Commands(recorded.substr(0, end)), expected);
    EXPECT_EQ(Commands(recorded.substr(end)), std::vector<std::string>{"tick 1"});
}

TEST_F(SessionFiles, APngThatCannotBeWrittenWhilePlayingIsShownAndThePlayGoesOn)
{
    const TPlayed played = Play("create\npng " + File("no-such-dir/f.png") + "\ntick 2\nlabels\n");
    EXPECT_EQ(played.Errors,
        std::vector<std::string>{
            "p.txt:2: png: cannot write '" + File("no-such-dir/f.png") + "': No such file or directory"});
    EXPECT_EQ(played.Out, "count=100 mouse-radius=50 interakt-radius=40\n");
    EXPECT_EQ(played.Ended, 1);
}

TEST_F(SessionFiles, AVideoWrittenWhilePlayingHoldsTheFramesTheBatchToolWrites)
{
    // One video ended by "video off", one still open when the script ends; then the same with the
    // frame rate and spacing that ruziveduz --fps and --every give the played script's videos.
    const auto script = [&](const std::string& prefix) {
        return "create\ncells on\ntick 2\nvideo " + File(prefix + "-off.gif") + "\ntick 3\nvideo off\ntick 2\nvideo "
            + File(prefix + "-end.gif") + "\ntick 4\n";
    };
    batch::TBatchOptions spaced;
    spaced.Fps = 10;
    spaced.Every = 2;
    for (const batch::TBatchOptions& options : {batch::TBatchOptions{}, spaced}) {
        SCOPED_TRACE("every " + std::to_string(options.Every));
        std::istringstream in(script("batch"));
        std::ostringstream out, err;
        ASSERT_EQ(batch::RunBatchScript(in, "p.txt", batch::DefaultPpi, out, err, options), 0) << err.str();
        const TPlayed played = Play(script("play"), nullptr, 0, options);
        EXPECT_EQ(played.Errors, std::vector<std::string>{});
        for (const char* video : {"-off.gif", "-end.gif"}) {
            EXPECT_FALSE(Slurp(File(std::string("batch") + video)).empty()) << video;
            EXPECT_TRUE(Slurp(File(std::string("play") + video)) == Slurp(File(std::string("batch") + video))) << video;
        }
    }
}

TEST_F(SessionFiles, ATableWrittenWhilePlayingHoldsTheRowsTheBatchToolWrites)
{
    // One table ended by "table off", one still open when the script ends; a seed between them.
    const auto script = [&](const std::string& prefix) {
        return "create\ncreate\ntable " + File(prefix + "-off.csv") + " every 2\ntick 5\ntable off\nseed 3\ntable "
            + File(prefix + "-end.csv") + "\ncreate\ntick 3\n";
    };
    std::istringstream in(script("batch"));
    std::ostringstream out, err;
    ASSERT_EQ(batch::RunBatchScript(in, "p.txt", batch::DefaultPpi, out, err), 0) << err.str();
    const TPlayed played = Play(script("play"));
    EXPECT_EQ(played.Errors, std::vector<std::string>{});
    for (const char* table : {"-off.csv", "-end.csv"}) {
        EXPECT_EQ(Lines(Slurp(File(std::string("batch") + table))).size(), std::string(table) == "-off.csv" ? 3u : 4u);
        EXPECT_EQ(Slurp(File(std::string("play") + table)), Slurp(File(std::string("batch") + table))) << table;
    }
}

TEST_F(SessionFiles, ASessionStartedFromASeedRecordsItAndReplaysExactly)
{
    const std::string script = "ppi 96\ncreate\ntick 4\ncreate\ntick 2\n";
    batch::TBatchOptions seeded;
    seeded.Seed = 12345;
    std::istringstream in(script + "state\n");
    std::ostringstream batchOut, batchErr;
    ASSERT_EQ(batch::RunBatchScript(in, "p.txt", batch::DefaultPpi, batchOut, batchErr, seeded), 0) << batchErr.str();

    batch::TSessionRecorder recorder;
    std::string error;
    ASSERT_TRUE(recorder.Open(File("seeded.txt"), error)) << error;
    const TPlayed played = Play(script, &recorder, 12345);
    EXPECT_EQ(played.State.substr(0, played.State.find("count=")), batchOut.str());

    // The recording carries the seed: the batch tool without --seed ends where the window ended.
    const std::string recorded = Slurp(File("seeded.txt"));
    const std::vector<std::string> commands = Commands(recorded);
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[0], "ppi 96");
    EXPECT_EQ(commands[1], "seed 12345");
    std::istringstream replay(recorded.substr(0, recorded.find("# the played script")) + "state\nlabels\n");
    std::ostringstream out, err;
    ASSERT_EQ(batch::RunBatchScript(replay, "seeded.txt", batch::DefaultPpi, out, err), 0) << err.str();
    EXPECT_EQ(out.str(), played.State);
}

TEST(ScriptReader, EveryCommandTheWriterWritesReadsBackAsItself)
{
    for (const char* line : {"create", "delete", "mouse -2147483648 2147483647", "attract-repel", "swarming on",
             "cells off", "lines on", "mouse-radius 5", "interakt-radius 200", "tick 0", "tick 2147483647", "state",
             "labels", "png frame%03d.png", "png f%d.png every 10", "png off", "stats", "ppi 960", "video part.mp4",
             "video off", "video part every 5 fps 25 format mkv", "table figures.csv", "table figures.csv every 1",
             "table - every 2147483647", "table off", "seed 0", "seed 4294967295"}) {
        const batch::TScriptCommand command = batch::ParseCommand(batch::SplitLine(line));
        EXPECT_EQ(batch::FormatCommand(command), line);
        EXPECT_TRUE(batch::ParseCommand(batch::SplitLine(batch::FormatCommand(command))).SameAs(command)) << line;
    }
    // Every command of the table is among them.
    EXPECT_EQ(batch::ScriptCommands().size(), 18u);
}

TEST(ScriptReader, AWholeScriptIsCheckedBeforeAnyOfItIsUsed)
{
    std::istringstream cut("# killed while writing\r\nppi 96\r\ncreate\r\ntick 5\r\nmous");
    const batch::TScript script = batch::ReadScript(cut, "rec.txt");
    EXPECT_EQ(script.Ppi, 96);
    ASSERT_EQ(script.Commands.size(), 2u);
    EXPECT_EQ(script.Commands[1].Line, 4);
    ASSERT_TRUE(script.CutOff);
    EXPECT_STREQ(script.CutOff->what(), "rec.txt:5: the last line is cut off (no end of line): unknown command 'mous'");

    std::istringstream bad("create\ntick x\ncreate\n");
    try {
        batch::ReadScript(bad, "bad.txt");
        ADD_FAILURE() << "a bad line was taken";
    } catch (const batch::TScriptLineError& e) {
        EXPECT_STREQ(e.what(), "bad.txt:2: tick: 'x' is not an integer");
        EXPECT_FALSE(e.CutOff);
    }
}

} // namespace
