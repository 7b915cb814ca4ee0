// Qt widgets with the behaviour of the framework's controls where Qt's own differs: buttons,
// check boxes and scroll bars.
#include "vcl/qt/qt_widgets.h"

#include "vcl/qt/qt_convert.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionFocusRect>
#include <QStyleOptionSlider>

namespace vcl::qt {

TButtonWidget::TButtonWidget(TButton& control, QWidget& parent) : QPushButton(&parent), FControl(control)
{
    connect(this, &QPushButton::clicked, this, [this] { FControl.Click(); });
}

void TButtonWidget::mouseReleaseEvent(QMouseEvent* e)
{
    // Qt sends the release to the widget that took the press, wherever the pointer is now; the
    // position may lie outside the button, and goes to the control as it is. The click, which
    // only a left release over the button raises, comes first; keyboard activation raises only
    // the click.
    QPointer<TButtonWidget> alive(this);
    const QPointF pos = e->position();
    const Qt::MouseButton button = e->button();
    const TShiftState shift = ToShiftState(e->modifiers(), e->buttons());
    QPushButton::mouseReleaseEvent(e);
    if (!alive)
        return;
    TMouseButton b;
    if (button == Qt::LeftButton)
        b = TMouseButton::mbLeft;
    else if (button == Qt::RightButton)
        b = TMouseButton::mbRight;
    else if (button == Qt::MiddleButton)
        b = TMouseButton::mbMiddle;
    else
        return;
    const QPoint p = ToDevice(pos);
    FControl.MouseUp(b, shift, p.x(), p.y());
}

TCheckBoxWidget::TCheckBoxWidget(TCheckBox& control, QWidget& parent) : QCheckBox(&parent), FControl(control)
{
}

void TCheckBoxWidget::nextCheckState()
{
    // Greyed goes to checked, as the user cannot choose greyed.
    FControl.SetState(
        FControl.State() == TCheckBoxState::cbChecked ? TCheckBoxState::cbUnchecked : TCheckBoxState::cbChecked);
}

TScrollBarWidget::TScrollBarWidget(QWidget& parent) : QScrollBar(Qt::Horizontal, &parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

void TScrollBarWidget::keyPressEvent(QKeyEvent* e)
{
    // QScrollBar inverts its controls so that Up and PageUp move a bar toward its minimum, as
    // they should; on a horizontal bar that also turns Left and Right round. Right moves a
    // horizontal bar toward its maximum by the arrow step (toward the minimum when laid out
    // right to left).
    const bool right = e->key() == Qt::Key_Right;
    if (orientation() != Qt::Horizontal || (!right && e->key() != Qt::Key_Left)) {
        QScrollBar::keyPressEvent(e);
        return;
    }
    const bool forward = right != isRightToLeft();
    triggerAction(forward ? SliderSingleStepAdd : SliderSingleStepSub);
    e->accept();
}

void TScrollBarWidget::paintEvent(QPaintEvent* e)
{
    QScrollBar::paintEvent(e);
    if (!hasFocus())
        return;
    // The style draws no focus on a scroll bar; the bar shows it as buttons and check boxes do,
    // with the style's focus frame, round the thumb that the keys move.
    QStyleOptionSlider slider;
    initStyleOption(&slider);
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = style()
                     ->subControlRect(QStyle::CC_ScrollBar, &slider, QStyle::SC_ScrollBarSlider, this)
                     .adjusted(2, 2, -2, -2);
    focus.backgroundColor = palette().color(QPalette::Button);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
}

} // namespace vcl::qt
