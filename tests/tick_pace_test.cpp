// The pace of the idle ticks: when they are due at a rate, paused and stepped, and the speed's steps.
#include "vcl/tick_pace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

namespace {

using vcl::TTickPace;
using namespace std::chrono_literals;

const TTickPace::TClock::time_point T0 = TTickPace::TClock::time_point(10s);

TEST(TickPace, AsFastAsPossibleIsAlwaysDueAndAPauseWaitsForSteps)
{
    TTickPace pace;
    EXPECT_EQ(pace.UntilDue(T0), TTickPace::TClock::duration::zero());
    pace.Ran(T0);
    EXPECT_EQ(pace.UntilDue(T0), TTickPace::TClock::duration::zero()) << "no rate: back to back";

    int changes = 0;
    pace.OnChange = [&] { ++changes; };
    pace.SetPaused(true);
    EXPECT_FALSE(pace.UntilDue(T0)) << "paused: the loop waits for input";
    pace.Step();
    pace.Step();
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(pace.UntilDue(T0 + 1h), TTickPace::TClock::duration::zero()) << "step " << i;
        pace.Ran(T0 + 1h);
    }
    EXPECT_FALSE(pace.UntilDue(T0 + 1h)) << "each step runs one tick, no more";
    EXPECT_TRUE(pace.Paused());
    EXPECT_EQ(changes, 1) << "steps while paused change nothing the title shows";

    // A step while running pauses after that one tick.
    pace.SetPaused(false);
    pace.Step();
    EXPECT_TRUE(pace.Paused());
    EXPECT_EQ(pace.UntilDue(T0), TTickPace::TClock::duration::zero());
    pace.Ran(T0);
    EXPECT_FALSE(pace.UntilDue(T0));
    // A step asked for and then unpaused and paused again is forgotten.
    pace.Step();
    pace.SetPaused(false);
    pace.SetPaused(true);
    EXPECT_FALSE(pace.UntilDue(T0));
}

TEST(TickPace, AtARateTicksKeepTheirBeatAndALateOneIsNotMadeUpByABurst)
{
    TTickPace pace;
    pace.SetRate(10);
    EXPECT_EQ(pace.UntilDue(T0), TTickPace::TClock::duration::zero()) << "the first tick at once";
    pace.Ran(T0);
    EXPECT_EQ(pace.UntilDue(T0 + 30ms), 70ms);
    // The loop woke 5 ms late: the next beat stays where it was.
    pace.Ran(T0 + 105ms);
    EXPECT_EQ(pace.UntilDue(T0 + 105ms), 95ms);
    // A tick a whole second late: the next one a period after it, not at once.
    pace.Ran(T0 + 1200ms);
    EXPECT_EQ(pace.UntilDue(T0 + 1200ms), 100ms);
    // A new rate counts from the next tick.
    pace.SetRate(1);
    EXPECT_EQ(pace.UntilDue(T0 + 1200ms), TTickPace::TClock::duration::zero());
    pace.Ran(T0 + 1200ms);
    EXPECT_EQ(pace.UntilDue(T0 + 1200ms), 1s);
    // A step while paused at a rate runs at once.
    pace.SetPaused(true);
    pace.Step();
    EXPECT_EQ(pace.UntilDue(T0 + 1200ms), TTickPace::TClock::duration::zero());
}

TEST(TickPace, SlowerAndFasterStepThroughTheRatesAndStopAtTheEnds)
{
    const struct {
        int From;
        int Slower, Faster;
    } cases[] = {
        {0, 1000, 0}, // as fast as possible: slower is the highest rate, faster stays
        {1000, 500, 0},
        {60, 30, 120},
        {1, 1, 2}, // the lowest stays
        {45, 30, 60}, // a rate given on the command line between two steps
        {999, 500, 1000},
    };
    for (const auto& c : cases) {
        TTickPace slower, faster;
        slower.SetRate(c.From);
        faster.SetRate(c.From);
        slower.Slower();
        faster.Faster();
        EXPECT_EQ(slower.Rate(), c.Slower) << "slower from " << c.From;
        EXPECT_EQ(faster.Rate(), c.Faster) << "faster from " << c.From;
    }
    TTickPace pace;
    EXPECT_THROW(pace.SetRate(-1), std::out_of_range);
    EXPECT_THROW(pace.SetRate(TTickPace::MaxRate + 1), std::out_of_range);
    EXPECT_EQ(pace.Rate(), 0);
}

} // namespace
