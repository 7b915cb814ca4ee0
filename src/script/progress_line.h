// A one-line progress display on a terminal, refreshed in place while a long run goes on.
#pragma once

#include <chrono>
#include <iosfwd>
#include <string>

namespace batch {

// Shows nothing for short runs: the line appears once the run has gone on for half a second and
// is then refreshed at most five times a second, each time over the previous text.
// Takes the cursor back to the start of the line and clears it.
constexpr const char* ClearLine = "\r\033[K";

class TProgressLine {
public:
    TProgressLine(std::ostream& err, bool enabled);

    // Whether the line should be refreshed now; cheap enough to ask after every tick.
    bool Due();
    void Show(const std::string& text);
    // Removes the line, so that other output starts on a clean line.
    void Clear();

private:
    using TClock = std::chrono::steady_clock;
    std::ostream& FErr;
    bool FEnabled;
    bool FShowing = false;
    TClock::time_point FStart;
    TClock::time_point FShown{};
};

} // namespace batch
