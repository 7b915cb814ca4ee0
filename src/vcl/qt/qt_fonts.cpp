// The layout's face: Debian's free Tahoma from fonts-wine, loaded as an application font when present.
#include "vcl/qt/qt_fonts.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>

namespace vcl::qt {

QList<int> AddLayoutFonts(const QString& folder)
{
    QList<int> ids;
    const QDir dir(folder);
    for (const char* file : {"tahoma.ttf", "tahomabd.ttf"}) {
        const QString path = dir.filePath(QLatin1String(file));
        if (!QFileInfo(path).isReadable())
            continue;
        const int id = QFontDatabase::addApplicationFont(path);
        if (id >= 0)
            ids.append(id);
    }
    return ids;
}

} // namespace vcl::qt
