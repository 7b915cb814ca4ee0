// Figures of the swarm as it stands: what "stats" prints, what a table holds and what Python's stats() returns.
#pragma once

#include "veskSteer.h"

#include <array>
#include <cstdint>
#include <limits>
#include <variant>

// Every figure of the swarm, in the order of StatisticNames. Positions are window pixels as the
// agents hold them, without wrap-around.
struct TSwarmStatistics {
    std::int64_t Tick = 0; // steps run so far
    std::int32_t Agents = 0;
    double MeanVX = 0, MeanVY = 0, MeanSpeed = 0; // 0 without agents
    std::int32_t WithNeighbours = 0; // agents whose last check found neighbours
    std::int32_t Crowded = 0; // of those, the ones whose nearest neighbour is 5 pixels away or closer
    // Length of the mean of the agents' unit velocity vectors (a still agent counts as a zero
    // vector): 1 when all move the same way, 0 without agents.
    double Polarisation = 0;
    // Mean over the agents of the distance to the nearest other agent; NaN with fewer than two.
    double MeanNnDistance = std::numeric_limits<double>::quiet_NaN();
    // Cells of the window's grid that hold an agent, as "Zellen markieren" assigns agents to cells.
    std::int32_t OccupiedCells = 0;
    // Groups of agents linked by distances within the interaction radius; a lone agent is a group.
    std::int32_t Groups = 0;
    // Mean position, and the root of the mean squared distance from it; NaN without agents.
    double CentreX = std::numeric_limits<double>::quiet_NaN();
    double CentreY = std::numeric_limits<double>::quiet_NaN();
    double GyrationRadius = std::numeric_limits<double>::quiet_NaN();
};

// A figure as a table cell: counts are integers, everything else a double.
using TStatisticValue = std::variant<std::int64_t, double>;

constexpr std::size_t StatisticCount = 14;

// The figures' names, as table columns and Python keys.
constexpr std::array<const char*, StatisticCount> StatisticNames
    = {"tick", "agents", "mean_vx", "mean_vy", "mean_speed", "with_neighbours", "crowded", "polarisation",
        "mean_nn_distance", "occupied_cells", "groups", "centre_x", "centre_y", "gyration_radius"};

// The figures in the order of StatisticNames.
std::array<TStatisticValue, StatisticCount> StatisticValues(const TSwarmStatistics& statistics);

// The figures of the form's agents after ticks steps. The form's run must be current (the cell
// grid is the run's). Takes no random draw and changes nothing.
TSwarmStatistics SwarmStatistics(const TRuziVeduz& form, std::int64_t ticks);
