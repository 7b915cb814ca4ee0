// Gives the allocator's free memory back to the system once the crowd has shrunk well below its largest.
#pragma once

#include <cstdint>

// Called with the number of agents after every "Create Pts" and "Delete 100 Pts". The neighbour
// lists of a big crowd take most of the program's memory; when the agents go, the allocator keeps
// their freed memory for reuse rather than giving it back, so resident memory stays at the big
// crowd's (300 MB after 40,000 agents, down to 1,000). Once the crowd is half what it was at its
// largest since the last release, the free memory goes back to the system (glibc's malloc_trim:
// a few milliseconds per 100 MB of heap, on the click, never in a tick). Nothing in the
// simulation sees it.
void NoteCrowdSize(std::int32_t agents);
