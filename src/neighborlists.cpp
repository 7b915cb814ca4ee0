// Neighbour lists stored with bounded room, and the neighbours' mean velocities.
#include "neighborlists.h"

#include <algorithm>

void StoreList(std::vector<std::int32_t>& List, const std::int32_t* Entries, std::int32_t Count)
{
    const std::size_t count = static_cast<std::size_t>(Count);
    const std::size_t roomy = count + count / 8;
    if (count > List.capacity() || List.capacity() > count + count / 4 + 4) {
        std::vector<std::int32_t> fresh;
        fresh.reserve(roomy);
        fresh.assign(Entries, Entries + Count);
        List.swap(fresh);
    } else {
        List.assign(Entries, Entries + Count);
    }
}

void TMeanBatch::Flush()
{
    double sx[4] = {0, 0, 0, 0}, sy[4] = {0, 0, 0, 0};
    std::int32_t common = 0;
    if (FSize == 4) {
        common = std::min(std::min(FCount[0], FCount[1]), std::min(FCount[2], FCount[3]));
        for (std::int32_t q = 0; q < common; ++q) {
            for (int a = 0; a < 4; ++a) {
                sx[a] += FVX[FList[a][q]];
                sy[a] += FVY[FList[a][q]];
            }
        }
    }
    for (int a = 0; a < FSize; ++a) {
        for (std::int32_t q = common; q < FCount[a]; ++q) {
            sx[a] += FVX[FList[a][q]];
            sy[a] += FVY[FList[a][q]];
        }
        (*FTarget[a])[0] = sx[a] / static_cast<double>(FCount[a]);
        (*FTarget[a])[1] = sy[a] / static_cast<double>(FCount[a]);
    }
    FSize = 0;
}
