// The agents' and cells' fields as the fast passes read and write them: plain data, from which the units' classes
// derive, and the views of the agent list and the cell grid that a pass is handed.
#pragma once

#include "fast/neighborlist.h"
#include "vcl/graphics.h"

#include <cstdint>
#include <span>

// An agent's fields, in the order the agent class lays them out.
struct TAgentFields {
    TAgentFields() = default;
    TAgentFields(const TAgentFields&) = delete;
    TAgentFields& operator=(const TAgentFields&) = delete;

    std::int32_t X = 0;
    std::int32_t Y = 0;
    std::int32_t Radius = 0;
    double VX = 0.0;
    double VY = 0.0;
    vcl::TColor Color = 0;
    // Rounded distance to the candidate the last neighbour check examined last. Distances
    // between 32-bit points can exceed 32 bits, so it is held in 64.
    std::int64_t Dist = 0;
    double MinDist = 0.0;
    // After a check that found neighbours: [nearest, every neighbour in increasing index order].
    TNeighborList Neighbors;
};

// A cell's fields, read through the cell class's properties by everyone but the fast passes.
struct TCellFields {
    TCellFields() = default;
    TCellFields(const TCellFields&) = delete;
    TCellFields& operator=(const TCellFields&) = delete;

    std::int32_t FPositionX = 0;
    std::int32_t FPositionY = 0;
    std::int32_t FSize = 0;
    double FStepX = 0.0;
    double FStepY = 0.0;
    vcl::TColor FFillColor = 0;
    std::int32_t FState = 0;
};

// The agent list by index, as a pass is handed it.
using TAgentSpan = std::span<TAgentFields* const>;

// The cell grid, Rows rows of Columns cells, row-major.
struct TCellGrid {
    TCellFields* const* Cells = nullptr;
    std::int32_t Rows = 0, Columns = 0;

    TCellFields& At(std::int32_t Row, std::int32_t Column) const
    {
        return *Cells[static_cast<std::size_t>(Row) * static_cast<std::size_t>(Columns)
            + static_cast<std::size_t>(Column)];
    }
    std::size_t Count() const { return static_cast<std::size_t>(Rows) * static_cast<std::size_t>(Columns); }
};
