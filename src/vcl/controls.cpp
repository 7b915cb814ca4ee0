// Control state changes and event dispatch.
#include "vcl/controls.h"

#include "vcl/application.h"

#include <algorithm>

namespace vcl {

// An exception not derived from std::exception has no what() to show, so it gets a fixed text.
// Once the error is shown, the caller carries on after the handler.
void CallHandler(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& e) {
        Application.HandleException(e);
    } catch (...) {
        Application.ShowErrorMessage("Unknown exception");
    }
}

void TControl::SetCaption(const std::string& caption)
{
    if (caption == FCaption)
        return;
    FCaption = caption;
    Changed();
}

void TButton::Click()
{
    if (OnClick)
        CallHandler([&] { OnClick(this); });
}

void TButton::MouseUp(TMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y)
{
    if (OnMouseUp)
        CallHandler([&] { OnMouseUp(this, button, shift, x, y); });
}

// The new state is stored before OnClick runs, so a handler that sets the same state again returns
// at once instead of recursing.
void TCheckBox::SetState(TCheckBoxState state)
{
    if (state == FState)
        return;
    FState = state;
    Changed();
    if (OnClick)
        CallHandler([&] { OnClick(this); });
}

void TScrollBar::SetParams(std::int32_t position, std::int32_t min, std::int32_t max, std::int32_t pageSize)
{
    FMin = min;
    FMax = std::max(min, max);
    FPageSize = std::max(pageSize, 0);
    // The last position leaves a full page in view: max 100 with a page size of 10 gives 100 - 9 =
    // 91. The outer max holds it at FMin when the page exceeds the range, since std::clamp needs
    // ordered bounds.
    FPosition = std::clamp(position, FMin, std::max(FMin, FMax - std::max(FPageSize - 1, 0)));
    Changed();
}

void TScrollBar::SetPosition(std::int64_t position)
{
    // Widened to 64 bits, so a request beyond the 32-bit range clamps to an end instead of
    // wrapping.
    const std::int64_t top = std::max<std::int64_t>(FMin, static_cast<std::int64_t>(FMax) - std::max(FPageSize - 1, 0));
    const auto clamped = static_cast<std::int32_t>(std::clamp<std::int64_t>(position, FMin, top));
    if (clamped == FPosition)
        return;
    FPosition = clamped;
    Changed();
    if (OnChange)
        CallHandler([&] { OnChange(this); });
}

TCanvas& TImage::Canvas()
{
    if (!FPicture) {
        FPicture = std::make_unique<TBitmap>();
        FPicture->SetSize(Width, Height);
    }
    // Handlers draw on the canvas without a word to the window ("Create Pts" puts its discs on
    // it): what they draw must show even when no tick follows.
    Invalidate();
    return FPicture->Canvas;
}

void TImage::Invalidate()
{
    if (Peer())
        Peer()->Invalidate();
}

void TImage::MouseMove(TShiftState shift, std::int32_t x, std::int32_t y)
{
    if (OnMouseMove)
        CallHandler([&] { OnMouseMove(this, shift, x, y); });
}

TApplicationEvents::TApplicationEvents()
{
    Application.AddEvents(this);
}

// Application holds a bare pointer, which must be gone before the object is, or Idle would call
// through it.
TApplicationEvents::~TApplicationEvents()
{
    Application.RemoveEvents(this);
}

} // namespace vcl
