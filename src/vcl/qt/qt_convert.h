// Conversions between the framework's values and Qt's: device and logical pixels, colours,
// fonts, the shift state.
#pragma once

#include "vcl/controls.h"
#include "vcl/forms.h"

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QString>

#include <cstdint>
#include <string>

namespace vcl::qt {

// Device pixels per logical pixel of the screen the window opens on. Layout geometry and
// fonts are in device pixels; Qt places widgets in logical ones.
qreal DevicePixelRatio();

// Pixels per inch for scaling the stored layout: the simulation's pixels are device pixels.
std::int32_t ScreenPixelsPerInch();

QString ToQString(const std::string& s);
QColor ToQColor(TColor c);

// Device-pixel rectangle to logical pixels, rounding the edges rather than the size so that
// neighbouring controls stay flush.
QRect ToLogical(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height);

// A logical position (fractions included) to the device pixel under it.
QPoint ToDevice(const QPointF& logical);

// The layout's font with its character height in device pixels.
QFont ToQFont(const TFont& f);

TShiftState ToShiftState(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons);

} // namespace vcl::qt
