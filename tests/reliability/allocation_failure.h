// Allocation failures on demand: this test program's global operator new refuses the allocations a test picks.
#pragma once

#include <cstddef>

namespace allocation_failure {

enum class TThreads { Any, Arming, Others };

// Which allocations fail while armed.
struct TRule {
    std::size_t MinSize = 0; // only allocations of at least this many bytes
    std::size_t ExactSize = 0; // when not 0, only allocations of exactly this many bytes
    TThreads Threads = TThreads::Any; // only on the arming thread, or only on other threads
    long long Skip = 0; // let this many matching allocations through first
    bool Persistent = false; // fail every matching allocation until disarmed, not just one
    // Each allocation of the arming thread waits a millisecond while armed, so that other
    // threads get to their allocations even when the arming thread would finish the work alone
    // (a busy machine wakes a helper thread late).
    bool SlowArmingThread = false;
    // The same for every other thread's allocations, so that the arming thread gets to its own
    // even when a helper would take the work that needs them.
    bool SlowOtherThreads = false;
};

void Arm(const TRule& rule);
void Disarm();
// Allocations refused since the last Arm.
long long Refused();

// Armed for the life of the object.
class TArmed {
public:
    explicit TArmed(const TRule& rule) { Arm(rule); }
    ~TArmed() { Disarm(); }
    TArmed(const TArmed&) = delete;
    TArmed& operator=(const TArmed&) = delete;
};

} // namespace allocation_failure
