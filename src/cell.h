// The cells of the background grid: squares with a green outline, filled with their own colour.
#pragma once

#include "vcl/graphics.h"

#include <cstdint>

class TBaseCell {
public:
    TBaseCell() = default;
    TBaseCell(const TBaseCell&) = delete;
    TBaseCell& operator=(const TBaseCell&) = delete;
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

private:
    std::int32_t FPositionX = 0;
    std::int32_t FPositionY = 0;
    std::int32_t FSize = 0;
    double FStepX = 0.0;
    double FStepY = 0.0;
    vcl::TColor FFillColor = 0;
    std::int32_t FState = 0;
};

class TCell : public TBaseCell {
public:
    void Draw(vcl::TCanvas& canvas) override;
};
