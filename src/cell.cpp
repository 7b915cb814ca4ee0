// Cell drawing.
#include "cell.h"

#include "vcl/rtl.h"

// Draws a cell as an outlined, filled square reaching Size() either way from its position; the
// base Draw sets the pen width first.
TBaseCell::~TBaseCell()
{
    vcl::NotifyRelease("cell", this);
}

void TBaseCell::Draw(vcl::TCanvas& canvas)
{
    canvas.Pen.SetWidth(1);
}

void TCell::Draw(vcl::TCanvas& canvas)
{
    TBaseCell::Draw(canvas);
    canvas.Pen.SetColor(vcl::clGreen);
    canvas.Brush.SetColor(FillColor());
    canvas.Rectangle(PositionX() - Size(), PositionY() - Size(), PositionX() + Size(), PositionY() + Size());
}
