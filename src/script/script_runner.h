// Carries out script commands on the main window through its controls: for the batch tool, the playing window, Python.
#pragma once

#include "output/table_writer.h"
#include "output/video_writer.h"
#include "script/progress_line.h"
#include "script/script_reader.h"
#include "statistics.h"
#include "veskSteer.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace batch {

// Exit status of a run that stopped on a line it could not understand or a file it could not write.
constexpr int ExitScriptError = 2;

struct TBatchOptions {
    // Show how far a long run has got (ticks, video frames), on err; only sensible when err is a terminal.
    bool Progress = false;
    // The ticks the whole script will run, when known beforehand (see PlannedTicks): the
    // progress line then shows a percentage.
    std::int64_t PlannedTicks = 0;
    // A video of the run (--video; "-" is standard output, which then carries nothing else) in
    // the format its extension or VideoFormat names (--format), and the frame rate of every video
    // whose line names none (--fps; 0: the format's default, see DefaultFpsOf).
    std::string VideoPath;
    std::string VideoFormat;
    int Fps = 0;
    // A table of the figures (--table): as a "table TablePath" line before the script's first command.
    std::string TablePath;
    // A frame or row after every tick whose count is a multiple of this (--every): for --video,
    // --table, and the video and table lines that name no every of their own.
    std::int32_t Every = 1;
    // The pixels per inch were given on the command line (--ppi): a script's ppi line must agree.
    bool PpiGiven = false;
    // The random numbers start from this seed (--seed), as after a seed line before the script's
    // first command.
    std::uint32_t Seed = 0;
    // Limits for harnesses that feed arbitrary scripts (fuzzers, random testers): a run that
    // would pass one stops like a line that cannot be understood. 0 means no limit.
    std::int64_t MaxTicks = 0; // steps over the whole run
    std::int32_t MaxAgents = 0; // agents alive at once
    std::int32_t MaxPpi = 0; // a script's ppi line
    // When false, "png" still encodes the frame but writes no file, and "video" checks its file
    // name but encodes nothing.
    bool WriteFiles = true;
    // When set, "png", "video" and "table" lines are handed here instead of being carried out: a
    // script opened from a link in the web page never writes a file by itself; the page lists
    // them and makes what the user asks for.
    std::function<void(const TScriptCommand& command)> FileOutputs;
    // How the run's passes run (fast paths, threads): where and when work is done, never a result.
    TFastSettings Settings;
    // Called after every step of a "tick" command, outside any handler; it must leave the run
    // current. It may throw to end the command at once, the run at a whole step.
    std::function<void()> AfterTick;
};

// The figures of the "stats" command (its first seven) and of a table's rows.
using TBatchStats = TSwarmStatistics;

// One agent as "state" prints it: its line's fields, in list order.
struct TAgentRecord {
    std::int32_t X, Y;
    double VX, VY, MinDist;
};

// The captions of the window's three number labels, as "labels" prints them.
struct TLabels {
    std::string Count; // "Anzahl Knotenpunkte:"
    std::string MouseRadius; // "MausRadius:"
    std::string InteraktRadius; // "InteraktionsRadius:"
};

// A video or table that cannot be written, blamed on another line than the one being run: the line
// that started it, when it fails as the script ends, or no line at all for the --video or --table
// file (NoLine).
class TVideoError : public TScriptError {
public:
    static constexpr std::int64_t NoLine = -1;
    TVideoError(const std::string& what, std::int64_t line) : TScriptError(what), Line(line) {}
    std::int64_t Line;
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

    // A step that the window's own loop ran (the playing window), once it has run: counted for
    // "stats", its frame added to the video being written, its row to the table when due. Throws
    // TScriptError when the video or the table cannot take it.
    void StepRan();

    // What "state", "labels" and "stats" print, for the window as it is now.
    std::vector<TAgentRecord> State() const;
    TLabels Labels() const;
    TBatchStats Stats() const;
    // The steps run so far, as "stats" counts them.
    std::int64_t Ticks() const { return FTicks; }
    // The drawing area's own bitmap: what "png" writes and a video takes for each step.
    const vcl::TBitmap& Frame() const;
    // The check box that "swarming", "cells" or "lines" ticks, the scroll bar that "mouse-radius"
    // or "interakt-radius" moves; any other kind is a std::logic_error.
    bool Checked(TCommandKind kind) const;
    std::int32_t Position(TCommandKind kind) const;

    // The whole run's video (--video), started before the first command.
    void StartRunVideo();
    // The table of --table, started before the first command as a "table" line would be.
    void StartRunTable();
    // At the end of the script: the videos and the table still open are finished.
    void FinishVideos();
    // The run stopped: nothing of its unfinished videos and table is left, whatever stood at their
    // paths stays.
    void AbandonVideos();

private:
    void Tick(std::int32_t n);
    std::string ProgressText(std::int32_t k, std::int32_t n) const;
    void OpenVideo(TVideoWriter& video, const std::string& path, const std::string& formatName, int fps,
        const std::string& what, std::int64_t line);
    void StartScriptVideo(const TScriptCommand& command);
    void StopScriptVideo();
    void FinishVideo(TVideoWriter& video, const std::string& what, std::int64_t line);
    void AddVideoFrames();
    void StartPngSeries(const TScriptCommand& command);
    void CheckOutputFree(TCommandKind kind) const;
    void StartTable(const std::string& path, std::int32_t every, const std::string& what, std::int64_t line);
    void FinishTable(std::int64_t line);
    void AddTableRow();
    void PrintState();
    void PrintLabels();
    void PrintStats();
    void WriteFrame(const std::string& pattern);

    TRuziVeduz& FForm;
    std::ostream& FOut;
    std::ostream& FErr;
    const TBatchOptions& FOptions;
    std::int64_t FTicks = 0;
    std::int64_t FFrames = 0;
    TProgressLine FProgress;
    TVideoWriter FRunVideo; // --video: every tick of the run
    TVideoWriter FScriptVideo; // the script's "video FILE"
    std::int32_t FScriptVideoEvery = 1; // a frame after each tick whose count is a multiple of this
    std::string FPngSeries; // "png FILE every N": the file name with its counter, while the series is on
    std::int32_t FPngEvery = 1;
    std::string FScriptVideoPath; // while a "video FILE" is on, even when files are not written
    std::int64_t FScriptVideoLine = 0;
    std::int64_t FFinishedFrames = 0;
    TTableWriter FTable; // the script's "table FILE", or --table
    std::string FTablePath; // while a table is on, even when files are not written
    std::int32_t FTableEvery = 1; // a row after each tick whose count is a multiple of this
    std::string FTableWhat; // "table" or "--table", for messages
    std::int64_t FTableLine = 0; // the line that started it, or TVideoError::NoLine
};

} // namespace batch
