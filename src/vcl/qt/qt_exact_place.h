// A control drawn on the layout's device pixels, where Qt's whole logical pixels cannot place it:
// the widget covers them, the control's look is mapped onto them, and only they take the mouse.
#pragma once

#include <QMouseEvent>
#include <QPainter>
#include <QRect>
#include <QTransform>
#include <QWidget>

namespace vcl::qt {

// At a fractional device pixel ratio (1.25 for 120 ppi on a 96-dpi desktop) a widget can only
// stand on every fifth device pixel, and Qt draws one placed between two device pixels on the
// next one, while it hands the mouse on the nearer one: the drawn and the clickable control
// differ by a pixel row or column. Here the widget's logical rectangle covers the layout's
// device rectangle, the control is drawn in PaintSize() logical pixels mapped exactly onto that
// device rectangle, and mouse positions are mapped the same way.
class TExactPlace {
public:
    TExactPlace() = default;
    // device: the control's rectangle in device pixels of the form's client area.
    TExactPlace(const QRect& device, qreal dpr);

    const QRect& Device() const { return FDevice; }
    // The widget's geometry in logical pixels of the client area.
    const QRect& Geometry() const { return FGeometry; }
    // The size, in logical pixels, that the control is laid out and drawn at.
    const QSize& PaintSize() const { return FPaintSize; }
    // From the control's drawing (0, 0 to PaintSize()) to the widget's logical coordinates.
    const QTransform& PaintToWidget() const { return FPaintToWidget; }
    QPointF WidgetToPaint(const QPointF& widget) const;
    // From whole device pixels, (0, 0) the device rectangle's top-left, to widget coordinates:
    // for what must be drawn on whole device pixels.
    const QTransform& DeviceToWidget() const { return FDeviceToWidget; }
    // A rectangle of the control's drawing in whole device pixels (relative to the device
    // rectangle's top-left), its size that of the rectangle scaled to the device.
    QRect PaintToDevice(const QRect& paint) const;
    // The device pixel under a widget position, relative to the device rectangle's top-left.
    QPoint DevicePixel(const QPointF& widget) const;
    // The same for a position in paint coordinates.
    QPoint DevicePixelOfPaint(const QPointF& paint) const;
    bool Contains(const QPointF& widget) const;

private:
    QRect FDevice, FGeometry;
    QSize FPaintSize;
    qreal FRatio = 1;
    QTransform FPaintToWidget, FWidgetToPaint, FDeviceToWidget;
};

// A Qt widget class drawn and clicked on exactly its control's device pixels. Option is the
// style option its initStyleOption fills.
template <class Base, class Option>
class TExactlyPlaced : public Base {
public:
    using Base::Base;

    void SetPlace(const TExactPlace& place)
    {
        FPlace = place;
        Base::setGeometry(place.Geometry());
    }
    const TExactPlace& Place() const { return FPlace; }

protected:
    // The style lays the control out in its paint size, whatever the widget's.
    void initStyleOption(Option* option) const override
    {
        Base::initStyleOption(option);
        option->rect = QRect(QPoint(0, 0), FPlace.PaintSize());
    }

    // A painter on the widget set to draw in the control's paint coordinates, clipped to its
    // device pixels; each widget's paintEvent starts with it.
    void PrepareToPaint(QPainter& painter) const
    {
        painter.setWorldTransform(FPlace.PaintToWidget());
        painter.setClipRect(QRect(QPoint(0, 0), FPlace.PaintSize()));
    }

    // Mouse positions reach the widget's handlers in paint coordinates; a press on a pixel of
    // the widget that is not one of the control's goes on to the form, as it would beside it.
    bool event(QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove: {
            // (Hover is shown from the pointer's place at paint time: Qt's own update regions
            // for it are reckoned in paint coordinates.)
            auto* me = static_cast<QMouseEvent*>(e);
            const QPointF position = PrecisePosition(*me);
            const bool press = e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick;
            if (press && !FPlace.Contains(position)) {
                e->ignore();
                return false;
            }
            QMouseEvent mapped(me->type(), FPlace.WidgetToPaint(position), me->scenePosition(), me->globalPosition(),
                me->button(), me->buttons(), me->modifiers(), me->pointingDevice());
            const bool result = Base::event(&mapped);
            e->setAccepted(mapped.isAccepted());
            return result;
        }
        case QEvent::HoverEnter:
        case QEvent::HoverLeave:
        case QEvent::HoverMove:
            Base::update();
            return Base::event(e);
        default:
            return Base::event(e);
        }
    }

    TExactPlace FPlace;

private:
    // Qt hands a child widget the pointer's position rounded to whole logical pixels, which at
    // a fractional ratio cannot tell neighbouring device pixels apart; the position in the
    // window keeps the fraction. (An event made up without it, as tests make them, keeps its own.)
    QPointF PrecisePosition(const QMouseEvent& e) const
    {
        const QPointF precise = e.scenePosition() - QPointF(Base::mapTo(Base::window(), QPoint(0, 0)));
        return (precise - e.position()).manhattanLength() < 1 ? precise : e.position();
    }
};

} // namespace vcl::qt
