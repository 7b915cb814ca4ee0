// The window's player keys and the paused title.
#include "desktop/desktop_player_keys.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>

namespace desktop {

namespace {

enum class TPlayerAct { None, Pause, Step, Slower, Faster };

TPlayerAct ActOf(const QKeyEvent& key)
{
    // With Ctrl, Alt or Meta held the key is someone else's; the keypad's keys count as the others.
    if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return TPlayerAct::None;
    switch (key.key()) {
    case Qt::Key_P:
        return TPlayerAct::Pause;
    case Qt::Key_N:
    case Qt::Key_Period:
        return TPlayerAct::Step;
    case Qt::Key_Minus:
        return TPlayerAct::Slower;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        return TPlayerAct::Faster;
    default:
        return TPlayerAct::None;
    }
}

} // namespace

TPlayerKeys::TPlayerKeys(QWidget* window, vcl::TTickPace& pace)
    : FWindow(window), FPace(pace), FTitle(window ? window->windowTitle() : QString())
{
    // Installed after any other filter of the application, so it sees the keys first (an input
    // guard that holds off the user during a play lets these through).
    qApp->installEventFilter(this);
    FPace.OnChange = [this] { ShowPace(); };
    ShowPace();
}

TPlayerKeys::~TPlayerKeys()
{
    FPace.OnChange = nullptr;
    qApp->removeEventFilter(this);
}

bool TPlayerKeys::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::KeyPress && type != QEvent::ShortcutOverride) || !watched->isWidgetType() || !FWindow
        || static_cast<QWidget*>(watched)->window() != FWindow)
        return false;
    const TPlayerAct act = ActOf(*static_cast<QKeyEvent*>(event));
    if (act == TPlayerAct::None)
        return false;
    if (type == QEvent::ShortcutOverride)
        return true; // no shortcut takes the key; its press comes next
    switch (act) {
    case TPlayerAct::Pause:
        // Held down, the key would flicker the pause; a step key repeats, one tick each.
        if (!static_cast<QKeyEvent*>(event)->isAutoRepeat())
            FPace.SetPaused(!FPace.Paused());
        break;
    case TPlayerAct::Step:
        FPace.Step();
        break;
    case TPlayerAct::Slower:
        FPace.Slower();
        break;
    case TPlayerAct::Faster:
        FPace.Faster();
        break;
    case TPlayerAct::None:
        break;
    }
    return true;
}

void TPlayerKeys::ShowPace()
{
    if (FWindow)
        FWindow->setWindowTitle(FPace.Paused() ? FTitle + QStringLiteral(" \u2014 paused") : FTitle);
}

} // namespace desktop
