// The replaced global operator new and delete of the out-of-memory tests, with the refusal rule they check.
#include "allocation_failure.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>

namespace allocation_failure {

namespace {

// Written by Arm before Armed is set, read after it is seen set: no lock on the allocation path.
TRule Rule;
std::thread::id ArmingThread;
std::atomic<bool> Armed{false};
std::atomic<long long> ToSkip{0};
std::atomic<long long> RefusedCount{0};

// Filters run in order, and only an allocation that passes size and thread uses up a skip.
bool Refuse(std::size_t size)
{
    if (!Armed.load(std::memory_order_acquire))
        return false;
    const bool arming = std::this_thread::get_id() == ArmingThread;
    // The wait comes before the filters, so it also slows allocations the rule lets through.
    if (arming ? Rule.SlowArmingThread : Rule.SlowOtherThreads)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (size < Rule.MinSize || (Rule.ExactSize != 0 && size != Rule.ExactSize))
        return false;
    if (Rule.Threads != TThreads::Any && arming != (Rule.Threads == TThreads::Arming))
        return false;
    // fetch_sub returns the old value: with Skip 56, the first 56 matches see 56 down to 1 and
    // pass, and the 57th sees 0. Later ones see negatives, so a persistent rule goes on refusing.
    if (ToSkip.fetch_sub(1, std::memory_order_relaxed) > 0)
        return false;
    if (!Rule.Persistent) {
        bool expected = true;
        if (!Armed.compare_exchange_strong(expected, false)) // another thread took the one failure
            return false;
    }
    RefusedCount.fetch_add(1, std::memory_order_relaxed);
    return true;
}

} // namespace

void Arm(const TRule& rule)
{
    // Cleared first so that allocations starting during the rewrite skip the rule; the release
    // store at the end publishes the fields to threads that load Armed with acquire.
    Armed.store(false, std::memory_order_release);
    Rule = rule;
    ArmingThread = std::this_thread::get_id();
    ToSkip.store(rule.Skip, std::memory_order_relaxed);
    RefusedCount.store(0, std::memory_order_relaxed);
    Armed.store(true, std::memory_order_release);
}

void Disarm()
{
    // The count stays readable until the next Arm resets it.
    Armed.store(false, std::memory_order_release);
}

long long Refused()
{
    return RefusedCount.load(std::memory_order_relaxed);
}

} // namespace allocation_failure

void* operator new(std::size_t size)
{
    if (allocation_failure::Refuse(size))
        throw std::bad_alloc();
    // malloc(0) may return null, which would pass for a failure here.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
    return operator new(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    // Going through the throwing form applies the same rule; a refusal becomes null.
    try {
        return operator new(size);
    } catch (...) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return operator new(size, std::nothrow);
}

// Memory comes from malloc above, so every delete form must use free.
void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
