// When the idle event's ticks run: as fast as the loop turns (the default), at most so many a second, or paused with
// single steps.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vcl {

// A backend's loop asks UntilDue before it raises the idle event and calls Ran after; the pace
// never changes what a tick does, only when it runs. The default, unpaused with no rate, is due
// at once every time: the loop runs ticks back to back as it always has.
class TTickPace {
public:
    using TClock = std::chrono::steady_clock;

    // The most ticks a second a rate may ask for.
    static constexpr std::int32_t MaxRate = 1000;
    // The rates that Slower and Faster step through, lowest first; above the last comes
    // "as fast as possible".
    static const std::vector<std::int32_t>& Rates();

    // Ticks a second at most, 1 to MaxRate; 0 for as fast as the loop turns.
    void SetRate(std::int32_t perSecond);
    std::int32_t Rate() const { return FRate; }
    // The next rate below the current one (as fast as possible goes to the highest of Rates), and
    // the next above (above the highest: as fast as possible). Neither goes past the ends.
    void Slower();
    void Faster();

    void SetPaused(bool paused);
    bool Paused() const { return FPaused; }
    // While paused: one more tick runs at the next turn of the loop. While running: pauses, and
    // that one tick runs.
    void Step();

    // Unpaused with no rate: every tick is due at once, and the loop needs no clock.
    bool Free() const { return !FPaused && FRate == 0; }

    // How long the loop waits before the next tick: zero when one is due now, nullopt while
    // paused with no step asked for (the loop waits for input).
    std::optional<TClock::duration> UntilDue(TClock::time_point now) const;
    // A tick ran at now.
    void Ran(TClock::time_point now);

    // Called after the pause or the rate changed (a window's title shows the pause).
    std::function<void()> OnChange;

private:
    void Changed();

    std::int32_t FRate = 0;
    bool FPaused = false;
    std::int64_t FSteps = 0; // ticks asked for one by one while paused
    std::optional<TClock::time_point> FNext; // when the next tick is due at the rate
};

} // namespace vcl
