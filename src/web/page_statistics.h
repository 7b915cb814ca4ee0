// The statistics panel's program side: the run's figures sampled into the one bounded history, handed to the page's
// charts and written as the batch tool's table. page_library.js draws them.
#pragma once

#include "statistics_history.h"
#include "veskSteer.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace page {

// Samples the swarm's figures after the ticks whose count is a multiple of N, as the desktop's
// statistics window does and under the same rule (TStatisticsHistory): from the first time the
// panel shows on, also while it is hidden again; a page whose panel never showed takes none.
// Each run (live, a script played, a recording) starts a fresh history at its tick 0.
class TPageStatistics {
public:
    // Follows the ticks of form, a fresh run, for the form's life. Attach before any script
    // player or recorder: right round the form's own idle handler it counts exactly the ticks
    // that run (a played script that ends paused skips the step of its last idle call).
    void Attach(TRuziVeduz& form);

    void StartCollecting() { FCollecting = true; }
    bool Collecting() const { return FCollecting; }
    std::int64_t Ticks() const { return FTicks; }
    // Counts the runs followed: a view of the samples starts afresh when it changes.
    std::uint64_t Runs() const { return FRuns; }
    const TStatisticsHistory& History() const { return FHistory; }

    // The samples as ruziveduz-batch --table FILE --every N writes them, N being History().Every().
    std::string Table() const;

    // The charted figures, in the charts' order, as doubles (NaN where a figure does not exist).
    static constexpr std::size_t ChartCount = 6;
    static const char* const ChartColumns[ChartCount];
    // The ticks, then each charted figure, a column of Samples().size() values each.
    void ChartValues(std::vector<double>& columns) const;

private:
    void AfterTick();

    TRuziVeduz* FForm = nullptr;
    vcl::TIdleEvent FInnerIdle;
    TStatisticsHistory FHistory;
    std::int64_t FTicks = 0;
    std::uint64_t FRuns = 0;
    bool FCollecting = false;
    std::chrono::steady_clock::time_point FLastSample;
    bool FSampled = false; // whether FLastSample holds the time of a sample in this run
};

} // namespace page
