// Qt widgets with the behaviour of the framework's controls where Qt's own differs: buttons,
// check boxes and scroll bars.
#pragma once

#include "vcl/controls.h"
#include "vcl/qt/qt_exact_place.h"

#include <QCheckBox>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStyleOptionSlider>

namespace vcl::qt {

// Raises the control's click on a click, and a mouse-up for every mouse button released after
// a press on it, wherever the pointer then is: the button holds the mouse from the press on.
class TButtonWidget : public TExactlyPlaced<QPushButton, QStyleOptionButton> {
public:
    TButtonWidget(TButton& control, QWidget& parent);

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    TButton& FControl;
};

// A user toggle goes to the control, which is the truth; the widget follows through the peer.
class TCheckBoxWidget : public TExactlyPlaced<QCheckBox, QStyleOptionButton> {
public:
    TCheckBoxWidget(TCheckBox& control, QWidget& parent);

protected:
    void nextCheckState() override;
    // The box in whole device pixels, crisp at fractional ratios.
    void paintEvent(QPaintEvent* e) override;

private:
    TCheckBox& FControl;
};

// A horizontal scroll bar whose Left and Right keys move it left and right, and which shows
// that it has the keyboard focus.
class TScrollBarWidget : public TExactlyPlaced<QScrollBar, QStyleOptionSlider> {
public:
    explicit TScrollBarWidget(QWidget& parent);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    QStyle::SubControl ControlAt(const QPointF& paint) const;

    // The part the mouse was pressed on (arrow, page, thumb), shown pressed while held there.
    QStyle::SubControl FPressed = QStyle::SC_None;
};

} // namespace vcl::qt
