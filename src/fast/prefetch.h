// Fetching ahead the cache lines of an agent that a pass over the agents is about to read.
#pragma once

// Fetches the lines that hold the members from First to Last, both included, of one object. The
// agents lie all over the heap, each across two cache lines: a pass that reads members from both
// and fetches only the object's start still misses on the second line. Always inlined: GCC 12
// takes a helper that only prefetches for one without effect and drops the calls.
template <class TFirst, class TLast>
[[gnu::always_inline]] inline void PrefetchMembers(const TFirst& First, const TLast& Last)
{
    __builtin_prefetch(&First);
    __builtin_prefetch(reinterpret_cast<const char*>(&Last + 1) - 1);
}
