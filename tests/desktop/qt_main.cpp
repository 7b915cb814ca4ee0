// Entry of the Qt backend tests: one QApplication on the offscreen platform, so no display is needed.
#include "vcl/qt/qt_fonts.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    // The layout's face as the program loads it; a test that needs the fallback removes it.
    vcl::qt::AddLayoutFonts();
    return RUN_ALL_TESTS();
}
