// The helper threads: every slot of a job runs once per run, errors come back to the caller, runs of different sizes
// follow one another.
#include "threadpool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <thread>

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
