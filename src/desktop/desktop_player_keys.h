// The window's player keys: pause and go on, one step, slower and faster; the title says when the ticks are paused.
#pragma once

#include "vcl/tick_pace.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace desktop {

// Watches the keys pressed in one window (desktop_options.h's PlayerKeys) and sets the pace of the
// application's ticks from them; the form's controls never see those keys, and they work while a
// script plays too. Other windows (the message box) are left alone.
class TPlayerKeys : public QObject {
public:
    TPlayerKeys(QWidget* window, vcl::TTickPace& pace);
    ~TPlayerKeys() override;
    TPlayerKeys(const TPlayerKeys&) = delete;
    TPlayerKeys& operator=(const TPlayerKeys&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowPace();

    QPointer<QWidget> FWindow;
    vcl::TTickPace& FPace;
    QString FTitle; // the form's own caption
};

} // namespace desktop
