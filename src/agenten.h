// The moving things of the simulation: TBaseShape with its neighbour check, and TAgent, drawn as a disc.
#pragma once

#include "fast/fields.h"
#include "vcl/graphics.h"
#include "vcl/rtl.h"

#include <array>
#include <cstdint>

class TAgent;

class TBaseShape : public TAgentFields {
public:
    TBaseShape() = default;
    virtual ~TBaseShape();

    void SetX(std::int32_t v) { X = v; }
    void SetY(std::int32_t v) { Y = v; }
    void SetRadius(std::int32_t v) { Radius = v; }
    void SetVX(double v) { VX = v; }
    void SetVY(double v) { VY = v; }
    void SetColor(vcl::TColor v) { Color = v; }
    void SetDist(std::int64_t v) { Dist = v; }
    void SetMinDist(double v) { MinDist = v; }

    // Unchecked, like the list they index: callers stay within Neighbors.
    std::int32_t GetNeighbor(std::int32_t index) const { return Neighbors[static_cast<std::size_t>(index)]; }
    void SetNeighbor(std::int32_t index, std::int32_t value) { Neighbors.Set(static_cast<std::size_t>(index), value); }

    virtual void Draw(vcl::TCanvas& canvas);

    // Adds a random -Step, 0 or +Step to VX, then another to VY (two draws, always).
    void Jitter(double Step);

    std::int64_t DistanceTo(std::int32_t PX, std::int32_t PY) const
    {
        return vcl::RoundedDistance(static_cast<std::int64_t>(PX) - X, static_cast<std::int64_t>(PY) - Y);
    }

    // Finds the neighbours among the items after StartIndex that lie closer than SearchRadius,
    // records the nearest, and writes the target velocity: the neighbours' mean, or the own
    // velocity when there are none or the nearest is 5 pixels away or closer (then jittered).
    void NeigborCheck(std::int32_t SearchRadius, const vcl::TObjectList<TAgent>& List, std::int32_t StartIndex,
        std::array<double, 2>& Target);
};

class TAgent : public TBaseShape {
public:
    void Draw(vcl::TCanvas& canvas) override;
};
