// The outputs being written right now, so that Ctrl+C, SIGTERM and SIGHUP leave none of them half-made behind.
#pragma once

#include <sys/types.h>

#include <string>

namespace batch {

// One output in progress, known to the stop signals' handler while this object holds it:
// - a temporary file (TSafeOutput's), removed should the program be stopped;
// - a recording written in place, cut back to its last whole line should the program be stopped.
// Up to MaxOutputsInProgress at a time are held; further ones go unheld (they are still removed
// on any failure, only not on a signal).
class TOutputInProgress {
public:
    TOutputInProgress() = default;
    ~TOutputInProgress() { Release(); }
    TOutputInProgress(const TOutputInProgress&) = delete;
    TOutputInProgress& operator=(const TOutputInProgress&) = delete;

    // A temporary file to remove; held before the file is created, so no moment is left uncovered.
    void HoldTemporary(const std::string& path);
    // A file descriptor whose file is cut back to wholeLength (see SetWholeLength).
    void HoldRecording(int fd, off_t wholeLength);
    // How far the recording's file holds whole lines.
    void SetWholeLength(off_t wholeLength);
    void Release();

private:
    int FSlot = -1;
};

constexpr int MaxOutputsInProgress = 64;

// Removes every temporary file held and cuts every recording held back to its whole lines. Only
// async-signal-safe calls: a signal handler may call it.
void RemoveOutputsInProgress() noexcept;

// Removes the outputs in progress, then ends the program by signal with the default action (the
// shell sees the exit status 128+signal). Async-signal-safe.
[[noreturn]] void EndBySignal(int signal) noexcept;

// The batch tool's stop signals: SIGINT, SIGTERM and SIGHUP remove the outputs in progress and end
// the program at once (EndBySignal), whatever it is doing.
void EndOnStopSignals();

// The window's stop signals: SIGINT, SIGTERM and SIGHUP write the signal's number as one byte to a
// pipe whose reading end is returned (non-blocking, or -1 when no pipe can be made and the signals
// end the program as EndOnStopSignals does). The window's loop reads it, finishes its own outputs
// and calls EndBySignal. Should the loop not get there within a second, the handler's alarm ends
// the program itself, outputs removed.
int NoticeStopSignals();

// Back to the default action of the stop signals (the window's shut-down: a second Ctrl+C is final).
void DefaultStopSignals();

} // namespace batch
