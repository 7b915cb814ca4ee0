// The statistics panel's samples, their charted columns and their table.
#include "web/page_statistics.h"

#include "output/table_writer.h"
#include "statistics.h"

#include <algorithm>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace page {

// The columns of the table that the charts draw, in the panel's order.
const char* const TPageStatistics::ChartColumns[ChartCount]
    = {"agents", "polarisation", "mean_speed", "mean_nn_distance", "groups", "occupied_cells"};

// Call this once per form: a second call would save this wrapper as FInnerIdle, and it would then
// call itself without end. The handler holds this, so the object must outlive the form's last idle
// call. FCollecting is kept, so sampling goes on in the new run.
void TPageStatistics::Attach(TRuziVeduz& form)
{
    FForm = &form;
    FHistory = TStatisticsHistory();
    FTicks = 0;
    ++FRuns;
    // FLastSample still holds a time from the run before; clearing the flag makes this run's first
    // interval 0.0 instead of the gap between runs.
    FSampled = false;
    FInnerIdle = form.ApplicationEvents1->OnIdle;
    form.ApplicationEvents1->OnIdle = [this](vcl::TObject* sender, bool& done) {
        // A step that fails still counts, as it does in the batch tool's tick count.
        try {
            if (FInnerIdle)
                FInnerIdle(sender, done);
        } catch (...) {
            // The throw skips AfterTick, so the count goes up here and no sample is taken, even on
            // a due tick.
            ++FTicks;
            throw;
        }
        AfterTick();
    };
}

void TPageStatistics::AfterTick()
{
    ++FTicks;
    if (!FCollecting || !FHistory.Due(FTicks))
        return;
    using TClock = std::chrono::steady_clock;
    // The cost covers SwarmStatistics alone, while the interval runs from start to start: samples
    // begun at 1.0 s and 1.5 s give 0.5.
    const TClock::time_point start = TClock::now();
    const TSwarmStatistics sample = SwarmStatistics(*FForm, FTicks);
    const TClock::time_point end = TClock::now();
    const auto seconds = [](TClock::duration d) { return std::chrono::duration<double>(d).count(); };
    FHistory.Add(sample, seconds(end - start), FSampled ? seconds(start - FLastSample) : 0.0);
    FLastSample = start;
    FSampled = true;
}

std::string TPageStatistics::Table() const
{
    std::ostringstream out;
    batch::TTableWriter table;
    table.Open(out, StatisticNames);
    std::string error;
    for (const TSwarmStatistics& sample : FHistory.Samples()) {
        const auto values = StatisticValues(sample);
        table.AddRow(values, error); // a stream takes every row
    }
    table.Finish(error);
    return out.str();
}

void TPageStatistics::ChartValues(std::vector<double>& columns) const
{
    const auto& samples = FHistory.Samples();
    columns.clear();
    // One flat array, column after column: 200 samples make 1400 values, and polarisation, the
    // second chart, starts at index 400.
    columns.reserve(samples.size() * (ChartCount + 1));
    for (const TSwarmStatistics& s : samples)
        columns.push_back(static_cast<double>(s.Tick));
    for (const char* name : ChartColumns) {
        // Found by text, so reordering StatisticNames cannot send a chart the wrong column.
        const auto at = std::find_if(StatisticNames.begin(), StatisticNames.end(),
            [name](const char* column) { return std::string_view(column) == name; });
        if (at == StatisticNames.end())
            throw std::logic_error(std::string("no figure named ") + name);
        const auto index = static_cast<std::size_t>(std::distance(StatisticNames.begin(), at));
        for (const TSwarmStatistics& s : samples) {
            const TStatisticValue value = StatisticValues(s)[index];
            columns.push_back(std::visit([](auto v) { return static_cast<double>(v); }, value));
        }
    }
}

} // namespace page
