// The layout's face: Debian's free Tahoma from fonts-wine, loaded as an application font when present.
#pragma once

#include <QString>
#include <QStringList>

namespace vcl::qt {

// Where Debian's fonts-wine puts its Tahoma, outside the folders fontconfig searches.
inline const QString WineFontFolder = QStringLiteral("/usr/share/wine/fonts");

// Adds tahoma.ttf and tahomabd.ttf from folder to Qt's application fonts, each that is there
// and readable; returns the font ids (for QFontDatabase::removeApplicationFont). With none of
// them the layout's "Tahoma" falls back to the nearest sans-serif face. A QGuiApplication must exist.
QList<int> AddLayoutFonts(const QString& folder = WineFontFolder);

} // namespace vcl::qt
