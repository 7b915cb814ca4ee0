// Entry of the Qt backend tests: one QApplication on the offscreen platform, so no display is needed.
#include "vcl/qt/qt_fonts.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The screen to test on, from the command line (ctest gives each run its own):
    // --font-dpi=N as QT_FONT_DPI (120 makes a device pixel ratio of 1.25), --no-glib for Qt's
    // plain Unix event dispatcher.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--font-dpi=", 0) == 0)
            setenv("QT_FONT_DPI", arg.substr(11).c_str(), 1);
        else if (arg == "--no-glib")
            setenv("QT_NO_GLIB", "1", 1);
    }
    QApplication app(argc, argv);
    // The layout's face as the program loads it; a test that needs the fallback removes it.
    vcl::qt::AddLayoutFonts();
    return RUN_ALL_TESTS();
}
