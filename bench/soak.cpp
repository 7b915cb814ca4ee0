// Soak run: a long session with every option on and the mouse moving, reporting memory and tick time as it goes.
//
// soak [TICKS [AGENTS [REPORT_EVERY]]]   (defaults: 1000000 ticks, 1000 agents, every 100000 ticks)
//
// Prints one line per report: ticks so far, resident memory from /proc/self/statm, and the mean
// tick time over the ticks since the previous report. Resident memory that keeps climbing, or a
// mean tick time that creeps up from report to report, is what this run is for.
#include "programrun.h"
#include "scenes.h"
#include "veskSteer.h"

#include "vcl/application.h"
#include "vcl/rtl.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

long ResidentKiB()
{
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f)
        return -1;
    long size = 0, resident = 0;
    const int got = std::fscanf(f, "%ld %ld", &size, &resident);
    std::fclose(f);
    return got == 2 ? resident * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

long long Arg(int argc, char** argv, int i, long long fallback)
{
    return argc > i ? std::atoll(argv[i]) : fallback;
}

} // namespace

int main(int argc, char** argv)
{
    const long long ticks = Arg(argc, argv, 1, 1000000);
    const long long agents = Arg(argc, argv, 2, 1000);
    const long long every = Arg(argc, argv, 3, 100000);
    if (ticks < 0 || agents < 0 || every <= 0) {
        std::fprintf(stderr, "usage: soak [TICKS [AGENTS [REPORT_EVERY]]]\n");
        return 2;
    }

    long errors = 0;
    auto run
        = std::make_unique<TProgramRun>(vcl::DesignPixelsPerInch, RuziVeduzLayout, [&errors](const std::string& m) {
              if (errors++ < 10)
                  std::fprintf(stderr, "error: %s\n", m.c_str());
          });
    TRuziVeduz* form = &run->Form();
    SetChecks(*form, true, true, true);
    ClickCreate(*form, agents);

    const long startKiB = ResidentKiB();
    std::printf("%10s %12s %14s  (%lld agents, fast paths %s)\n", "ticks", "rss KiB", "mean tick us", agents,
        run->Settings().Enabled ? "on" : "off");
    std::printf("%10d %12ld %14s\n", 0, startKiB, "-");
    std::fflush(stdout);

    // The pointer circles the middle of the drawing area, so some agents are always inside its
    // radius; every so often the mouse-up flips the force, so the swarm is pushed and pulled in turn.
    const int w = form->ImagePaint->Width, h = form->ImagePaint->Height;
    auto lap = std::chrono::steady_clock::now();
    for (long long t = 1; t <= ticks; ++t) {
        const double angle = static_cast<double>(t) * 0.01;
        form->ImagePaint->MouseMove(0, static_cast<std::int32_t>(w / 2.0 + std::cos(angle) * w / 3),
            static_cast<std::int32_t>(h / 2.0 + std::sin(angle) * h / 3));
        if (t % 5000 == 0)
            form->Button2->MouseUp(vcl::TMouseButton::mbLeft, 0, 0, 0);
        run->Idle();
        if (t % every == 0 || t == ticks) {
            const auto now = std::chrono::steady_clock::now();
            const long long done = t % every == 0 ? every : t % every;
            const double us = std::chrono::duration<double, std::micro>(now - lap).count() / static_cast<double>(done);
            std::printf("%10lld %12ld %14.1f\n", t, ResidentKiB(), us);
            std::fflush(stdout);
            lap = std::chrono::steady_clock::now(); // printing is not part of the next lap
        }
    }

    const std::int32_t alive = form->Agents->Count();
    run.reset();
    std::printf("agents alive at the end: %d; errors shown: %ld\n", alive, errors);
    return errors == 0 ? 0 : 1;
}
