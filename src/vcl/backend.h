// What a backend of the framework provides and the rules it keeps, in one place: the Qt backend (vcl/qt/) and the
// browser backend (vcl/web/) each implement this.
#pragma once

#include <string>

namespace vcl {

class TApplication;

// The rules.
//
// - The control is the truth: a peer mirrors it on screen and never decides its state. The user's input goes back
//   through the control's own methods (TButton::Click and MouseUp, TCheckBox::SetState, TScrollBar::SetPosition,
//   TImage::MouseMove), which change the state, raise the event once and call the peer's Changed; the peer then
//   shows what the control holds, not what the user asked for (a clamped position).
// - Showing the control's state raises none of its events: a peer keeps its widget's signals quiet meanwhile.
// - Handlers run through CallHandler (vcl/controls.h): an error ends the handler and reaches the default exception
//   display, never the backend's loop.
// - Places, sizes and font heights are the layout's device pixels; mouse positions reach the controls in device
//   pixels, rounded to the nearest one.
// - Idle only when no event is pending, repaints included: then the loop raises the idle event once
//   (TApplication::Idle), again at once while it returns false (a handler left Done false), and otherwise waits for
//   the next event. Before each idle event the loop asks TApplication::Pace whether a tick is due: when not yet,
//   it waits for input or for that moment; after it, it tells the pace that one ran.
// - What a handler draws on the drawing area shows before the next idle event and before the next input is handed to
//   a control: taking TImage::Canvas, like TImage::Invalidate, calls the peer's Invalidate, and the backend repaints
//   the drawing area before either.
// - After memory ran out the idle event is held (TApplication::IdleHeld). The backend ends the hold with
//   TApplication::ResumeIdle at each deliberate act of the user in the main window: a mouse button or a key
//   released (not by auto-repeat), a wheel turned; not a pointer move, nor input to the error display.
// - The default exception display is ShowException below; no tick runs while it is open.
// - Each backend has AttachPeers(TForm&) in its namespace: a peer for the form and one for every control of it, in
//   the order of the form's components; the tab stops follow the controls' TabOrder, and the first has the focus
//   when the window opens.
//
// What each peer mirrors in Changed (a control's peer Visible as well):
// - TForm: Caption as the window's title, Color as the client area's background; the desktop window closes once
//   TForm::CloseRequested (a page has no window to close).
// - TLabel, TButton, TCheckBox: Caption, narrowed to fit in a face wider than the designed one, never cut off.
// - TCheckBox: State, greyed included; a user's toggle goes from greyed to checked.
// - TScrollBar: Min, SmallChange, LargeChange, Position, and as the platform's maximum the thumb's last position:
//   Max less PageSize - 1 (Max for a PageSize of 0), never below Min.
// - TImage: its Picture at the top-left corner, unstretched, one bitmap pixel to one device pixel.

// What a backend attaches to a control or a form. Controls destroy their peer first, so a peer's destructor may
// remove its widget without anything on screen reaching back into a control being destroyed.
class TControlPeer {
public:
    virtual ~TControlPeer() = default;
    // Some state of the control changed (caption, checked, position, colour, ...): show the control as it is now.
    virtual void Changed() = 0;
    // The drawing area's picture changed: show it again at the next repaint, which shows the newest picture.
    virtual void Invalidate() {}
};

// What a windowing backend provides to the application. Without one the application runs no loop of its own: tests
// and the batch tool raise the idle event themselves.
class TApplicationBackend {
public:
    virtual ~TApplicationBackend() = default;
    // Shows the main form, whose peers AttachPeers made, and runs the message loop by the rules above until it is
    // closed. A page, which cannot block, starts the loop in the browser's tasks and returns.
    virtual void Run(TApplication& app) = 0;
    // The default exception display: a modal box with an error icon, the title and the message.
    virtual void ShowException(const std::string& title, const std::string& message) = 0;
};

} // namespace vcl
