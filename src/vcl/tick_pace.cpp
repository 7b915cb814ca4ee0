// When the idle event's ticks run: the rate, the pause and single steps.
#include "vcl/tick_pace.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace vcl {

const std::vector<std::int32_t>& TTickPace::Rates()
{
    static const std::vector<std::int32_t> rates = {1, 2, 5, 10, 20, 30, 60, 120, 240, 500, 1000};
    return rates;
}

void TTickPace::SetRate(std::int32_t perSecond)
{
    if (perSecond < 0 || perSecond > MaxRate)
        throw std::out_of_range("tick rate " + std::to_string(perSecond) + " is not 0 to " + std::to_string(MaxRate));
    if (perSecond == FRate)
        return;
    FRate = perSecond;
    // The new rate counts from the next tick, not from the last one at the old rate.
    FNext.reset();
    Changed();
}

void TTickPace::Slower()
{
    const auto& rates = Rates();
    if (FRate == 0) {
        SetRate(rates.back());
        return;
    }
    const auto below = std::find_if(rates.rbegin(), rates.rend(), [this](std::int32_t r) { return r < FRate; });
    if (below != rates.rend())
        SetRate(*below);
}

void TTickPace::Faster()
{
    if (FRate == 0)
        return;
    const auto& rates = Rates();
    const auto above = std::find_if(rates.begin(), rates.end(), [this](std::int32_t r) { return r > FRate; });
    SetRate(above != rates.end() ? *above : 0);
}

void TTickPace::SetPaused(bool paused)
{
    if (paused == FPaused)
        return;
    FPaused = paused;
    FSteps = 0;
    FNext.reset();
    Changed();
}

void TTickPace::Step()
{
    SetPaused(true);
    ++FSteps;
}

std::optional<TTickPace::TClock::duration> TTickPace::UntilDue(TClock::time_point now) const
{
    if (FPaused)
        return FSteps > 0 ? std::optional<TClock::duration>(TClock::duration::zero()) : std::nullopt;
    if (FRate == 0 || !FNext || *FNext <= now)
        return TClock::duration::zero();
    return *FNext - now;
}

void TTickPace::Ran(TClock::time_point now)
{
    if (FPaused) {
        if (FSteps > 0)
            --FSteps;
        return;
    }
    if (FRate == 0)
        return;
    const auto period = std::chrono::duration_cast<TClock::duration>(std::chrono::seconds(1)) / FRate;
    // Ticks keep their beat when the loop wakes a little late; one that came later than the
    // next beat is not made up by a burst after it.
    const TClock::time_point next = FNext ? *FNext + period : now + period;
    FNext = next < now ? now + period : next;
}

void TTickPace::Changed()
{
    if (OnChange)
        OnChange();
}

} // namespace vcl
