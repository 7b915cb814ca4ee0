// Releasing the allocator's free memory after the crowd shrinks: glibc's malloc_trim, where there is one.
#include "fast/memoryrelease.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// Crowds smaller than this hold too little to be worth a release.
constexpr std::int32_t MinReleasedCrowd = 2000;

// The largest crowd since the last release. One allocator serves the whole process, so one
// figure for all the runs in it.
std::int32_t Largest = 0;

} // namespace

void NoteCrowdSize(std::int32_t agents)
{
    if (agents > Largest) {
        Largest = agents;
        return;
    }
    if (Largest < MinReleasedCrowd || agents > Largest / 2)
        return;
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    Largest = agents;
}
