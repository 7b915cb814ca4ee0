// Resident memory against the size of the crowd: agents made by "Create Pts" (in its band), measured after a warm-up.
//
// crowd_memory AGENTS [WARMUP_TICKS [TICKS_PER_CLICK [KEEP]]]   (defaults: 10 warm-up ticks, 0, no shrinking)
//
// TICKS_PER_CLICK 0 clicks "Create Pts" AGENTS/100 times before the first tick, so the whole crowd
// starts in the band 250-299 (a user clicking faster than the ticks run); k > 0 runs k ticks
// after each click, so the crowd spreads as it grows. Then WARMUP_TICKS ticks with the window's
// start settings ("Swarming" and "Verbindungen" ticked). Prints one line of key=value pairs:
// resident memory after the clicks, after the warm-up and at its peak (/proc/self/status), the
// entries and held bytes of the neighbour lists, the pass's own tables, and the mean tick time
// of the warm-up. Each size runs in a process of its own (scripts/crowd-memory.sh).
// With KEEP, the crowd then shrinks: "Delete 100 Pts" until KEEP agents are left, WARMUP_TICKS ticks
// more; the line adds resident memory after that, and after handing the allocator's free pages
// back to the system with malloc_trim(0) (and what that call took): how much of the big crowd's
// memory stays with the process once it is gone.
#include "fast/neighborpass.h"
#include "programrun.h"
#include "veskSteer.h"

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// A "VmRSS:"-style line of /proc/self/status, in KiB.
long StatusKiB(const char* field)
{
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long value = -1;
    const std::size_t len = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, len) == 0)
            value = std::atol(line + len);
    std::fclose(f);
    return value;
}

long long Arg(int argc, char** argv, int i, long long fallback)
{
    return argc > i ? std::atoll(argv[i]) : fallback;
}

} // namespace

int main(int argc, char** argv)
{
    const long long agents = Arg(argc, argv, 1, -1);
    const long long warmup = Arg(argc, argv, 2, 10);
    const long long ticksPerClick = Arg(argc, argv, 3, 0);
    const long long keep = Arg(argc, argv, 4, -1);
    if (agents < 0 || warmup < 0 || ticksPerClick < 0) {
        std::fprintf(stderr, "usage: crowd_memory AGENTS [WARMUP_TICKS [TICKS_PER_CLICK [KEEP]]]\n");
        return 2;
    }
    long errors = 0;
    auto run
        = std::make_unique<TProgramRun>(vcl::DesignPixelsPerInch, RuziVeduzLayout, [&errors](const std::string& m) {
              if (errors++ < 5)
                  std::fprintf(stderr, "error: %s\n", m.c_str());
          });
    TRuziVeduz& form = run->Form();
    const long base = StatusKiB("VmRSS:");
    for (long long made = 0; made < agents; made += 100) {
        form.Button_Create->Click();
        for (long long t = 0; t < ticksPerClick; ++t)
            run->Idle();
    }
    const long created = StatusKiB("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    for (long long t = 0; t < warmup; ++t)
        run->Idle();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    long long entries = 0, held = static_cast<long long>(run->FastPaths().Lists.Bytes());
    for (std::int32_t i = 0; i < form.Agents->Count(); ++i) {
        const TAgent& a = *(*form.Agents)[i];
        entries += static_cast<long long>(a.Neighbors.size());
        held += static_cast<long long>(a.Neighbors.capacity() * sizeof(std::int32_t));
    }
    std::printf("agents=%d warmup=%lld ticks-per-click=%lld base-kib=%ld created-kib=%ld rss-kib=%ld peak-kib=%ld "
                "entries=%lld lists-kib=%lld pass-kib=%zu ms-per-tick=%.1f",
        form.Agents->Count(), warmup, ticksPerClick, base, created, StatusKiB("VmRSS:"), StatusKiB("VmHWM:"), entries,
        held / 1024, NeighborPassWorkingBytes(run->FastPaths()) / 1024,
        warmup > 0 ? 1000.0 * seconds / static_cast<double>(warmup) : 0.0);
    if (keep >= 0) {
        while (form.Agents->Count() >= keep + 100)
            form.Button_Delete->Click();
        for (long long t = 0; t < warmup; ++t)
            run->Idle();
        const long shrunk = StatusKiB("VmRSS:");
        const auto trimStart = std::chrono::steady_clock::now();
        malloc_trim(0);
        const double trimMs
            = 1000.0 * std::chrono::duration<double>(std::chrono::steady_clock::now() - trimStart).count();
        std::printf(" kept=%d shrunk-kib=%ld trimmed-kib=%ld trim-ms=%.2f", form.Agents->Count(), shrunk,
            StatusKiB("VmRSS:"), trimMs);
    }
    std::printf(" errors=%ld\n", errors);
    return errors == 0 ? 0 : 1;
}
