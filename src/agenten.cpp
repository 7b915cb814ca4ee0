// Shape and agent operations: jitter, drawing and the neighbour check.
#include "agenten.h"

// Lets an agent look through the later items of its list, gather their indices in Neighbors and
// derive a target velocity from theirs. The target goes to the caller; only the jitter changes the
// agent's own velocity. Drawing reads position, radius and colour.
TBaseShape::~TBaseShape()
{
    vcl::NotifyRelease("agent", this);
}

void TBaseShape::Draw(vcl::TCanvas& canvas)
{
    canvas.Pen.SetWidth(1);
}

void TBaseShape::Jitter(double Step)
{
    const std::int32_t d = vcl::RandomInt(3) - 1;
    SetVX(VX + d * Step);
    const std::int32_t e = vcl::RandomInt(3) - 1;
    SetVY(VY + e * Step);
}

void TBaseShape::NeigborCheck(std::int32_t SearchRadius, const vcl::TObjectList<TAgent>& List, std::int32_t StartIndex,
    std::array<double, 2>& Target)
{
    Neighbors.resize(1); // keeps an existing entry 0; a new one is 0
    Target[0] = VX;
    Target[1] = VY;
    SetMinDist(1000);
    const std::int32_t count = List.Count();
    for (std::int32_t j = StartIndex + 1; j < count; ++j) {
        const TBaseShape* other = List[j];
        const std::int64_t d = DistanceTo(other->X, other->Y);
        SetDist(d);
        if (d < SearchRadius) {
            // Strictly less, so of two equally near agents the earlier in the list stays in entry
            // 0.
            if (static_cast<double>(d) < MinDist) {
                SetMinDist(static_cast<double>(d));
                SetNeighbor(0, j);
            }
            Neighbors.push_back(j);
        }
    }
    // Only entry 0 is there, perhaps with an index from an earlier call; Target stays the own
    // velocity.
    if (Neighbors.size() < 2)
        return;
    if (MinDist > 5) {
        const std::size_t n = Neighbors.size() - 1;
        double sumX = 0, sumY = 0;
        for (std::size_t k = 1; k <= n; ++k) {
            // Starts at 1, since entry 0 repeats the nearest: VX of 1 and 3 give 2.
            const TBaseShape* other = List[Neighbors[k]];
            sumX += other->VX;
            sumY += other->VY;
        }
        Target[0] = sumX / static_cast<double>(n);
        Target[1] = sumY / static_cast<double>(n);
    } else {
        Jitter(0.5); // crowded: the target keeps the velocity from before the jitter
    }
}

void TAgent::Draw(vcl::TCanvas& canvas)
{
    TBaseShape::Draw(canvas);
    canvas.Pen.SetColor(vcl::clGreen);
    canvas.Brush.SetColor(Color);
    // DrawAgentsInBands repeats this box and these colours, so change both together.
    canvas.Ellipse(X - Radius, Y - Radius, X + Radius, Y + Radius);
}
