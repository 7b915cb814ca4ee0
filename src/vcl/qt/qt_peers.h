// Qt widgets that mirror the framework's controls on screen and report user input back to them.
#pragma once

#include "vcl/forms.h"
#include "vcl/qt/qt_convert.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace vcl::qt {

// The form's top-level window. Closing it (by the user or through TForm::Close) is what ends
// the message loop.
class TFormPeer : public TControlPeer {
public:
    explicit TFormPeer(TForm& form);
    ~TFormPeer() override;
    TFormPeer(const TFormPeer&) = delete;
    TFormPeer& operator=(const TFormPeer&) = delete;

    void Changed() override;
    // The top-level window.
    QWidget* Widget() const { return FWidget; }
    // The client area inside it, which the controls are placed on.
    QWidget* Client() const { return FClient; }
    bool Closed() const { return FClosed; }

private:
    TForm& FForm;
    QPointer<QWidget> FWidget;
    QPointer<QWidget> FClient;
    bool FClosed = false;
};

// Creates the window and a widget for every control of the form, in tab order.
TFormPeer& AttachPeers(TForm& form);

} // namespace vcl::qt
