// Qt widgets with the behaviour of the framework's controls where Qt's own differs: buttons,
// check boxes and scroll bars.
#include "vcl/qt/qt_widgets.h"

#include "vcl/qt/qt_convert.h"

#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionFocusRect>
#include <QStyleOptionSlider>

#include <algorithm>

namespace vcl::qt {

TButtonWidget::TButtonWidget(TButton& control, QWidget& parent) : TExactlyPlaced(&parent), FControl(control)
{
    connect(this, &QPushButton::clicked, this, [this] { FControl.Click(); });
}

void TButtonWidget::mouseReleaseEvent(QMouseEvent* e)
{
    // Qt sends the release to the widget that took the press, wherever the pointer is now; the
    // position may lie outside the button, and goes to the control as it is, in device pixels. The click, which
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
    const QPoint p = FPlace.DevicePixelOfPaint(pos);
    FControl.MouseUp(b, shift, p.x(), p.y());
}

void TButtonWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PrepareToPaint(painter);
    QStyleOptionButton option;
    initStyleOption(&option);
    style()->drawControl(QStyle::CE_PushButton, &option, &painter, this);
}

TCheckBoxWidget::TCheckBoxWidget(TCheckBox& control, QWidget& parent) : TExactlyPlaced(&parent), FControl(control)
{
}

void TCheckBoxWidget::paintEvent(QPaintEvent*)
{
    // What the style's check box does (box, caption, focus frame), but the box is drawn on
    // whole device pixels with lines one device pixel wide: scaled by a fractional ratio, its
    // edges would fall between pixels and blur, or be lost.
    QPainter painter(this);
    PrepareToPaint(painter);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QStyle* s = style();
    QStyleOptionButton part = option;
    part.rect = s->subElementRect(QStyle::SE_CheckBoxContents, &option, this);
    s->drawControl(QStyle::CE_CheckBoxLabel, &part, &painter, this);
    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(option);
        focus.rect = s->subElementRect(QStyle::SE_CheckBoxFocusRect, &option, this);
        s->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
    // Square, and within the control: a rounded-up size could reach past its bottom edge,
    // which would cut off the box's bottom line.
    const QRect box = Place().PaintToDevice(s->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this));
    const int side = std::min({box.width(), box.height(), Place().Device().height()});
    part.rect = QRect(box.left(), std::clamp(box.top(), 0, Place().Device().height() - side), side, side);
    painter.setWorldTransform(Place().DeviceToWidget());
    s->drawPrimitive(QStyle::PE_IndicatorCheckBox, &part, &painter, this);
}

void TCheckBoxWidget::nextCheckState()
{
    // Greyed goes to checked, as the user cannot choose greyed.
    FControl.SetState(
        FControl.State() == TCheckBoxState::cbChecked ? TCheckBoxState::cbUnchecked : TCheckBoxState::cbChecked);
}

TScrollBarWidget::TScrollBarWidget(QWidget& parent) : TExactlyPlaced(Qt::Horizontal, &parent)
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

QStyle::SubControl TScrollBarWidget::ControlAt(const QPointF& paint) const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->hitTestComplexControl(QStyle::CC_ScrollBar, &option, paint.toPoint(), this);
}

void TScrollBarWidget::mousePressEvent(QMouseEvent* e)
{
    FPressed = ControlAt(e->position());
    QScrollBar::mousePressEvent(e);
}

void TScrollBarWidget::mouseReleaseEvent(QMouseEvent* e)
{
    QScrollBar::mouseReleaseEvent(e);
    if (!e->buttons())
        FPressed = QStyle::SC_None;
    update();
}

void TScrollBarWidget::paintEvent(QPaintEvent*)
{
    // As QScrollBar paints itself, with the pressed and the hovered part taken from the pointer.
    QPainter painter(this);
    PrepareToPaint(painter);
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.subControls = QStyle::SC_All;
    const QPointF pointer = Place().WidgetToPaint(mapFromGlobal(QCursor::pos()));
    if (FPressed != QStyle::SC_None) {
        option.activeSubControls = FPressed;
        if (isSliderDown() || ControlAt(pointer) == FPressed)
            option.state |= QStyle::State_Sunken;
    } else if (underMouse()) {
        option.activeSubControls = ControlAt(pointer);
    }
    style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
    if (!hasFocus())
        return;
    // The style draws no focus on a scroll bar; the bar shows it as buttons and check boxes do,
    // with the style's focus frame, round the thumb that the keys move.
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = style()
                     ->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this)
                     .adjusted(2, 2, -2, -2);
    focus.backgroundColor = palette().color(QPalette::Button);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
}

} // namespace vcl::qt
