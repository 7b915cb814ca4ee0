// Ticks per second of the real window with the statistics window shown and hidden, side by side in
// one run: a tool for the desktop's performance, not part of the program or the test run.
#include "desktop/statistics_window.h"
#include "programrun.h"
#include "scenes.h"
#include "vcl/qt/qt_backend.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

// Phases of SECONDS each, alternating: the statistics window hidden, then shown, ROUNDS times, after
// a warm-up in which the window is shown once (so its history and sampling interval are as they
// are after F2; hidden, it still samples).
namespace {

// Times the events that the statistics window's widgets and timers handle: its painting, layout
// and redraws, the window's own share of the loop beside its sampling.
class TTimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    QObject* Watched = nullptr;
    double Seconds = 0;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (!Watched || !Belongs(receiver))
            return QApplication::notify(receiver, event);
        QElapsedTimer timer;
        timer.start();
        const bool result = QApplication::notify(receiver, event);
        Seconds += static_cast<double>(timer.nsecsElapsed()) * 1e-9;
        return result;
    }

private:
    bool Belongs(const QObject* o) const
    {
        for (; o; o = o->parent())
            if (o == Watched)
                return true;
        return false;
    }
};

// CPU seconds of the whole process (all its threads): less shaken than the wall clock by other
// processes on a shared machine.
double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s AGENTS SECONDS ROUNDS   (every check box ticked)\n", argv[0]);
        return 2;
    }
    const int agents = std::atoi(argv[1]);
    const double seconds = std::atof(argv[2]);
    const int rounds = std::atoi(argv[3]);

    TTimedApplication qtApp(argc, argv);
    vcl::qt::TQtBackend backend;
    TProgramRun run(vcl::qt::ScreenPixelsPerInch(), RuziVeduzLayout, nullptr, &backend);
    TRuziVeduz* form = &run.Form();
    const vcl::qt::TFormPeer& window = vcl::qt::AttachPeers(*form);
    ClickCreate(*form, agents);
    SetChecks(*form, true, true, true);
    desktop::TStatisticsWindow statistics(*form, window.Widget());
    qtApp.Watched = &statistics;

    constexpr double WarmUp = 3;
    QElapsedTimer clock;
    int phase = -1; // -1 warm-up, then 2 k hidden, 2 k + 1 shown
    double phaseStart = 0, phaseCpu = 0, phaseWindow = 0, phaseSampling = 0;
    std::vector<double> samplingShare; // of the shown phases' wall time: taking samples alone
    std::vector<double> shownShare; // of the shown phases' wall time: the window's events and its sampling
    long long ticks = 0;
    std::vector<double> hidden, shown, hiddenCpu, shownCpu; // ticks per second, per CPU second
    vcl::TApplicationEvents probe;
    probe.OnIdle = [&](vcl::TObject*, bool& done) {
        done = false;
        if (!clock.isValid()) {
            clock.start();
            statistics.ShowBeside();
        }
        const double t = static_cast<double>(clock.nsecsElapsed()) * 1e-9;
        ++ticks;
        if (phase == -1 ? t < WarmUp : t - phaseStart < seconds)
            return;
        const double windowSeconds = qtApp.Seconds + statistics.SamplingSeconds();
        if (phase >= 0 && phase % 2) {
            shownShare.push_back((windowSeconds - phaseWindow) / (t - phaseStart));
            samplingShare.push_back((statistics.SamplingSeconds() - phaseSampling) / (t - phaseStart));
        }
        if (phase >= 0) {
            (phase % 2 ? shown : hidden).push_back(static_cast<double>(ticks) / (t - phaseStart));
            (phase % 2 ? shownCpu : hiddenCpu).push_back(static_cast<double>(ticks) / (ProcessCpuSeconds() - phaseCpu));
        }
        ++phase;
        if (phase == 2 * rounds) {
            form->Close();
            return;
        }
        if (phase % 2)
            statistics.ShowBeside();
        else
            statistics.hide();
        ticks = 0;
        phaseStart = static_cast<double>(clock.nsecsElapsed()) * 1e-9;
        phaseCpu = ProcessCpuSeconds();
        phaseWindow = qtApp.Seconds + statistics.SamplingSeconds();
        phaseSampling = statistics.SamplingSeconds();
    };
    run.Run();

    std::printf("agents %d, every check box ticked, %d rounds of %.1f s hidden then %.1f s shown\n",
        form->Agents->Count(), rounds, seconds, seconds);
    std::printf("round  hidden ticks/s  shown ticks/s  shown/hidden   (per CPU second: hidden  shown  shown/hidden)\n");
    std::vector<double> ratios, cpuRatios;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        ratios.push_back(shown[i] / hidden[i]);
        cpuRatios.push_back(shownCpu[i] / hiddenCpu[i]);
        std::printf("%5zu  %14.2f  %13.2f  %12.3f   %24.2f  %5.2f  %12.3f\n", i + 1, hidden[i], shown[i], ratios.back(),
            hiddenCpu[i], shownCpu[i], cpuRatios.back());
    }
    std::printf(
        "median shown/hidden: %.3f per second, %.3f per CPU second; median share of the shown phases' wall time "
        "spent in the statistics window (its events and its sampling): %.4f, of it sampling %.4f; sampled every %lld "
        "ticks, %zu "
        "samples\n",
        Median(ratios), Median(cpuRatios), Median(shownShare), Median(samplingShare),
        static_cast<long long>(statistics.History().Every()), statistics.History().Samples().size());
    return 0;
}
