// Gives the allocator's free memory back to the system once the crowd has shrunk well below its largest.
#pragma once

#include <cstdint>

// Called with the number of agents after every "Create Pts" and "Delete 100 Pts". The allocator
// keeps the freed lists of a big crowd for reuse, so resident memory would stay at the big crowd's
// after its agents go. Once the crowd is half what it was at its largest since the last release,
// the free memory goes back to the system (glibc's malloc_trim, on the click, never in a tick).
// The allocator is the process's, so this is too. Nothing in the simulation sees it.
void NoteCrowdSize(std::int32_t agents);
