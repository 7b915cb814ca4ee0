// Qt widgets that mirror the framework's controls on screen and report user input back to them.
#pragma once

#include "vcl/forms.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace vcl::qt {

// Device pixels per logical pixel of the screen the window opens on. Layout geometry and
// fonts are in device pixels; Qt places widgets in logical ones.
qreal DevicePixelRatio();

// Pixels per inch for scaling the stored layout: the simulation's pixels are device pixels.
std::int32_t ScreenPixelsPerInch();

// The form's top-level window. Closing it (by the user or through TForm::Close) is what ends
// the message loop.
class TFormPeer : public TControlPeer {
public:
    explicit TFormPeer(TForm& form);
    ~TFormPeer() override;
    TFormPeer(const TFormPeer&) = delete;
    TFormPeer& operator=(const TFormPeer&) = delete;

    void Changed() override;
    QWidget* Widget() const { return FWidget; }
    bool Closed() const { return FClosed; }
    void SetClosed() { FClosed = true; }

private:
    TForm& FForm;
    QPointer<QWidget> FWidget;
    bool FClosed = false;
};

// Creates the window and a widget for every control of the form, in tab order.
TFormPeer& AttachPeers(TForm& form);

} // namespace vcl::qt
