// Carries out script commands on the main window through its controls: clicks, moves, check boxes, steps, output.
#include "script/script_runner.h"

#include "output/png_writer.h"
#include "output/safe_output.h"
#include "programrun.h"
#include "vcl/rtl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace batch {

namespace {

// "%d" or "%0Nd" in a png file name is replaced by the frame number; any other '%' stays as it is.
bool ExpandFrameName(const std::string& pattern, std::int64_t frame, std::string& name)
{
    // The result goes only to name; the return value tells whether a counter was found.
    // StartPngSeries refuses a pattern without one, and WriteFrame moves FFrames on only when
    // there was one.
    name.clear();
    bool counted = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%') {
            std::size_t j = i + 1;
            int width = 0;
            // The width is a single digit from 1 to 9 after the zero. With frame 42, "%05d"
            // becomes 00042 and "%d" becomes 42, while "%12d" and "%0d" are copied as they stand.
            if (j < pattern.size() && pattern[j] == '0') {
                ++j;
                if (j < pattern.size() && pattern[j] >= '1' && pattern[j] <= '9')
                    width = pattern[j++] - '0';
                else
                    j = i + 1; // "%0" without a width is not a counter
            }
            if (j < pattern.size() && pattern[j] == 'd' && (width > 0 || j == i + 1)) {
                char digits[32];
                std::snprintf(digits, sizeof digits, "%0*lld", width, static_cast<long long>(frame));
                name += digits;
                counted = true;
                // Leaves i on the 'd', which the loop's own ++i then steps over.
                i = j;
                continue;
            }
        }
        // A '%' that starts no counter is copied alone and the scan goes on right after it, so
        // "%%d" gives a '%' followed by the frame number.
        name += pattern[i];
    }
    return counted;
}

// The progress line stays up through the commands a recorded session is mostly made of, and goes
// before anything that prints or may report an error.
bool KeepsProgressLine(TCommandKind kind)
{
    return kind == TCommandKind::Tick || IsAction(kind);
}

// The two "Verbind" boxes are easy to mix up: CheckB_Verbind belongs to swarming, CheckBox_Verbind
// to lines. The recorder pairs them the same way in Follow, and both places must agree or a replay
// ticks the wrong box.
vcl::TCheckBox& CheckBoxOf(const TRuziVeduz& form, TCommandKind kind)
{
    switch (kind) {
    case TCommandKind::Swarming:
        return *form.CheckB_Verbind;
    case TCommandKind::Cells:
        return *form.CheckB_Zellen;
    case TCommandKind::Lines:
        return *form.CheckBox_Verbind;
    default:
        throw std::logic_error(std::string(CommandInfo(kind).Name) + " ticks no check box");
    }
}

vcl::TScrollBar& ScrollBarOf(const TRuziVeduz& form, TCommandKind kind)
{
    switch (kind) {
    case TCommandKind::MouseRadius:
        return *form.ScrollBar1;
    case TCommandKind::InteraktRadius:
        return *form.ScrollBarInterakt;
    default:
        throw std::logic_error(std::string(CommandInfo(kind).Name) + " moves no scroll bar");
    }
}

// A file that cannot be written: blamed on the command being run (line 0), or on the line that
// started it (the end of the script finishing what it left open).
[[noreturn]] void FailToWrite(const std::string& message, std::int64_t line)
{
    // Only 0 means the running command. TVideoError::NoLine is -1 and so takes the other path,
    // which carries the line along; a handler for TScriptError catches both, since TVideoError
    // derives from it.
    if (line == 0)
        throw TScriptError(message);
    throw TVideoError(message, line);
}

} // namespace

// The form, both streams and the options are held by reference, so they must outlive the runner,
// and a later change to the options is seen here.
TScriptRunner::TScriptRunner(TRuziVeduz& form, std::ostream& out, std::ostream& err, const TBatchOptions& options)
    : FForm(form), FOut(out), FErr(err), FOptions(options), FProgress(err, options.Progress)
{
}

void TScriptRunner::Execute(const TScriptCommand& command)
{
    // Each command is a new act of the user: it ends the hold that running out of memory puts on
    // the ticks.
    vcl::Application.ResumeIdle();
    if (!KeepsProgressLine(command.Kind))
        FProgress.Clear();
    switch (command.Kind) {
    case TCommandKind::Create:
        // The check runs before the click, so a refused create leaves the window untouched. With a
        // limit of 250 it is refused from 151 agents on; with a limit below 100 even the first
        // create is refused.
        if (FOptions.MaxAgents > 0 && FForm.Agents->Count() > FOptions.MaxAgents - 100)
            throw TScriptError("create: this run is limited to " + std::to_string(FOptions.MaxAgents) + " agents");
        FForm.Button_Create->Click();
        break;
    case TCommandKind::Delete:
        FForm.Button_Delete->Click();
        break;
    case TCommandKind::Mouse:
        FForm.ImagePaint->MouseMove(0, command.X, command.Y);
        break;
    case TCommandKind::AttractRepel:
        // This button acts when the mouse button comes up, not on a click, so a release at its
        // middle is sent.
        FForm.Button2->MouseUp(vcl::TMouseButton::mbLeft, 0, FForm.Button2->Width / 2, FForm.Button2->Height / 2);
        break;
    case TCommandKind::Swarming:
    case TCommandKind::Cells:
    case TCommandKind::Lines:
        CheckBoxOf(FForm, command.Kind).SetChecked(command.On);
        break;
    case TCommandKind::MouseRadius:
    case TCommandKind::InteraktRadius:
        ScrollBarOf(FForm, command.Kind).SetPosition(command.Number);
        break;
    case TCommandKind::Tick:
        // The whole command is refused before its first step. With a limit of 1000 and 990 steps
        // run, tick 10 passes and tick 11 runs nothing. Subtracting FTicks from the limit, rather
        // than adding it to the number, also keeps the comparison from overflowing.
        if (FOptions.MaxTicks > 0 && command.Number > FOptions.MaxTicks - FTicks)
            throw TScriptError("tick: this run is limited to " + std::to_string(FOptions.MaxTicks) + " steps");
        Tick(command.Number);
        break;
    case TCommandKind::State:
        CheckOutputFree(command.Kind);
        PrintState();
        break;
    case TCommandKind::Labels:
        CheckOutputFree(command.Kind);
        PrintLabels();
        break;
    case TCommandKind::Png:
        if (FOptions.FileOutputs) { // the page lists what a script would write, instead of writing it
            FOptions.FileOutputs(command);
            break;
        }
        if (command.File == "off") {
            if (FPngSeries.empty())
                throw TScriptError("png: no series of frames is being written");
            // An empty FPngSeries is what turns the series off for Tick and StepRan. FFrames is
            // left alone, so a later counted name goes on from the next number.
            FPngSeries.clear();
        } else if (command.Every != 0) {
            StartPngSeries(command);
        } else {
            WriteFrame(command.File);
        }
        break;
    case TCommandKind::Stats:
        CheckOutputFree(command.Kind);
        PrintStats();
        break;
    case TCommandKind::Ppi:
        break;
    case TCommandKind::Seed:
        vcl::RandSeed = RandomStateOfSeed(command.Seed);
        break;
    case TCommandKind::Video:
        if (FOptions.FileOutputs)
            FOptions.FileOutputs(command);
        else if (command.File == "off")
            StopScriptVideo();
        else
            StartScriptVideo(command);
        break;
    case TCommandKind::Table:
        if (FOptions.FileOutputs) {
            FOptions.FileOutputs(command);
        } else if (command.File == "off") {
            if (FTablePath.empty())
                throw TScriptError("table: no table is being written");
            FinishTable(0);
        } else {
            // Only a table on standard output can collide with a video there; one that goes to a
            // file needs no check.
            if (command.File == "-")
                CheckOutputFree(command.Kind);
            // An every of 0 means that the line named none, so the run's own value is used.
            StartTable(command.File, command.Every != 0 ? command.Every : FOptions.Every, "table", command.Line);
        }
        break;
    }
    // A stream keeps its failed state, so one test after the command covers all that it printed.
    // Text still held in a buffer may fail only later and is then blamed on a later command.
    if (!FOut)
        throw TScriptError(std::string(CommandInfo(command.Kind).Name) + ": cannot write the output");
}

// Runs up to n steps and hands each one to the open outputs before the next begins. StepRan does
// the same for steps run by the window's own loop, so a new kind of output has to be added to
// both.
void TScriptRunner::Tick(std::int32_t n)
{
    for (std::int32_t k = 0; k < n; ++k) {
        // Out of memory: the rest of this command's steps are left out, as the window waits for
        // the user.
        if (vcl::Application.IdleHeld())
            break;
        vcl::Application.Idle();
        // Counted after the step and before the outputs, which test the new total. The count runs
        // over the whole run, not the command: with every 5, "tick 3" and then "tick 4" give one
        // frame, in the second step of the second command.
        ++FTicks;
        if (FRunVideo.IsOpen() || FScriptVideo.IsOpen())
            AddVideoFrames();
        if (FTable.IsOpen() && FTicks % FTableEvery == 0)
            AddTableRow();
        if (!FPngSeries.empty() && FTicks % FPngEvery == 0)
            WriteFrame(FPngSeries);
        // Comes after the outputs, so when the callback throws, the step has already been counted
        // and its frame and row written.
        if (FOptions.AfterTick)
            FOptions.AfterTick();
        // Due is asked first, so the text is put together only when the line will be shown.
        if (FProgress.Due())
            FProgress.Show(ProgressText(k + 1, n));
    }
}

std::string TScriptRunner::ProgressText(std::int32_t k, std::int32_t n) const
{
    std::string text = "tick " + std::to_string(k) + "/" + std::to_string(n);
    const std::int64_t frames = FRunVideo.Frames() + FScriptVideo.Frames() + FFinishedFrames;
    // Frames of finished videos keep this part of the line up between two videos and after the
    // last one.
    if (FRunVideo.IsOpen() || FScriptVideo.IsOpen() || FFinishedFrames > 0)
        text += ", video: " + std::to_string(frames) + " frames";
    // Without a planned total there is nothing to divide by. The division rounds down, 100 of 300
    // steps giving 33%, and the cap holds the figure at 100 if more steps run than were planned.
    if (FOptions.PlannedTicks > 0)
        text += ", " + std::to_string(std::min<std::int64_t>(100, FTicks * 100 / FOptions.PlannedTicks)) + "%";
    return text;
}

std::vector<TAgentRecord> TScriptRunner::State() const
{
    const vcl::TObjectList<TAgent>& agents = *FForm.Agents;
    std::vector<TAgentRecord> records(static_cast<std::size_t>(agents.Count()));
    for (std::size_t i = 0; i < records.size(); ++i) {
        const TAgent& a = *agents[static_cast<std::int32_t>(i)];
        records[i] = {a.X, a.Y, a.VX, a.VY, a.MinDist};
    }
    return records;
}

void TScriptRunner::PrintState()
{
    const std::vector<TAgentRecord> records = State();
    FOut << "agents " << records.size() << '\n';
    char line[160];
    for (std::size_t i = 0; i < records.size(); ++i) {
        const TAgentRecord& a = records[i];
        // Seventeen significant digits bring a double back exactly when the text is read again.
        // snprintf returns the full length even when it cuts the text, so the buffer must hold the
        // longest line: at most 111 characters here, well inside 160. Adding a field means
        // checking this again.
        const int len = std::snprintf(line, sizeof line, "%d %d %d %.17g %.17g %.17g\n", static_cast<int>(i),
            static_cast<int>(a.X), static_cast<int>(a.Y), a.VX, a.VY, a.MinDist);
        FOut.write(line, len);
    }
}

TLabels TScriptRunner::Labels() const
{
    return {FForm.Label2->Caption(), FForm.Label_Radius->Caption(), FForm.LabelInterakt->Caption()};
}

void TScriptRunner::PrintLabels()
{
    const TLabels labels = Labels();
    FOut << "count=" << labels.Count << " mouse-radius=" << labels.MouseRadius
         << " interakt-radius=" << labels.InteraktRadius << '\n';
}

// Takes the image's picture when there is one and the canvas bitmap otherwise. No copy is made, so
// a caller must be done with the bitmap before the next step draws.
const vcl::TBitmap& TScriptRunner::Frame() const
{
    const vcl::TBitmap* picture = FForm.ImagePaint->Picture();
    return picture ? *picture : FForm.ImagePaint->Canvas().Bitmap();
}

bool TScriptRunner::Checked(TCommandKind kind) const
{
    return CheckBoxOf(FForm, kind).Checked();
}

std::int32_t TScriptRunner::Position(TCommandKind kind) const
{
    return ScrollBarOf(FForm, kind).Position();
}

TBatchStats TScriptRunner::Stats() const
{
    return SwarmStatistics(FForm, FTicks);
}

void TScriptRunner::PrintStats()
{
    const TBatchStats st = Stats();
    char line[256];
    // The longest line these fields can give stays below 200 characters, which the buffer must
    // hold because len is passed on to write unchecked.
    const int len = std::snprintf(line, sizeof line,
        "tick=%lld agents=%d mean-vx=%.17g mean-vy=%.17g mean-speed=%.17g with-neighbours=%d crowded=%d\n",
        static_cast<long long>(st.Tick), static_cast<int>(st.Agents), st.MeanVX, st.MeanVY, st.MeanSpeed,
        static_cast<int>(st.WithNeighbours), static_cast<int>(st.Crowded));
    FOut.write(line, len);
}

// Writes the current drawing under the expanded name, both for a single png line and for a due
// frame of a series.
void TScriptRunner::WriteFrame(const std::string& pattern)
{
    std::string path;
    const bool counted = ExpandFrameName(pattern, FFrames, path);
    // Checked on the expanded name and before any encoding, so a wrong extension leaves no file
    // behind.
    if (!HasExtensionOrNone(path, ".png"))
        throw TScriptError("png: '" + path + "': unknown extension (use .png, or none)");
    std::string error;
    const vcl::TBitmap& frame = Frame();
    if (FOptions.WriteFiles) {
        if (!WritePng(frame, path, error))
            throw TScriptError("png: cannot write '" + path + "': " + error);
    } else {
        // Without file output the frame is still encoded and then dropped, so an encoding error
        // shows up in such a run too.
        std::vector<unsigned char> png;
        if (!EncodePng(frame, png, error))
            throw TScriptError("png: cannot encode '" + path + "': " + error);
    }
    // Reached only once the frame has been dealt with, so a failed one uses up no number. With
    // FFrames at 7, "a%03d.png" gives a007.png and the next counted name gets 8; a plain
    // "shot.png" leaves the counter as it is.
    if (counted)
        ++FFrames;
}

void TScriptRunner::StartRunVideo()
{
    if (!FOptions.VideoPath.empty())
        OpenVideo(FRunVideo, FOptions.VideoPath, FOptions.VideoFormat, FOptions.Fps, "--video", TVideoError::NoLine);
}

// Takes the same steps as Tick does after its idle call, in the same order. The step limit, the
// progress line and AfterTick are not applied here.
void TScriptRunner::StepRan()
{
    ++FTicks;
    if (FRunVideo.IsOpen() || FScriptVideo.IsOpen())
        AddVideoFrames();
    if (FTable.IsOpen() && FTicks % FTableEvery == 0)
        AddTableRow();
    if (!FPngSeries.empty() && FTicks % FPngEvery == 0)
        WriteFrame(FPngSeries);
}

void TScriptRunner::StartRunTable()
{
    if (!FOptions.TablePath.empty())
        StartTable(FOptions.TablePath, FOptions.Every, "--table", TVideoError::NoLine);
}

// Each output is blamed on the line that started it, because no command is running any more. A
// failure throws at once, so the outputs after it stay open until AbandonVideos drops them.
void TScriptRunner::FinishVideos()
{
    FProgress.Clear();
    // The path is tested, not the writer, since it marks a video as on even when no file is
    // written. FinishVideo then clears it and returns without finishing anything.
    if (!FScriptVideoPath.empty())
        FinishVideo(FScriptVideo, "video", FScriptVideoLine);
    FinishVideo(FRunVideo, "--video", TVideoError::NoLine);
    if (!FTablePath.empty())
        FinishTable(FTableLine);
}

void TScriptRunner::AbandonVideos()
{
    FProgress.Clear();
    FScriptVideo.Abandon();
    FRunVideo.Abandon();
    FTable.Abandon();
    // An empty path means that no table is on, so a later FinishVideos does not try to finish the
    // one just dropped.
    FTablePath.clear();
    FPngSeries.clear();
}

// line 0 blames the command being run. A new table ends the one before; "-" is the run's output.
void TScriptRunner::StartTable(const std::string& path, std::int32_t every, const std::string& what, std::int64_t line)
{
    // Must come before the fields below change: a failure of the old table is reported with its
    // own FTableWhat.
    if (!FTablePath.empty())
        FinishTable(0);
    // Goes to the run's output even when WriteFiles is false, because no file is made.
    if (path == "-") {
        FTable.Open(FOut, StatisticNames);
    } else if (FOptions.WriteFiles) {
        std::string error;
        if (!FTable.Open(path, StatisticNames, error)) {
            const std::string message = what + ": cannot write '" + path + "': " + error;
            if (line == 0)
                throw TScriptError(message);
            throw TVideoError(message, line);
        }
    }
    // Set only once the table is open, so a failed start leaves no table on. It is also set when
    // WriteFiles is false, which lets a later "table off" find something to end.
    FTablePath = path;
    FTableEvery = every;
    FTableWhat = what;
    FTableLine = line;
}

void TScriptRunner::FinishTable(std::int64_t line)
{
    // Cleared before finishing, so that a table that fails here counts as ended and is not
    // finished a second time.
    FTablePath.clear();
    std::string error;
    if (FTable.Finish(error))
        return;
    FailToWrite(FTableWhat + ": cannot write '" + FTable.Path() + "': " + error, line);
}

void TScriptRunner::AddTableRow()
{
    const auto row = StatisticValues(Stats());
    std::string error;
    // A failing row is blamed on the command that ran the step, not on the line that started the
    // table. The path is cleared first, so the end of the script does not report the same table
    // again.
    if (!FTable.AddRow(row, error)) {
        FTablePath.clear();
        throw TScriptError(FTableWhat + ": cannot write '" + FTable.Path() + "': " + error);
    }
}

void TScriptRunner::OpenVideo(TVideoWriter& video, const std::string& path, const std::string& formatName, int fps,
    const std::string& what, std::int64_t line)
{
    TVideoFormat format;
    std::string error;
    // Comes before the WriteFiles test, so a run without files still reports a name or format that
    // cannot be used.
    if (!ResolveVideoFormat(path, formatName, format, error))
        FailToWrite(what + ": '" + path + "': " + error, line);
    if (!FOptions.WriteFiles)
        return;
    // The size of the drawing at this moment becomes the size of the video.
    const vcl::TBitmap& frame = Frame();
    if (!video.Open(path, format, frame.Width(), frame.Height(), fps, error))
        FailToWrite(what + ": cannot write '" + path + "': " + error, line);
}

void TScriptRunner::StartScriptVideo(const TScriptCommand& command)
{
    if (command.File == StandardOutputPath)
        throw TScriptError("video: standard output takes a video only from the command line (--video -)");
    // The old video is finished while FScriptVideoEvery still holds its own value, which
    // FinishVideo reads. It also clears the path, so if opening the new one fails, no video is
    // left on.
    if (!FScriptVideoPath.empty())
        FinishVideo(FScriptVideo, "video", 0); // a new video ends the one before
    OpenVideo(FScriptVideo, command.File, command.Format, command.Fps != 0 ? command.Fps : FOptions.Fps, "video", 0);
    FScriptVideoPath = command.File;
    FScriptVideoLine = command.Line;
    FScriptVideoEvery = command.Every != 0 ? command.Every : FOptions.Every;
}

// The frames of the series are counted with those of every other png line.
void TScriptRunner::StartPngSeries(const TScriptCommand& command)
{
    std::string name;
    // A trial run with frame 0 that only checks the name. The pattern itself is kept, as each
    // frame expands it anew.
    if (!ExpandFrameName(command.File, 0, name))
        throw TScriptError("png: a series needs %d or %0Nd in its file name to count the frames");
    if (!HasExtensionOrNone(name, ".png"))
        throw TScriptError("png: '" + name + "': unknown extension (use .png, or none)");
    // Takes the place of a running series without ending it first, since no file stays open
    // between frames. Numbering goes on from FFrames: after two counted png lines, "b%d.png"
    // starts with b2.png.
    FPngSeries = command.File;
    FPngEvery = command.Every;
}

// Standard output carrying a video has room for nothing else.
void TScriptRunner::CheckOutputFree(TCommandKind kind) const
{
    // Tests the option, not whether the video is open, so the answer is the same throughout the
    // run.
    if (FOptions.VideoPath == StandardOutputPath)
        throw TScriptError(std::string(CommandInfo(kind).Name) + ": standard output carries the video (--video -)");
}

void TScriptRunner::StopScriptVideo()
{
    // The path tells whether a video is on even when files are not written and the writer was
    // never opened.
    if (FScriptVideoPath.empty())
        throw TScriptError("video: no video is being written");
    FinishVideo(FScriptVideo, "video", 0);
}

void TScriptRunner::FinishVideo(TVideoWriter& video, const std::string& what, std::int64_t line)
{
    // Cleared first, so the script's video counts as ended however the rest turns out.
    if (&video == &FScriptVideo)
        FScriptVideoPath.clear();
    if (!video.IsOpen())
        return;
    FFinishedFrames += video.Frames();
    std::string error;
    // Copied before the writer is finished or abandoned, as the messages below still need it.
    const std::string path = video.Path();
    const std::int32_t every = &video == &FScriptVideo ? FScriptVideoEvery : FOptions.Every;
    // With every 10, a video open only from step 3 to step 9 never meets a multiple of 10 and has
    // no frame. It is dropped with a message that names the cause. With every 1 the empty case is
    // left to Finish.
    if (video.Frames() == 0 && every > 1) {
        video.Abandon();
        FailToWrite(what + ": cannot write '" + path + "': no frame to write (no tick whose count is a multiple of "
                + std::to_string(every) + " ran while it was open)",
            line);
    }
    if (video.Finish(error))
        return;
    FailToWrite(what + ": cannot write '" + path + "': " + error, line);
}

// Both videos take the same drawing, each at its own rate. The rates are divisors, so they must be
// at least 1, and FTicks must already include the step just run.
void TScriptRunner::AddVideoFrames()
{
    const vcl::TBitmap& frame = Frame();
    std::string error;
    if (FRunVideo.IsOpen() && FTicks % FOptions.Every == 0 && !FRunVideo.AddFrame(frame, error))
        throw TScriptError("--video: cannot write '" + FRunVideo.Path() + "': " + error);
    if (FScriptVideo.IsOpen() && FTicks % FScriptVideoEvery == 0 && !FScriptVideo.AddFrame(frame, error))
        throw TScriptError("video: cannot write '" + FScriptVideo.Path() + "': " + error);
}

} // namespace batch
