// Reads a batch script line by line and carries out each command on the real main window, through its controls.
#include "batch/script.h"

#include "batch/png_writer.h"
#include "programrun.h"
#include "veskSteer.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <istream>
#include <limits>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace batch {

namespace {

// A line the runner cannot carry out; stops the run.
class TScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One row of the command table. FindCommand searches the rows by name, Usage joins the first two
// fields for error messages, and BatchUsage prints all three as help.
struct TCommandInfo {
    const char* Name;
    const char* Arguments; // as shown in usage lines and error messages
    const char* Help;
};

// The names here must match the ones Execute compares. A row without a branch there would be
// accepted and then do nothing, with no error. BatchUsage lists the commands in this order.
constexpr TCommandInfo Commands[] = {
    {"create", "", "click \"Create Pts\": add a hundred agents"},
    {"delete", "", "click \"Delete 100 Pts\": remove the hundred newest agents"},
    {"mouse", "X Y", "move the pointer over the drawing area to (X, Y); it may lie outside"},
    {"attract-repel", "", "release the mouse over \"Attract/Repel\": flip between push and pull"},
    {"swarming", "on|off", "tick or untick \"Swarming\""},
    {"cells", "on|off", "tick or untick \"Zellen markieren\""},
    {"lines", "on|off", "tick or untick \"Verbindungen\""},
    {"mouse-radius", "N", "move the \"MausRadius:\" scroll bar to N (clamped to 5..200)"},
    {"interakt-radius", "N", "move the \"InteraktionsRadius:\" scroll bar to N (clamped to 5..200)"},
    {"tick", "[N]", "run N simulation steps, as the idle window does (default 1)"},
    {"state", "", "print \"agents N\", then \"I X Y VX VY MinDist\" for each agent in list order"},
    {"labels", "", "print \"count=... mouse-radius=... interakt-radius=...\" from the window's labels"},
    {"png", "FILE", "write the drawing area as an RGB PNG; %d or %0Nd in FILE counts frames 0, 1, ..."},
    {"stats", "", "print \"tick=T agents=N mean-vx=... mean-vy=... mean-speed=... with-neighbours=K crowded=C\""},
};

// Compares the whole name, case included, and returns null when no row matches. The pointer leads
// into the constant table, so it stays valid.
const TCommandInfo* FindCommand(const std::string& name)
{
    for (const TCommandInfo& c : Commands)
        if (name == c.Name)
            return &c;
    return nullptr;
}

// Leaves out the space when a command takes no arguments: "create" stays "create", while tick
// becomes "tick [N]".
std::string Usage(const TCommandInfo& c)
{
    return *c.Arguments ? std::string(c.Name) + " " + c.Arguments : std::string(c.Name);
}

// Words of a line; a word that starts with '#' begins a comment running to the end of the line.
std::vector<std::string> SplitLine(const std::string& line)
{
    std::vector<std::string> words;
    std::size_t i = 0;
    // '\r' counts as a space because getline leaves it at the end of a line from a file with CRLF
    // endings; otherwise it would stick to the last word.
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
    while (i < line.size()) {
        while (i < line.size() && isSpace(line[i]))
            ++i;
        // Tested only where a word starts: "tick 5 # run" gives "tick" and "5", while "png
        // a#b.png" keeps "a#b.png" whole.
        if (i == line.size() || line[i] == '#')
            break;
        const std::size_t start = i;
        while (i < line.size() && !isSpace(line[i]))
            ++i;
        words.push_back(line.substr(start, i - start));
    }
    return words;
}

// Coordinates and positions are 32-bit in the window: a larger value is refused, never wrapped.
std::int32_t ParseInt32(const TCommandInfo& c, const std::string& word)
{
    const char* first = word.data();
    const char* last = word.data() + word.size();
    // std::from_chars accepts a minus sign but no plus, so a leading plus is skipped here and "+5"
    // reads as 5.
    if (first != last && *first == '+')
        ++first;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(first, last, value);
    // The end test refuses trailing characters, as in "12x". A number too large even for 64 bits
    // gets past this test, so that the next one can report it as out of range and not as a
    // non-integer.
    if (first == last || end != last || (ec != std::errc() && ec != std::errc::result_out_of_range))
        throw TScriptError(std::string(c.Name) + ": '" + word + "' is not an integer");
    // Parsing in 64 bits makes the excess visible: 2147483648 is read correctly and then refused,
    // being one above the 32-bit maximum.
    if (ec == std::errc::result_out_of_range || value < std::numeric_limits<std::int32_t>::min()
        || value > std::numeric_limits<std::int32_t>::max())
        throw TScriptError(std::string(c.Name) + ": " + word + " is outside the 32-bit integer range");
    return static_cast<std::int32_t>(value);
}

// Accepts exactly "on" and "off"; other spellings, "ON" included, throw and end the script.
bool ParseOnOff(const TCommandInfo& c, const std::string& word)
{
    if (word == "on")
        return true;
    if (word == "off")
        return false;
    throw TScriptError(std::string(c.Name) + ": expected on or off, not '" + word + "'");
}

// Checks the number of arguments before a command reads them, so that Execute may index words up
// to the minimum without a test of its own. The words must include the command itself.
void ExpectArguments(const TCommandInfo& c, const std::vector<std::string>& words, std::size_t min, std::size_t max)
{
    // The command name is words[0] and does not count. For "tick 5 6" two arguments are given and
    // the maximum is 1, so the message below names words[2], the "6".
    const std::size_t given = words.size() - 1;
    if (given < min)
        throw TScriptError(std::string(c.Name) + ": missing argument (usage: " + Usage(c) + ")");
    if (given > max)
        throw TScriptError(
            std::string(c.Name) + ": unexpected argument '" + words[max + 1] + "' (usage: " + Usage(c) + ")");
}

// "%d" or "%0Nd" in a png file name is replaced by the frame number; any other '%' stays as it is.
bool ExpandFrameName(const std::string& pattern, std::int64_t frame, std::string& name)
{
    name.clear();
    bool counted = false;
    // With frame 7, "f%03d.png" becomes "f007.png" and "f%d.png" becomes "f7.png". The width is a
    // single digit from 1 to 9 after a zero, so "%0d" and "%12d" are copied unchanged. Several
    // counters in one name get the same number.
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%') {
            std::size_t j = i + 1;
            int width = 0;
            if (j < pattern.size() && pattern[j] == '0') {
                ++j;
                if (j < pattern.size() && pattern[j] >= '1' && pattern[j] <= '9')
                    width = pattern[j++] - '0';
                else
                    j = i + 1; // "%0" without a width is not a counter
            }
            if (j < pattern.size() && pattern[j] == 'd' && (width > 0 || j == i + 1)) {
                // Large enough for any frame number: a 64-bit value takes at most 20 characters,
                // and the width is at most 9.
                char digits[32];
                std::snprintf(digits, sizeof digits, "%0*lld", width, static_cast<long long>(frame));
                name += digits;
                counted = true;
                // Leaves i on the 'd'; the loop's own increment then steps past it.
                i = j;
                continue;
            }
        }
        name += pattern[i];
    }
    // Tells WriteFrame whether the name used the frame number, and so whether to advance it.
    return counted;
}

// Carries out the split lines of one script on the session's window. The step and frame counts are
// references into the session, so they go on from one runner to the next.
class TScriptRunner {
public:
    TScriptRunner(TBatchSession& session, std::ostream& out, std::ostream& err, const TBatchOptions& options)
        : FSession(session), FForm(session.Form), FOut(out), FErr(err), FOptions(options), FTicks(session.Ticks),
          FFrames(session.Frames)
    {
    }

    // Needs at least one word, which RunBatchScript ensures by skipping empty lines. Arguments and
    // limits are checked before a command acts, so a refused line leaves the window and the counts
    // as they were.
    void Execute(const std::vector<std::string>& words)
    {
        const TCommandInfo* c = FindCommand(words[0]);
        if (!c)
            throw TScriptError("unknown command '" + words[0] + "'");
        const std::string name = c->Name;

        if (name == "create" || name == "delete") {
            ExpectArguments(*c, words, 0, 0);
            // Asks whether a hundred more would still fit. With a limit of 250, a create at 100
            // agents passes and one at 200 is refused, because 200 is more than 150.
            if (name == "create" && FOptions.MaxAgents > 0 && FForm.Agents->Count() > FOptions.MaxAgents - 100)
                throw TScriptError("create: this run is limited to " + std::to_string(FOptions.MaxAgents) + " agents");
            (name == "create" ? FForm.Button_Create : FForm.Button_Delete)->Click();
        } else if (name == "mouse") {
            ExpectArguments(*c, words, 2, 2);
            const std::int32_t x = ParseInt32(*c, words[1]);
            const std::int32_t y = ParseInt32(*c, words[2]);
            FForm.ImagePaint->MouseMove(0, x, y);
        } else if (name == "attract-repel") {
            ExpectArguments(*c, words, 0, 0);
            FForm.Button2->MouseUp(vcl::TMouseButton::mbLeft, 0, FForm.Button2->Width / 2, FForm.Button2->Height / 2);
        } else if (name == "swarming" || name == "cells" || name == "lines") {
            ExpectArguments(*c, words, 1, 1);
            const bool on = ParseOnOff(*c, words[1]);
            // Two of these controls have nearly the same name: CheckB_Verbind belongs to
            // "swarming" and CheckBox_Verbind to "lines". Swapping them would still compile.
            vcl::TCheckBox* box = name == "swarming" ? FForm.CheckB_Verbind
                : name == "cells"                    ? FForm.CheckB_Zellen
                                                     : FForm.CheckBox_Verbind;
            box->SetChecked(on);
        } else if (name == "mouse-radius" || name == "interakt-radius") {
            ExpectArguments(*c, words, 1, 1);
            // Only the 32-bit range is checked here; the clamping that the help text promises is
            // not done in this function.
            const std::int32_t position = ParseInt32(*c, words[1]);
            (name == "mouse-radius" ? FForm.ScrollBar1 : FForm.ScrollBarInterakt)->SetPosition(position);
        } else if (name == "tick") {
            ExpectArguments(*c, words, 0, 1);
            const std::int32_t n = words.size() > 1 ? ParseInt32(*c, words[1]) : 1;
            if (n < 0)
                throw TScriptError("tick: " + words[1] + " is a negative number of steps");
            // Refuses the whole command before its first step. With a limit of 100 and 95 steps
            // done, "tick 10" fails because 10 is more than 5. The steps of the session's earlier
            // scripts count too.
            if (FOptions.MaxTicks > 0 && n > FOptions.MaxTicks - FTicks)
                throw TScriptError("tick: this run is limited to " + std::to_string(FOptions.MaxTicks) + " steps");
            Tick(n);
        } else if (name == "state") {
            ExpectArguments(*c, words, 0, 0);
            PrintState();
        } else if (name == "labels") {
            ExpectArguments(*c, words, 0, 0);
            FOut << "count=" << FForm.Label2->Caption() << " mouse-radius=" << FForm.Label_Radius->Caption()
                 << " interakt-radius=" << FForm.LabelInterakt->Caption() << '\n';
        } else if (name == "png") {
            ExpectArguments(*c, words, 1, 1);
            WriteFrame(words[1]);
        } else if (name == "stats") {
            ExpectArguments(*c, words, 0, 0);
            PrintStats();
        }
        // A stream stays failed once a write fails, so one test after the command covers all of
        // its writes.
        if (!FOut)
            throw TScriptError(name + ": cannot write the output");
    }

private:
    // Runs each step as one idle call of the application. The step is counted before AfterTick is
    // called, so a callback that throws leaves the count including the step just done. With n at 0
    // nothing happens.
    void Tick(std::int32_t n)
    {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point start = Clock::now();
        Clock::time_point shown{};
        bool showing = false;
        for (std::int32_t k = 0; k < n; ++k) {
            vcl::Application.Idle();
            ++FTicks;
            if (FOptions.AfterTick)
                FOptions.AfterTick();
            // Without progress output the loop never reads the clock again.
            if (!FOptions.Progress)
                continue;
            // Only runs that take a while get a progress line, refreshed a few times a second.
            const Clock::time_point now = Clock::now();
            // The first line appears once 500 ms have passed, later ones at least 200 ms apart.
            // The showing flag is needed because shown holds no real time until a line has been
            // printed.
            if (now - start < std::chrono::milliseconds(500)
                || (showing && now - shown < std::chrono::milliseconds(200)))
                continue;
            FErr << "\rtick " << (k + 1) << "/" << n << std::flush;
            shown = now;
            showing = true;
        }
        // Returns to the start of the line and erases it with a terminal escape sequence, so that
        // later messages do not land on leftover progress text.
        if (showing)
            FErr << "\r\033[K" << std::flush;
    }

    void PrintState()
    {
        const vcl::TObjectList<TAgent>& agents = *FForm.Agents;
        const std::int32_t n = agents.Count();
        FOut << "agents " << n << '\n';
        // Room for the longest line: three 32-bit integers of up to 11 characters, three doubles
        // of up to 24, five spaces and the newline make 111. The length can therefore go to write
        // unchecked.
        char line[160];
        for (std::int32_t i = 0; i < n; ++i) {
            const TAgent& a = *agents[i];
            // Seventeen significant digits are enough to recover a double exactly, so two runs
            // that differ in the last bit also differ in their output.
            const int len = std::snprintf(line, sizeof line, "%d %d %d %.17g %.17g %.17g\n", static_cast<int>(i),
                static_cast<int>(a.X), static_cast<int>(a.Y), a.VX, a.VY, a.MinDist);
            FOut.write(line, len);
        }
    }

    void PrintStats()
    {
        // Uses the same function that outside callers have, so the printed figures and theirs
        // agree for the same window state.
        const TBatchStats st = BatchStats(FSession);
        // The longest line is 195 characters: 70 of fixed text and up to 125 for the seven
        // numbers.
        char line[256];
        const int len = std::snprintf(line, sizeof line,
            "tick=%lld agents=%d mean-vx=%.17g mean-vy=%.17g mean-speed=%.17g with-neighbours=%d crowded=%d\n",
            static_cast<long long>(st.Tick), static_cast<int>(st.Agents), st.MeanVX, st.MeanVY, st.MeanSpeed,
            static_cast<int>(st.WithNeighbours), static_cast<int>(st.Crowded));
        FOut.write(line, len);
    }

    void WriteFrame(const std::string& pattern)
    {
        std::string path;
        // The name is expanded even when no file is written, because the error message and the
        // frame count below depend on it.
        const bool counted = ExpandFrameName(pattern, FFrames, path);
        std::string error;
        const vcl::TBitmap& frame = FForm.ImagePaint->Canvas().Bitmap();
        if (FOptions.WriteFiles) {
            if (!WritePng(frame, path, error))
                throw TScriptError("png: cannot write '" + path + "': " + error);
        } else {
            // Encoding still runs and can still fail the script; the bytes are then dropped with
            // this vector.
            std::vector<unsigned char> png;
            if (!EncodePng(frame, png, error))
                throw TScriptError("png: cannot encode '" + path + "': " + error);
        }
        // Reached only after success, and a name without a counter does not use up a number:
        // "a.png" followed by "f%d.png" still writes "f0.png".
        if (counted)
            ++FFrames;
    }

    const TBatchSession& FSession;
    TRuziVeduz& FForm;
    std::ostream& FOut;
    std::ostream& FErr;
    // Held by reference, so the options must outlive the runner. The temporary made for
    // RunBatchScript's default argument lasts until that call is over.
    const TBatchOptions& FOptions;
    std::int64_t& FTicks;
    std::int64_t& FFrames;
};

// Window errors go to a script's err while it runs; the window's own display comes back after.
class TErrorsToStream {
public:
    // The old sink is moved out before the new one is installed in the body. The new one captures
    // err by reference, so the stream must live at least as long as this object.
    explicit TErrorsToStream(std::ostream& err) : FSaved(std::move(vcl::Application.ExceptionSink))
    {
        vcl::Application.ExceptionSink = [&err](const std::string& message) { err << "error: " + message + "\n"; };
    }
    // Runs on every way out of the script, an exception from AfterTick included, so no sink is
    // left that refers to a stream already gone.
    ~TErrorsToStream() { vcl::Application.ExceptionSink = std::move(FSaved); }
    TErrorsToStream(const TErrorsToStream&) = delete;
    TErrorsToStream& operator=(const TErrorsToStream&) = delete;

private:
    // The sink that was in place before; held here only while the script runs.
    std::function<void(const std::string&)> FSaved;
};

} // namespace

// Checks the resolution before a window exists, then starts a program run of its own and hands the
// script to the overload that works on a session.
int RunBatchScript(std::istream& in, const std::string& scriptName, int ppi, std::ostream& out, std::ostream& err,
    const TBatchOptions& options)
{
    if (ppi < MinPpi || ppi > MaxPpi) {
        err << scriptName << ": " << ppi << " pixels per inch is outside " << MinPpi << " to " << MaxPpi << '\n';
        return ExitScriptError;
    }
    // The message box of the window becomes a line on err; the program goes on as it would
    // after the box is closed.
    TProgramRun run(ppi, RuziVeduzLayout, [&err](const std::string& message) { err << "error: " + message + "\n"; });
    // Refers to the form that run provides, so it has to be declared after run and must not
    // outlive it. Both counts start at 0.
    TBatchSession session{run.Form()};
    return RunBatchScript(session, in, scriptName, out, err, options);
}

// Executes the lines in order and stops at the first that fails, leaving the rest of the stream
// unread. What earlier lines did to the window and the session's counts remains. On success stop
// is not written to.
int RunBatchScript(TBatchSession& session, std::istream& in, const std::string& scriptName, std::ostream& out,
    std::ostream& err, const TBatchOptions& options, TScriptStop* stop)
{
    const TErrorsToStream errors(err);
    TScriptRunner runner(session, out, err, options);
    std::string line;
    std::int64_t lineNo = 0;
    while (std::getline(in, line)) {
        // Blank and comment lines count as well, so the number in a message matches the line in
        // the script file.
        ++lineNo;
        const std::vector<std::string> words = SplitLine(line);
        if (words.empty())
            continue;
        // Only script errors are turned into a message and an exit status; other exceptions pass
        // through to the caller.
        try {
            runner.Execute(words);
        } catch (const TScriptError& e) {
            // Pushes out the output of earlier commands first, so that it comes before the message
            // when both streams end up in the same place.
            out.flush();
            err << scriptName << ":" << lineNo << ": " << e.what() << '\n';
            if (stop)
                *stop = {lineNo, e.what()};
            return ExitScriptError;
        }
    }
    // Reaching the end of the input sets eof and fail but not bad, so this is a real read error.
    // It is reported on the line after the last one read.
    if (in.bad()) {
        out.flush();
        err << scriptName << ":" << (lineNo + 1) << ": cannot read the script\n";
        if (stop)
            *stop = {lineNo + 1, "cannot read the script"};
        return ExitScriptError;
    }
    out.flush();
    return 0;
}

// Computes the figures afresh in one pass over the agents and changes nothing in the session.
TBatchStats BatchStats(const TBatchSession& session)
{
    const vcl::TObjectList<TAgent>& agents = *session.Form.Agents;
    TBatchStats st;
    st.Tick = session.Ticks;
    st.Agents = agents.Count();
    double sumVX = 0, sumVY = 0, sumSpeed = 0;
    for (std::int32_t i = 0; i < st.Agents; ++i) {
        const TAgent& a = *agents[i];
        sumVX += a.VX;
        sumVY += a.VY;
        // Averages the lengths of the velocities, not the length of their average: agents moving
        // at (3, 4) and (-3, -4) give mean velocities of 0 but a mean speed of 5.
        sumSpeed += std::sqrt(a.VX * a.VX + a.VY * a.VY);
        // A check that found neighbours leaves the nearest one plus the list of all of them.
        if (a.Neighbors.size() >= 2) {
            ++st.WithNeighbours;
            // Tested only for agents with neighbours, so Crowded cannot exceed WithNeighbours. A
            // distance of exactly 5 counts.
            if (a.MinDist <= 5)
                ++st.Crowded;
        }
    }
    // With no agents the sums are 0, and dividing by 1 gives 0 where dividing by 0 would give NaN.
    const double count = st.Agents > 0 ? st.Agents : 1;
    st.MeanVX = sumVX / count;
    st.MeanVY = sumVY / count;
    st.MeanSpeed = sumSpeed / count;
    return st;
}

// Builds the command list from the same table that FindCommand searches, so a new row shows up in
// the help without a change here.
std::string BatchUsage()
{
    std::string text = "Usage: ruziveduz-batch [--ppi N] [SCRIPT|-]\n"
                       "Runs the RuziVeduz swarm simulation without a window, driven by the commands in\n"
                       "SCRIPT, or in standard input when SCRIPT is - or missing. Every run starts from the\n"
                       "same state, so the same script always gives the same output.\n"
                       "\n"
                       "Options:\n"
                       "  --ppi N    lay the window out for N pixels per inch, 1 to 960 (default 120,\n"
                       "             where the drawing area is 800 by 600)\n"
                       "  --help     print this help and exit\n"
                       "\n"
                       "Commands, one a line; a word starting with # begins a comment, blank lines are ignored:\n";
    for (const TCommandInfo& c : Commands) {
        std::string left = "  " + Usage(c);
        // Pads the left column to 23 characters, so "  tick [N]" with its 10 gets 13 spaces. An
        // entry longer than 21 would push its help text to the right but keep two spaces before
        // it.
        left.resize(std::max<std::size_t>(left.size() + 2, 23), ' ');
        text += left + c.Help + "\n";
    }
    text += "\n"
            "An error the window would show in a message box is printed as \"error: MESSAGE\" on\n"
            "standard error, and the run goes on. A line that cannot be understood, or a file that\n"
            "cannot be written, stops the run with \"SCRIPT:LINE: what is wrong\" and exit status 2.\n";
    return text;
}

} // namespace batch
