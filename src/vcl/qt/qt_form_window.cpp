// The form's top-level window: the client area at the layout's size in a scroll area, fitted
// into the screen when the layout's window is larger than the screen.
#include "vcl/qt/qt_form_window.h"

#include <QCloseEvent>
#include <QScreen>
#include <QScrollBar>

#include <algorithm>

namespace vcl::qt {

TFormWindow::TFormWindow(QPoint place, QSize clientSize, std::function<void()> onClose) : FOnClose(std::move(onClose))
{
    setFrameShape(QFrame::NoFrame);
    // Tab goes from control to control, never to the scroll area itself.
    setFocusPolicy(Qt::NoFocus);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setWidgetResizable(false);
    auto* client = new QWidget;
    client->setFixedSize(clientSize);
    setWidget(client);
    viewport()->setBackgroundRole(QPalette::Window);
    viewport()->setAutoFillBackground(true);
    for (QScrollBar* bar : {horizontalScrollBar(), verticalScrollBar()})
        bar->setFocusPolicy(Qt::NoFocus);
    move(place); // of a top-level window: where its frame goes
    resize(clientSize);
}

void TFormWindow::SetColor(const QColor& color)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, color);
    setPalette(pal);
}

bool TFormWindow::event(QEvent* e)
{
    const bool result = QScrollArea::event(e);
    if (FFitPending && (e->type() == QEvent::Show || e->type() == QEvent::Move || e->type() == QEvent::Resize)
        && isVisible()) {
        FitIntoScreen();
        // Framed: the window's outer size is known, and from now on its size is the user's.
        if (frameGeometry() != geometry())
            FFitPending = false;
    }
    return result;
}

void TFormWindow::closeEvent(QCloseEvent* e)
{
    if (FOnClose)
        FOnClose();
    e->accept();
}

void TFormWindow::FitIntoScreen()
{
    const QScreen* s = screen();
    if (!s)
        return;
    const QRect available = s->availableGeometry();
    const QRect frame = frameGeometry();
    if (available.contains(frame))
        return;
    const QRect client = geometry();
    const QSize frameExtra = frame.size() - client.size();
    const QSize size = client.size().boundedTo(available.size() - frameExtra).expandedTo(QSize(1, 1));
    const QSize outer = size + frameExtra;
    // Kept where it is as far as it fits; the top-left corner stays on the screen in any case.
    const auto within = [](int value, int low, int high) { return std::max(low, std::min(value, high)); };
    const QPoint place(within(frame.left(), available.left(), available.left() + available.width() - outer.width()),
        within(frame.top(), available.top(), available.top() + available.height() - outer.height()));
    if (size != client.size())
        resize(size);
    if (place != frame.topLeft())
        move(place);
}

} // namespace vcl::qt
