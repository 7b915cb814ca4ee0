// The form's top-level window: the client area at the layout's size in a scroll area, fitted
// into the screen when the layout's window is larger than the screen.
#pragma once

#include <QScrollArea>
#include <QTimer>

#include <functional>

namespace vcl::qt {

// Opens with its frame at place and a client area of clientSize (logical pixels), as the
// layout defines, wherever that fits into the screen's available area. Where it does not, the
// window is moved and shrunk into that area once the window manager has framed it, and the
// client area scrolls, so that every control stays reachable; the controls keep their places
// and sizes. A client area larger than the layout shows the form's colour beyond it.
class TFormWindow : public QScrollArea {
public:
    TFormWindow(QPoint place, QSize clientSize, std::function<void()> onClose);

    // The widget the controls are placed on, in the layout's client coordinates.
    QWidget* Client() const { return widget(); }
    void SetColor(const QColor& color);

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    // Fits the window with the frame as far as it is known.
    void FitIntoScreen();
    // Fits it once the window manager's frame is known; false while it is not.
    bool FitOnceFramed();

    std::function<void()> FOnClose;
    QPoint FPlace; // where the frame stands
    bool FFramed = false;
    QTimer FFramePoll;
    int FPolls = 0;
};

} // namespace vcl::qt
