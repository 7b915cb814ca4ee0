// Preloaded into the desktop program under valgrind by the leak check, and nowhere else.
//
// The video encoder's libraries pull in libhwy, whose start-up code measures its timer with
// RDTSCP. Virtual machines often hide RDTSCP from CPUID while still running it; valgrind then
// refuses the instruction and kills the program before main. This definition stands in for
// libhwy's own (its start-up code calls it through the PLT), so the program runs under valgrind
// on such machines too. The value is only the timer's resolution, which nothing here uses.
#include <cstdint>

namespace hwy::platform {
std::uint64_t TimerResolution();
std::uint64_t TimerResolution()
{
    return 1;
}
} // namespace hwy::platform
