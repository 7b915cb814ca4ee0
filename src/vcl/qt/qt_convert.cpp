// Conversions between the framework's values and Qt's: device and logical pixels, colours,
// fonts, the shift state.
#include "vcl/qt/qt_convert.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace vcl::qt {

qreal DevicePixelRatio()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

std::int32_t ScreenPixelsPerInch()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return DesignPixelsPerInch;
    return static_cast<std::int32_t>(std::lround(screen->logicalDotsPerInch() * screen->devicePixelRatio()));
}

QString ToQString(const std::string& s)
{
    return QString::fromStdString(s);
}

QColor ToQColor(TColor c)
{
    return QColor(static_cast<int>(c & 0xffu), static_cast<int>((c >> 8) & 0xffu), static_cast<int>((c >> 16) & 0xffu));
}

// Device-pixel rectangle to logical pixels, rounding the edges rather than the size so that
// neighbouring controls stay flush.
QRect ToLogical(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height)
{
    const qreal dpr = DevicePixelRatio();
    const int l = qRound(left / dpr);
    const int t = qRound(top / dpr);
    return QRect(l, t, qRound((left + width) / dpr) - l, qRound((top + height) / dpr) - t);
}

// The layout gives the character height in device pixels; a point size keeps the fraction
// that a logical pixel size would lose at fractional device pixel ratios.
QFont ToQFont(const TFont& f)
{
    QFont font(ToQString(f.Name));
    // Where the named face is missing (Tahoma on most Linux machines), fontconfig picks the
    // closest sans-serif.
    font.setStyleHint(QFont::SansSerif);
    if (f.Height > 0) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const qreal logicalDpi = screen ? screen->logicalDotsPerInchY() : 96.0;
        font.setPointSizeF(f.Height / DevicePixelRatio() * 72.0 / logicalDpi);
    }
    return font;
}

TShiftState ToShiftState(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons)
{
    TShiftState s = 0;
    if (modifiers & Qt::ShiftModifier)
        s |= ssShift;
    if (modifiers & Qt::AltModifier)
        s |= ssAlt;
    if (modifiers & Qt::ControlModifier)
        s |= ssCtrl;
    if (buttons & Qt::LeftButton)
        s |= ssLeft;
    if (buttons & Qt::RightButton)
        s |= ssRight;
    if (buttons & Qt::MiddleButton)
        s |= ssMiddle;
    return s;
}

// Mouse positions go to the controls in device pixels, the simulation's pixels.
QPoint ToDevice(const QPointF& logical)
{
    const qreal dpr = DevicePixelRatio();
    return QPoint(static_cast<int>(std::floor(logical.x() * dpr + 0.5)),
        static_cast<int>(std::floor(logical.y() * dpr + 0.5)));
}

} // namespace vcl::qt
