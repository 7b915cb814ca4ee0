// The form's top-level window: the client area at the layout's size in a scroll area, fitted
// into the screen when the layout's window is larger than the screen.
#include "vcl/qt/qt_form_window.h"

#include <QCloseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace vcl::qt {

namespace {

// How long to wait for the window manager's frame, and how often to look.
constexpr int FramePollMilliseconds = 50;
constexpr int FramePolls = 40;

} // namespace

TFormWindow::TFormWindow(QPoint place, QSize clientSize, std::function<void()> onClose)
    : FOnClose(std::move(onClose)), FPlace(place)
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

    FFramePoll.setInterval(FramePollMilliseconds);
    QObject::connect(&FFramePoll, &QTimer::timeout, this, [this] {
        if (FitOnceFramed())
            FFramePoll.stop();
        else if (++FPolls >= FramePolls) {
            // No frame (no window manager): the window is all there is to fit.
            FFramePoll.stop();
            FFramed = true;
            FitIntoScreen();
        }
    });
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
    if (e->type() == QEvent::Show && !FFramed) {
        // Fitted when the window manager has framed the window: Qt learns the frame's size
        // then, and sends no event for it. A resize before that would place the client area,
        // not the frame, at the window's place.
        FPolls = 0;
        FFramePoll.start();
    } else if (e->type() == QEvent::WindowActivate) {
        FitOnceFramed();
    }
    return result;
}

void TFormWindow::closeEvent(QCloseEvent* e)
{
    if (FOnClose)
        FOnClose();
    e->accept();
}

bool TFormWindow::FitOnceFramed()
{
    if (FFramed)
        return true;
    if (!windowHandle() || windowHandle()->frameMargins().isNull())
        return false;
    FFramed = true;
    FitIntoScreen();
    return true;
}

void TFormWindow::FitIntoScreen()
{
    const QScreen* s = screen();
    if (!s)
        return;
    const QRect available = s->availableGeometry();
    const QMargins margins = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    QSize frameExtra(margins.left() + margins.right(), margins.top() + margins.bottom());
    // At a fractional device pixel ratio Qt rounds the frame's device pixels to logical ones,
    // maybe down: one more logical pixel keeps the frame inside.
    const qreal dpr = devicePixelRatioF();
    if (dpr != std::floor(dpr))
        frameExtra += QSize(1, 1);
    // Qt's idea of the window's position may lag behind the window manager's; the frame stands
    // where the window was put.
    const QRect frame(FPlace, size() + frameExtra);
    if (available.contains(frame))
        return;
    const QSize room = (available.size() - frameExtra).expandedTo(QSize(1, 1));
    QSize client = size().boundedTo(room);
    // A scroll bar takes its room from the client area shown: where one direction scrolls, the
    // other gets the bar's breadth as well while the screen has it, or it would scroll too, by
    // the breadth of the other bar.
    const QSize layout = widget()->size();
    const int barWidth = verticalScrollBar()->sizeHint().width();
    const int barHeight = horizontalScrollBar()->sizeHint().height();
    for (int pass = 0; pass < 2; ++pass) {
        const bool vertical = client.height() < layout.height();
        if (vertical && client.width() < layout.width() + barWidth)
            client.setWidth(std::min(layout.width() + barWidth, room.width()));
        const bool horizontal = client.width() < layout.width() + (vertical ? barWidth : 0);
        if (horizontal && client.height() < layout.height() + barHeight)
            client.setHeight(std::min(layout.height() + barHeight, room.height()));
    }
    const QSize outer = client + frameExtra;
    // Kept where it is as far as it fits; the top-left corner stays on the screen in any case.
    const auto within = [](int value, int low, int high) { return std::max(low, std::min(value, high)); };
    const QPoint place(within(frame.left(), available.left(), available.left() + available.width() - outer.width()),
        within(frame.top(), available.top(), available.top() + available.height() - outer.height()));
    resize(client);
    // Moved only when it must: a move places the client by the rounded frame, which at a
    // fractional ratio may shift the window by a device pixel.
    if (place != FPlace) {
        FPlace = place;
        move(FPlace);
    }
}

} // namespace vcl::qt
