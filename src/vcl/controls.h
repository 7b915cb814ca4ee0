// Controls that hold their own state and raise their events; a backend may mirror them on screen.
#pragma once

#include "vcl/backend.h"
#include "vcl/graphics.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vcl {

class TObject {
public:
    virtual ~TObject() = default;
};

enum class TMouseButton { mbLeft, mbRight, mbMiddle };

enum TShiftFlag : std::uint32_t { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32 };
using TShiftState = std::uint32_t;

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TMouseEvent
    = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, std::int32_t X, std::int32_t Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, std::int32_t X, std::int32_t Y)>;
using TIdleEvent = std::function<void(TObject* Sender, bool& Done)>;

// Runs an event handler the way the message loop does: an error ends the handler and goes
// to the application's default exception display.
void CallHandler(const std::function<void()>& call);

struct TFont {
    std::string Name;
    std::int32_t Height = 0; // character height in pixels
    TColor Color = clBlack;
};

class TComponent : public TObject {
public:
    std::string Name;
};

class TControl : public TComponent {
public:
    std::int32_t Left = 0, Top = 0, Width = 0, Height = 0;
    std::int32_t TabOrder = -1;
    bool Visible = true;
    TFont Font;
    TColor Color = clSilver;

    const std::string& Caption() const { return FCaption; }
    void SetCaption(const std::string& caption);

    TControlPeer* Peer() const { return FPeer.get(); }
    void AttachPeer(std::unique_ptr<TControlPeer> peer) { FPeer = std::move(peer); }
    // Peers go first so nothing on screen reaches back into a control being destroyed.
    ~TControl() override { FPeer.reset(); }

protected:
    void Changed()
    {
        if (FPeer)
            FPeer->Changed();
    }

private:
    std::string FCaption;
    std::unique_ptr<TControlPeer> FPeer;
};

class TLabel : public TControl {};

class TButton : public TControl {
public:
    TNotifyEvent OnClick;
    TMouseEvent OnMouseUp;

    // The user activated the button (mouse or keyboard).
    void Click();
    // A mouse button was released over the button.
    void MouseUp(TMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y);
};

enum class TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };

class TCheckBox : public TControl {
public:
    // Raised after every actual change of state, by the user or by the program, as the
    // platform's check box raises its click event.
    TNotifyEvent OnClick;

    TCheckBoxState State() const { return FState; }
    void SetState(TCheckBoxState state);
    bool Checked() const { return FState == TCheckBoxState::cbChecked; }
    void SetChecked(bool checked) { SetState(checked ? TCheckBoxState::cbChecked : TCheckBoxState::cbUnchecked); }

private:
    TCheckBoxState FState = TCheckBoxState::cbUnchecked;
};

class TScrollBar : public TControl {
public:
    TNotifyEvent OnChange;
    std::int32_t SmallChange = 1;
    std::int32_t LargeChange = 1;

    std::int32_t Min() const { return FMin; }
    std::int32_t Max() const { return FMax; }
    std::int32_t PageSize() const { return FPageSize; }
    std::int32_t Position() const { return FPosition; }
    // Sets the range without raising the change event; the position is clamped into it.
    void SetParams(std::int32_t position, std::int32_t min, std::int32_t max, std::int32_t pageSize);
    // Clamps to the range; raises the change event once when the position actually changes.
    void SetPosition(std::int64_t position);

private:
    std::int32_t FMin = 0, FMax = 100, FPageSize = 0, FPosition = 0;
};

// The drawing area: shows its own bitmap unstretched at its top-left corner.
class TImage : public TControl {
public:
    TMouseMoveEvent OnMouseMove;

    // The canvas to draw on; the first request creates the bitmap at the control's size. Whoever
    // takes it may draw: the screen shows the picture again at the next repaint, which comes before
    // the next idle event and the next input (vcl/backend.h).
    TCanvas& Canvas();
    // Null until the canvas is first requested. For reading: taking it asks for no repaint.
    TBitmap* Picture() const { return FPicture.get(); }
    // Shows the picture again at the next repaint.
    void Invalidate();
    void MouseMove(TShiftState shift, std::int32_t x, std::int32_t y);

private:
    std::unique_ptr<TBitmap> FPicture;
};

// Not visible; delivers the application's idle event to its handler.
class TApplicationEvents : public TComponent {
public:
    TApplicationEvents();
    ~TApplicationEvents() override;
    TApplicationEvents(const TApplicationEvents&) = delete;
    TApplicationEvents& operator=(const TApplicationEvents&) = delete;

    TIdleEvent OnIdle;
};

} // namespace vcl
