// The helper threads' life: started on first need, woken for each job, stopped with the pool.
#include "fast/threadpool.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#if defined(__linux__)
#include <sched.h>
#endif

namespace {

// A pass runs its stages one after another, each split over the threads, and the threads wait
// for one another at the end of each. Falling asleep and being woken costs tens of microseconds
// each way on a virtual machine, as much as a short stage itself, and far more once the idle
// processor has been handed back to the host; so a thread that waits first watches for a while,
// then sleeps.
// The calling thread, at the end of a job, waits for a helper's share of the same stage: the
// shares are about equal, so a short watch covers the usual difference. The same short watch is a
// helper's after a job that asks for TWatchAfter::Short: it covers the gap between two stages
// that follow one another.
constexpr auto ShortWatchFor = std::chrono::microseconds(100);
// A helper's watch after a job that asks for TWatchAfter::Long: long enough to cover the gaps of a
// large tick between its stages (bench/README.md, "The pool's helper watches through the tick's gaps").
constexpr auto LongWatchFor = std::chrono::milliseconds(5);

// One round of a watch: tells the processor that this is a wait, which spares the other
// hardware thread of the core and the power a tight loop would take.
inline void Pause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

template <class TReady>
bool Watch(TReady Ready, std::chrono::steady_clock::duration For)
{
    const auto until = std::chrono::steady_clock::now() + For;
    for (int round = 0;; ++round) {
        if (Ready())
            return true;
        Pause();
        if (round % 64 == 63) {
            if (std::chrono::steady_clock::now() >= until)
                return false;
            std::this_thread::yield();
        }
    }
}

} // namespace

int UsableProcessors()
{
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return count;
    }
#endif
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

TThreadPool::TThreadPool() : TThreadPool(UsableProcessors())
{
}

TThreadPool::TThreadPool(int Running) : FRunning(std::max(Running, 1))
{
}

TThreadPool::~TThreadPool()
{
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FStop = true;
    }
    FWake.notify_all();
    for (std::thread& t : FThreads)
        t.join();
}

int TThreadPool::Helpers() const
{
    std::lock_guard<std::mutex> lock(FMutex);
    return static_cast<int>(FThreads.size());
}

int TThreadPool::StartHelpers(int Wanted)
{
    while (static_cast<int>(FThreads.size()) < Wanted) {
        const int id = static_cast<int>(FThreads.size());
        try {
            FThreads.emplace_back([this, id] { Work(id); });
        } catch (const std::system_error&) {
            // The system refused a thread (a limit on processes or threads): the slots it would
            // have run go to the threads that run. The next run tries again.
            break;
        }
    }
    return std::min(Wanted, static_cast<int>(FThreads.size()));
}

void TThreadPool::Run(int Threads, const std::function<void(int Slot)>& Job, TWatchAfter After)
{
    const int slots = std::max(Threads, 1);
    int helpers = 0;
    {
        std::lock_guard<std::mutex> lock(FMutex);
        helpers = StartHelpers(std::min(slots, FRunning) - 1);
        FJob = &Job;
        FSlots = slots;
        FRunners = helpers + 1;
        FActive = helpers;
        FAfter = After;
        FBusy = helpers;
        FError = nullptr;
        ++FGeneration;
    }
    if (helpers > 0)
        FWake.notify_all();
    std::exception_ptr own;
    for (int slot = 0; slot < slots; slot += helpers + 1) {
        try {
            Job(slot);
        } catch (...) {
            if (!own)
                own = std::current_exception();
        }
    }
    Watch([this] { return FBusy.load(std::memory_order_acquire) == 0; }, ShortWatchFor);
    std::unique_lock<std::mutex> lock(FMutex);
    FDone.wait(lock, [this] { return FBusy == 0; });
    FJob = nullptr;
    if (own)
        std::rethrow_exception(own);
    if (FError)
        std::rethrow_exception(FError);
}

void TThreadPool::Work(int Id)
{
    std::uint64_t seen = 0;
    bool watch = false; // after a job of its own, as the job asked
    TWatchAfter after = TWatchAfter::Short;
    std::unique_lock<std::mutex> lock(FMutex);
    for (;;) {
        if (watch && !FStop && FGeneration == seen) {
            lock.unlock();
            Watch(
                [&] {
                    return FStop.load(std::memory_order_acquire) || FGeneration.load(std::memory_order_acquire) != seen;
                },
                after == TWatchAfter::Long ? std::chrono::steady_clock::duration(LongWatchFor)
                                           : std::chrono::steady_clock::duration(ShortWatchFor));
            lock.lock();
        }
        FWake.wait(lock, [&] { return FStop || FGeneration != seen; });
        if (FStop)
            return;
        seen = FGeneration;
        after = FAfter;
        watch = Id < FActive;
        if (!watch) // more helpers than this job asked for: asleep until the next
            continue;
        const std::function<void(int)>* job = FJob;
        const int slots = FSlots, runners = FRunners;
        lock.unlock();
        std::exception_ptr error;
        for (int slot = Id + 1; slot < slots; slot += runners) {
            try {
                (*job)(slot);
            } catch (...) {
                if (!error)
                    error = std::current_exception();
            }
        }
        lock.lock();
        if (error && !FError)
            FError = error;
        if (--FBusy == 0)
            FDone.notify_one();
    }
}

int DefaultPassThreads()
{
    return std::min(UsableProcessors(), MaxPassThreads);
}
