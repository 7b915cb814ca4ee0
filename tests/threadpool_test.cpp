// The helper threads: every slot of a job runs once per run, errors come back to the caller, runs of different sizes
// follow one another, a thread the system refuses leaves its slots to the caller.
#include "fast/threadpool.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <set>
#include <stdexcept>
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
    TThreadPool pool;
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
    TThreadPool pool;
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
        // The helper that runs takes slot 1; the caller runs slot 0, then 2 and 3 while refused.
        std::sort(slots.begin(), slots.end());
        EXPECT_EQ(slots, (std::vector<int>{0, 1, 2, 3})) << (refused ? "refused" : "allowed");
        EXPECT_EQ(ids.size(), refused ? 2u : 4u);
        EXPECT_EQ(pool.Helpers(), refused ? 1 : 3);
    }
    // An error in a slot the caller took over still comes back after every slot has run.
    TThreadPool fresh;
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
