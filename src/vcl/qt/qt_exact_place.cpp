// A control drawn on the layout's device pixels, where Qt's whole logical pixels cannot place it:
// the widget covers them, the control's look is mapped onto them, and only they take the mouse.
#include "vcl/qt/qt_exact_place.h"

#include <algorithm>
#include <cmath>

namespace vcl::qt {

namespace {

constexpr qreal PixelCentreShift = 0.4; // device pixels

// The first logical pixel whose device pixels include device pixel d, as Qt clips and hits.
int LogicalStart(int d, qreal dpr)
{
    return static_cast<int>(std::floor(d / dpr));
}

// One past the last logical pixel needed to paint device pixels up to end (exclusive) and to
// receive the mouse on the last of them: Qt gives a device pixel to the logical pixel nearest it.
int LogicalEnd(int end, qreal dpr)
{
    const int painted = static_cast<int>(std::ceil(end / dpr - 1e-9));
    const int hit = static_cast<int>(std::floor((end - 1) / dpr + 0.5)) + 1;
    return std::max(painted, hit);
}

} // namespace

TExactPlace::TExactPlace(const QRect& device, qreal dpr) : FDevice(device), FRatio(dpr)
{
    const int left = LogicalStart(device.left(), dpr);
    const int top = LogicalStart(device.top(), dpr);
    FGeometry = QRect(left, top, LogicalEnd(device.left() + device.width(), dpr) - left,
        LogicalEnd(device.top() + device.height(), dpr) - top);
    FPaintSize = QSize(std::max(1, static_cast<int>(std::lround(device.width() / dpr))),
        std::max(1, static_cast<int>(std::lround(device.height() / dpr))));
    // Paint coordinate 0 on the device rectangle's first pixel, PaintSize just past its last.
    // Under a scaling transform Qt fills the pixels whose centres lie inside a shape and draws
    // a one-pixel line on the pixel whose centre is nearest; the style's frame lines lie on
    // whole paint coordinates, which would fall between two pixel centres. A shift of 0.4
    // device pixels puts them, and the fills, on the pixels they have at a ratio of 1.
    const qreal sx = device.width() / dpr / FPaintSize.width();
    const qreal sy = device.height() / dpr / FPaintSize.height();
    const qreal shift = dpr == std::floor(dpr) ? 0.0 : PixelCentreShift / dpr;
    FPaintToWidget = QTransform(sx, 0, 0, sy, device.left() / dpr - left + shift, device.top() / dpr - top + shift);
    FWidgetToPaint = FPaintToWidget.inverted();
    // Whole device pixels need no shift: a style drawing on them at a ratio of 1 places its
    // lines itself (on pixel centres where it antialiases).
    FDeviceToWidget = QTransform(1 / dpr, 0, 0, 1 / dpr, device.left() / dpr - left, device.top() / dpr - top);
}

QPointF TExactPlace::WidgetToPaint(const QPointF& widget) const
{
    return FWidgetToPaint.map(widget);
}

QRect TExactPlace::PaintToDevice(const QRect& paint) const
{
    const qreal sx = FDevice.width() / static_cast<qreal>(FPaintSize.width());
    const qreal sy = FDevice.height() / static_cast<qreal>(FPaintSize.height());
    return QRect(static_cast<int>(std::lround(paint.left() * sx)), static_cast<int>(std::lround(paint.top() * sy)),
        static_cast<int>(std::lround(paint.width() * FRatio)), static_cast<int>(std::lround(paint.height() * FRatio)));
}

QPoint TExactPlace::DevicePixel(const QPointF& widget) const
{
    // Mouse positions come from whole device pixels divided by the ratio.
    return QPoint(static_cast<int>(std::floor((widget.x() + FGeometry.left()) * FRatio + 0.5)) - FDevice.left(),
        static_cast<int>(std::floor((widget.y() + FGeometry.top()) * FRatio + 0.5)) - FDevice.top());
}

QPoint TExactPlace::DevicePixelOfPaint(const QPointF& paint) const
{
    return DevicePixel(FPaintToWidget.map(paint));
}

bool TExactPlace::Contains(const QPointF& widget) const
{
    const QPoint p = DevicePixel(widget);
    return p.x() >= 0 && p.y() >= 0 && p.x() < FDevice.width() && p.y() < FDevice.height();
}

} // namespace vcl::qt
