// Measures the ticks per second of the real window with a given number of agents; a tool for
// the desktop's performance, not part of the program or the test run.
#include "programrun.h"
#include "scenes.h"
#include "vcl/qt/qt_backend.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

int main(int argc, char** argv)
{
    if (argc != 3 && !(argc == 4 && std::strcmp(argv[3], "all") == 0)) {
        std::fprintf(stderr, "usage: %s AGENTS SECONDS [all]   (all: every check box ticked)\n", argv[0]);
        return 2;
    }
    const int agents = std::atoi(argv[1]);
    const double seconds = std::atof(argv[2]);
    const bool allChecks = argc == 4;

    QApplication qtApp(argc, argv);
    vcl::qt::TQtBackend backend;
    TProgramRun run(vcl::qt::ScreenPixelsPerInch(), RuziVeduzLayout, nullptr, &backend);
    TRuziVeduz* form = &run.Form();
    vcl::qt::AttachPeers(*form);
    ClickCreate(*form, agents);
    if (allChecks)
        SetChecks(*form, true, true, true);

    // Counted after a short warm-up, from the probe that runs after each tick.
    QElapsedTimer clock;
    long long ticks = 0;
    double measured = 0;
    vcl::TApplicationEvents probe;
    probe.OnIdle = [&](vcl::TObject*, bool& done) {
        done = false;
        if (!clock.isValid())
            clock.start();
        const double t = clock.nsecsElapsed() * 1e-9;
        if (t < 0.5)
            return;
        ++ticks;
        if (t >= 0.5 + seconds) {
            measured = t - 0.5;
            form->Close();
        }
    };
    run.Run();
    std::printf("agents %d  ppi %d  %s  ticks/s %.0f\n", form->Agents->Count(), form->PixelsPerInch,
        allChecks ? "all options" : "no options", ticks / measured);
    return 0;
}
