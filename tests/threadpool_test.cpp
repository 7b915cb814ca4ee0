// The helper threads: every slot of a job runs once per run, errors come back to the caller, runs of different sizes
// follow one another, a thread the system refuses or the processors' count leaves its slots to the threads that run.
#include "fast/threadpool.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <numeric>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// While set, every thread this program starts is refused as a system at its limit refuses one.
std::atomic<bool> RefuseThreads{false};

} // namespace

// Every thread of this test program starts here (std::thread calls pthread_create through the
// dynamic linker, which finds the program's own definition first).
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg)
{
    if (RefuseThreads.load())
        return EAGAIN;
    using TCreate = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto real = reinterpret_cast<TCreate>(dlsym(RTLD_NEXT, "pthread_create"));
    return real(thread, attr, start, arg);
}

TEST(ThreadPool, EverySlotRunsOncePerRunOnItsOwnThreadWhateverTheSizesBefore)
{
    TThreadPool pool(4);
    // Growing, shrinking and repeated sizes: a helper left out of one run must not run in it,
    // nor miss the next run it belongs to.
    for (int threads : {1, 3, 2, 2, 1, 4, 3, 1, 4}) {
        std::mutex m;
        std::multiset<int> slots;
        std::set<std::thread::id> ids;
        pool.Run(threads, [&](int slot) {
            std::lock_guard<std::mutex> lock(m);
            slots.insert(slot);
            ids.insert(std::this_thread::get_id());
        });
        std::multiset<int> expected;
        for (int s = 0; s < threads; ++s)
            expected.insert(s);
        EXPECT_EQ(slots, expected) << threads << " threads";
        EXPECT_EQ(ids.size(), static_cast<std::size_t>(threads)) << threads << " threads";
    }
    EXPECT_EQ(pool.Helpers(), 3); // started on first need, kept for later runs
}

TEST(ThreadPool, RunReturnsOnlyAfterEveryHelperHasFinished)
{
    TThreadPool pool;
    for (int run = 0; run < 200; ++run) {
        std::atomic<int> done{0};
        pool.Run(2, [&](int slot) {
            if (slot == 1)
                std::this_thread::yield(); // the helper tends to finish last
            done.fetch_add(1);
        });
        ASSERT_EQ(done.load(), 2) << "run " << run;
    }
}

TEST(ThreadPool, AnErrorOnAnyThreadReachesTheCallerAndThePoolGoesOn)
{
    TThreadPool pool;
    for (int failing : {0, 1}) {
        std::atomic<int> ran{0};
        EXPECT_THROW(pool.Run(2,
                         [&](int slot) {
                             ran.fetch_add(1);
                             if (slot == failing)
                                 throw std::runtime_error("slot failed");
                         }),
            std::runtime_error)
            << "failing slot " << failing;
        EXPECT_EQ(ran.load(), 2); // the other slot still ran to its end
    }
    std::atomic<int> ran{0};
    pool.Run(2, [&](int) { ran.fetch_add(1); });
    EXPECT_EQ(ran.load(), 2);
}

TEST(ThreadPool, AThreadTheSystemRefusesLeavesItsSlotsToTheCallerUntilOneStarts)
{
    TThreadPool pool(4);
    pool.Run(2, [](int) {}); // one helper running
    for (const bool refused : {true, false}) {
        RefuseThreads = refused;
        std::mutex m;
        std::vector<int> slots;
        std::set<std::thread::id> ids;
        const auto job = [&](int slot) {
            std::lock_guard<std::mutex> lock(m);
            slots.push_back(slot);
            ids.insert(std::this_thread::get_id());
        };
        pool.Run(4, job);
        RefuseThreads = false;
        // While refused, the caller and the one helper share the four slots.
        std::sort(slots.begin(), slots.end());
        EXPECT_EQ(slots, (std::vector<int>{0, 1, 2, 3})) << (refused ? "refused" : "allowed");
        EXPECT_EQ(ids.size(), refused ? 2u : 4u);
        EXPECT_EQ(pool.Helpers(), refused ? 1 : 3);
    }
    // An error in a slot the caller took over still comes back after every slot has run.
    TThreadPool fresh(4);
    RefuseThreads = true;
    std::atomic<int> ran{0};
    EXPECT_THROW(fresh.Run(3,
                     [&](int slot) {
                         ran.fetch_add(1);
                         if (slot == 2)
                             throw std::runtime_error("slot failed");
                     }),
        std::runtime_error);
    RefuseThreads = false;
    EXPECT_EQ(ran.load(), 3);
    EXPECT_EQ(fresh.Helpers(), 0);
}

TEST(ThreadPool, AJobOfMoreSlotsThanThePoolRunsAtOnceSharesThemOutOverItsThreads)
{
    for (const int running : {1, 2, 3}) {
        TThreadPool pool(running);
        for (const int threads : {16, 2, 7, 1, 64}) {
            std::mutex m;
            std::vector<int> slots;
            std::map<std::thread::id, int> perThread;
            pool.Run(threads, [&](int slot) {
                std::lock_guard<std::mutex> lock(m);
                slots.push_back(slot);
                ++perThread[std::this_thread::get_id()];
            });
            std::sort(slots.begin(), slots.end());
            std::vector<int> every(static_cast<std::size_t>(threads));
            std::iota(every.begin(), every.end(), 0);
            SCOPED_TRACE(std::to_string(running) + " running, " + std::to_string(threads) + " slots");
            EXPECT_EQ(slots, every);
            const int runners = std::min(running, threads);
            ASSERT_EQ(perThread.size(), static_cast<std::size_t>(runners));
            for (const auto& [id, count] : perThread) // shared out evenly
                EXPECT_LE(count, (threads + runners - 1) / runners);
        }
        EXPECT_EQ(pool.Helpers(), running - 1);
    }
}

TEST(ThreadPool, ThePoolRunsAtMostTheProcessorsThisProcessMayUse)
{
    // Held to one processor, the pool made then runs every slot on the calling thread.
    cpu_set_t all, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    int first = 0;
    while (!CPU_ISSET(first, &all))
        ++first;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(UsableProcessors(), 1);
    {
        TThreadPool held;
        std::set<std::thread::id> ids;
        held.Run(8, [&](int) { ids.insert(std::this_thread::get_id()); });
        EXPECT_EQ(ids, std::set<std::thread::id>{std::this_thread::get_id()});
        EXPECT_EQ(held.Helpers(), 0);
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);

    const int usable = UsableProcessors();
    EXPECT_EQ(usable, CPU_COUNT(&all));
    TThreadPool pool;
    EXPECT_EQ(pool.Running(), usable);
    std::atomic<int> ran{0};
    pool.Run(usable + 3, [&](int) { ran.fetch_add(1); });
    EXPECT_EQ(ran.load(), usable + 3);
    EXPECT_EQ(pool.Helpers(), usable - 1);
}
