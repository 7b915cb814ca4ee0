// The cells of the background grid: squares with a green outline, filled with their own colour.
#pragma once

#include "fast/fields.h"
#include "vcl/graphics.h"

#include <cstdint>

// The fields live in TCellFields, where the fast grid passes read and write them.
class TBaseCell : public TCellFields {
public:
    TBaseCell() = default;
    virtual ~TBaseCell();

    std::int32_t PositionX() const { return FPositionX; }
    std::int32_t PositionY() const { return FPositionY; }
    double StepX() const { return FStepX; }
    double StepY() const { return FStepY; }
    std::int32_t Size() const { return FSize; }
    vcl::TColor FillColor() const { return FFillColor; }
    std::int32_t State() const { return FState; }

    void SetPositionX(std::int32_t v) { FPositionX = v; }
    void SetPositionY(std::int32_t v) { FPositionY = v; }
    void SetStepX(double v) { FStepX = v; }
    void SetStepY(double v) { FStepY = v; }
    void SetSize(std::int32_t v) { FSize = v; }
    void SetFillColor(vcl::TColor v) { FFillColor = v; }
    void SetState(std::int32_t v) { FState = v; }

    virtual void Draw(vcl::TCanvas& canvas);
};

class TCell : public TBaseCell {
public:
    void Draw(vcl::TCanvas& canvas) override;
};
