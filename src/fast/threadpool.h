// A few helper threads that sleep between jobs, so a pass split across cores pays a wake-up, not a thread start.
#pragma once

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

// How long the helpers, done with a job, watch for the next one before they sleep. Short covers
// the gap between two stages that follow one another. Long also covers the calling thread's own
// work between the stages of a large tick and between two ticks, so that a helper is not woken
// several times a tick. A job of a tick that is large enough to split asks for Long; one split for
// its own size alone (a large grid picture) asks for Short, so that a small scene leaves the helper
// asleep between ticks.
enum class TWatchAfter { Short, Long };

// Told on the calling thread when each stage run through RunParts begins and ends, whatever its
// parts: what a benchmark tells the stages from the calling thread's work alone between them by.
class TStageClock {
public:
    virtual ~TStageClock() = default;
    virtual void StageBegins() = 0;
    virtual void StageEnds() = 0;
};

// The processors this process may run on (at least 1).
int UsableProcessors();

class TThreadPool {
public:
    // Runs at most as many threads at once as there are processors this process may use.
    TThreadPool();
    // Runs at most Running threads at once (the calling thread among them; at least 1).
    explicit TThreadPool(int Running);
    TThreadPool(const TThreadPool&) = delete;
    TThreadPool& operator=(const TThreadPool&) = delete;
    // Wakes the helpers to stop and waits for them.
    ~TThreadPool();

    // Runs Job(0) ... Job(Threads - 1), each slot once, and returns when every call has returned.
    // The calling thread and up to Threads - 1 helpers, started on first need, share the slots:
    // with R threads running, thread r takes the slots r, r + R, r + 2 R ... in turn. R is Threads,
    // or less where the pool may run fewer threads at once or the system refuses to start a
    // helper; the slots of a job are independent of one another, so who runs them does not
    // change the result. An exception thrown by any call is rethrown here (the caller's own
    // first) once all have finished. The helpers of the job then watch for the next one as After
    // says; those left out of it sleep at once.
    void Run(int Threads, const std::function<void(int Slot)>& Job, TWatchAfter After = TWatchAfter::Short);

    // Helper threads started so far.
    int Helpers() const;
    // The most threads the pool runs at once, the calling thread among them.
    int Running() const { return FRunning; }

    // The clock RunParts tells of its stages, or null (the default: a test per stage).
    TStageClock* Clock = nullptr;

private:
    void Work(int Id);
    // Starts helpers up to Wanted, as far as the system allows; the helpers there are for this run.
    int StartHelpers(int Wanted);

    mutable std::mutex FMutex;
    std::condition_variable FWake, FDone;
    std::vector<std::thread> FThreads;
    const int FRunning;
    const std::function<void(int)>* FJob = nullptr;
    int FSlots = 0, FRunners = 1; // the current job's slots, and the threads sharing them
    // Written under FMutex; atomic so that a thread may watch them for a moment before it sleeps.
    std::atomic<std::uint64_t> FGeneration{0}; // one more for every Run, so a helper never runs a job twice
    int FActive = 0; // helpers taking part in the current job
    TWatchAfter FAfter = TWatchAfter::Short; // the current job's
    std::atomic<int> FBusy{0}; // of those, the ones not finished yet
    std::atomic<bool> FStop{false};
    std::exception_ptr FError;
};

// The most threads a run may be given: beyond the largest machines' processors, and far below
// what the system lets a process start.
constexpr int MaxPassThreads = 1024;

// A thread count as the programs' --threads takes it: ASCII digits alone, 1 to MaxPassThreads.
// False, leaving threads alone, for anything else.
inline bool ParseThreadCount(std::string_view text, int& threads)
{
    int value = 0;
    const char* last = text.data() + text.size();
    const auto [end, ec] = std::from_chars(text.data(), last, value);
    if (ec != std::errc() || end != last || value < 1 || value > MaxPassThreads)
        return false;
    threads = value;
    return true;
}

// What is wrong with a --threads value that ParseThreadCount refused.
inline std::string ThreadCountError(std::string_view text)
{
    return "--threads must be a whole number from 1 to " + std::to_string(MaxPassThreads) + ", not '"
        + std::string(text) + "'";
}

// Threads a pass may use by default: the processors this process may run on (a CPU set given with
// taskset or by a container counts, not the machine's), at least 1 and at most MaxPassThreads.
int DefaultPassThreads();

// Runs Stage(Work, part) for each of Parts parts on Pool, the parts shared over its threads as Run
// shares a job's slots; with one part, on the calling thread without waking the pool. The tick's stages split only from
// a scene's size on, hence Long unless the caller says otherwise.
template <class TWork>
void RunParts(TThreadPool& Pool, TWork& Work, int Parts, void (*Stage)(TWork&, int),
    TWatchAfter After = TWatchAfter::Long)
{
    struct TTimed {
        TStageClock* Clock;
        explicit TTimed(TStageClock* C) : Clock(C)
        {
            if (Clock)
                Clock->StageBegins();
        }
        ~TTimed()
        {
            if (Clock)
                Clock->StageEnds();
        }
        TTimed(const TTimed&) = delete;
        TTimed& operator=(const TTimed&) = delete;
    } timed(Pool.Clock);
    if (Parts == 1) {
        Stage(Work, 0);
        return;
    }
    struct TJob {
        TWork* Work;
        void (*Stage)(TWork&, int);
    } job{&Work, Stage};
    // One pointer captured: the job fits in std::function without an allocation.
    Pool.Run(
        Parts, [j = &job](int part) { j->Stage(*j->Work, part); }, After);
}
