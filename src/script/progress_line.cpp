// The batch tool's progress line on standard error, redrawn in place with a carriage return.
#include "script/progress_line.h"

#include <ostream>

namespace batch {

TProgressLine::TProgressLine(std::ostream& err, bool enabled) : FErr(err), FEnabled(enabled), FStart(TClock::now())
{
}

bool TProgressLine::Due()
{
    if (!FEnabled)
        return false;
    const TClock::time_point now = TClock::now();
    return now - FStart >= std::chrono::milliseconds(500)
        && (!FShowing || now - FShown >= std::chrono::milliseconds(200));
}

void TProgressLine::Show(const std::string& text)
{
    FErr << '\r' << text << "\033[K" << std::flush;
    FShown = TClock::now();
    FShowing = true;
}

void TProgressLine::Clear()
{
    if (!FShowing)
        return;
    FErr << ClearLine << std::flush;
    FShowing = false;
}

} // namespace batch
