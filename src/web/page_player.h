// The page's player on the program's side: the run (restarted for a script or a recording), scripts from links and
// files played tick for tick, the recording, the pace. page_library.js is its page side.
#pragma once

#include "programrun.h"
#include "script/script_player.h"
#include "script/session_recorder.h"
#include "web/page_statistics.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>

namespace page {

// Lines of output (state, labels, stats) go to the panel under the player bar, as text.
class TPanelBuffer : public std::stringbuf {
protected:
    int sync() override;
};

// One page, one run at a time. A script to play and a recording each start a fresh run, as
// ruziveduz --play and --record do: the same clicks then give the same agents in the batch tool.
class TPagePlayer {
public:
    TPagePlayer();
    ~TPagePlayer();
    TPagePlayer(const TPagePlayer&) = delete;
    TPagePlayer& operator=(const TPagePlayer&) = delete;

    // A live run at the screen's pixels per inch.
    void StartLive();
    // Reads text as a script named name. A script that cannot be read is shown in the panel
    // with its line and nothing is played (a page with no run yet goes live). Otherwise a fresh
    // run laid out at its ppi line plays it tick for tick; at its end the run goes on live, or
    // stays paused on the script's last picture when pauseAtEnd.
    bool Play(const std::string& text, const std::string& name, bool pauseAtEnd);
    // A fresh run at the same pixels per inch, recorded from its start.
    void StartRecording();
    void StopRecording();
    bool Recording() const { return FRecording; }
    // The recording so far, or the last one stopped; empty when none was made.
    std::string RecordingText() const;

    bool Playing() const { return FPlayer && FPlayer->Playing(); }
    TProgramRun* Run() const { return FRun.get(); }
    TPageStatistics& Statistics() { return FStatistics; }

private:
    void Restart(std::int32_t ppi);
    void Stop();

    std::unique_ptr<TProgramRun> FRun;
    TPageStatistics FStatistics; // follows each run from its start
    TPanelBuffer FPanelBuffer;
    std::ostream FPanel;
    std::unique_ptr<batch::TSessionRecorder> FRecorder;
    bool FRecording = false;
    std::unique_ptr<batch::TScriptPlayer> FPlayer; // after the recorder: it goes first
    std::int64_t FFrames = 0; // png lines met, for the %d of their names
};

// Makes the page's one player; page_library.js then starts a run, live or from a link.
void Begin();

} // namespace page
