// The Qt 6 backend of the application object: the message loop with its idle ticks, and the message box.
#include "vcl/qt/qt_backend.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>

#include <chrono>

namespace vcl::qt {

namespace {

TFormPeer* MainFormPeer(const TApplication& app)
{
    return app.MainForm ? dynamic_cast<TFormPeer*>(app.MainForm->Peer()) : nullptr;
}

// A deliberate act of the user in the main window: a mouse button or a key released (not by
// auto-repeat), a wheel turned. Pointer moves are not: on the way to "Delete 100 Pts" the
// pointer crosses the drawing area. Input to a message box is not either: closing the box is
// no new act. A release, not a press: the click it completes is handled first.
bool IsUserAct(const QObject* receiver, const QEvent* e, const QWidget* mainWindow)
{
    const QEvent::Type t = e->type();
    if (t != QEvent::MouseButtonRelease && t != QEvent::KeyRelease && t != QEvent::Wheel)
        return false;
    if (t == QEvent::KeyRelease && static_cast<const QKeyEvent*>(e)->isAutoRepeat())
        return false;
    const auto* w = qobject_cast<const QWidget*>(receiver);
    return w && w->window() == mainWindow;
}

// Counts every event Qt delivers. Not every dispatcher counts the posted events it sends
// (repaint requests among them) in processEvents' result; this does. Also ends the hold on the
// idle event that running out of memory puts on it, at the user's next act.
class TDeliveryCounter : public QObject {
public:
    TDeliveryCounter(TApplication& app, const QWidget* mainWindow) : FApp(app), FMainWindow(mainWindow) {}

    unsigned long long Count = 0;

protected:
    bool eventFilter(QObject* receiver, QEvent* e) override
    {
        ++Count;
        if (FApp.IdleHeld() && IsUserAct(receiver, e, FMainWindow))
            FApp.ResumeIdle();
        return false;
    }

private:
    TApplication& FApp;
    const QWidget* FMainWindow;
};

} // namespace

void TQtBackend::Run(TApplication& app)
{
    TFormPeer* peer = MainFormPeer(app);
    if (!peer || !peer->Widget())
        return;
    peer->Widget()->show();

    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    TDeliveryCounter delivered(app, peer->Widget());
    qApp->installEventFilter(&delivered);
    // Our own loop rather than exec(): the idle event must see a queue that is really empty,
    // repaints included, and a timer or aboutToBlock cannot promise that. Outside exec()
    // quit() and lastWindowClosed do nothing, so the window's close is what ends it.
    const auto closed = [peer] { return peer->Closed() || !peer->Widget(); };
    // Wakes the loop when a tick is due at the pace's rate.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    while (!closed()) {
        const unsigned long long before = delivered.Count;
        bool handled = dispatcher->processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        handled = handled || delivered.Count != before;
        if (handled || closed())
            continue;
        // Nothing pending: one tick when the pace has one due (at its default, always). While
        // paused, wait for input; at a rate, for input or the moment the next tick is due,
        // whichever comes first. The timer rounds down: the last part of a millisecond passes in
        // turns of the loop, so a high rate is not slowed by the timer's rounding.
        const bool paced = !app.Pace.Free();
        if (paced) {
            const auto wait = app.Pace.UntilDue(TTickPace::TClock::now());
            if (!wait || *wait > TTickPace::TClock::duration::zero()) {
                if (wait) {
                    using namespace std::chrono;
                    wake.start(static_cast<int>(floor<milliseconds>(*wait).count()));
                }
                dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
                continue;
            }
        }
        // While the handlers keep clearing Done, the next comes as soon as the queue is empty
        // again; otherwise wait for an event.
        const bool done = app.Idle();
        if (paced)
            app.Pace.Ran(TTickPace::TClock::now());
        if (done)
            dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    qApp->removeEventFilter(&delivered);
}

void TQtBackend::ShowException(const std::string& title, const std::string& message)
{
    const TFormPeer* peer = MainFormPeer(Application);
    QWidget* parent = peer && peer->Widget() && peer->Widget()->isVisible() ? peer->Widget() : nullptr;
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(title), QString::fromStdString(message),
        QMessageBox::Ok, parent);
    box.exec();
}

} // namespace vcl::qt
