// The widgets of the Qt backend against the controls they mirror: geometry in device pixels,
// user input reported to the controls, control changes shown, the drawing area painted 1:1.
#include "qt_fixture.h"
#include "vcl/qt/qt_fonts.h"

#include <QBackingStore>
#include <QCheckBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QtTest/QTest>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Rounds position and size each on its own, so the far edge can be a pixel out: at a ratio of
// 1.25, x 3 and width 3 both become 4, which ends at 8 where the exact edge is 7.5. The checks on
// edges below allow for this or use the unrounded geometry.
QRect DeviceRect(const QWidget* w)
{
    const qreal dpr = vcl::qt::DevicePixelRatio();
    const QRect g = w->geometry();
    return QRect(qRound(g.x() * dpr), qRound(g.y() * dpr), qRound(g.width() * dpr), qRound(g.height() * dpr));
}

} // namespace

TEST_F(QtFormTest, TheLayoutIsScaledToTheScreensPixelsPerInch)
{
    const char* fontDpi = std::getenv("QT_FONT_DPI");
    // These exact values hold only in a run with the font resolution set to 120; the rest of the
    // test takes whatever the screen gives.
    if (fontDpi && std::string(fontDpi) == "120") {
        EXPECT_EQ(vcl::qt::ScreenPixelsPerInch(), 120);
        EXPECT_EQ(vcl::qt::DevicePixelRatio(), 1.25);
    }
    const std::int32_t ppi = vcl::qt::ScreenPixelsPerInch();
    EXPECT_EQ(Form->ImagePaint->Width, vcl::ScaleToPpi(800, ppi));
    EXPECT_EQ(Form->ImagePaint->Height, vcl::ScaleToPpi(600, ppi));
    // The drawing area is placed exactly, in device pixels.
    EXPECT_EQ(DeviceRect(WidgetOf("ImagePaint")),
        QRect(Form->ImagePaint->Left, Form->ImagePaint->Top, Form->ImagePaint->Width, Form->ImagePaint->Height));
    // Labels within a device pixel of their place. Buttons, check boxes and scroll bars are
    // drawn on their exact device pixels: their widgets cover those, at most a logical pixel more.
    const qreal dpr = vcl::qt::DevicePixelRatio();
    // One logical pixel in whole device pixels, rounded up: 2 at a ratio of 1.25, so a widget may
    // be up to 4 device pixels larger than its control, 2 for each side.
    const int slack = static_cast<int>(std::ceil(dpr));
    for (const auto& c : Form->Components()) {
        // The form also owns components that are not controls; they have no place in the layout
        // and are skipped.
        auto* control = dynamic_cast<vcl::TControl*>(c.get());
        if (!control)
            continue;
        QWidget* w = WidgetOf(control->Name.c_str());
        const QRect r = DeviceRect(w);
        const QRect exact(control->Left, control->Top, control->Width, control->Height);
        if (qobject_cast<QLabel*>(w)) {
            EXPECT_LE(std::abs(r.left() - exact.left()), 1) << control->Name;
            EXPECT_LE(std::abs(r.top() - exact.top()), 1) << control->Name;
            EXPECT_LE(std::abs(r.right() - exact.right()), 1) << control->Name;
            EXPECT_LE(std::abs(r.bottom() - exact.bottom()), 1) << control->Name;
        } else if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QScrollBar*>(w)) {
            // Taken from the unrounded logical geometry, because rounding could hide a widget that
            // falls short. A control from 101 to 151 at a ratio of 1.25 needs logical 80 to 121,
            // which is 100 to 151.25 in device pixels and covers it.
            const QRect g = w->geometry();
            EXPECT_LE(g.left() * dpr, exact.left()) << control->Name;
            EXPECT_LE(g.top() * dpr, exact.top()) << control->Name;
            // Left plus width, not QRect::right(), which is one less than the true edge.
            EXPECT_GE((g.left() + g.width()) * dpr, exact.left() + exact.width()) << control->Name;
            EXPECT_GE((g.top() + g.height()) * dpr, exact.top() + exact.height()) << control->Name;
            EXPECT_LE(r.width() - exact.width(), 2 * slack) << control->Name;
            EXPECT_LE(r.height() - exact.height(), 2 * slack) << control->Name;
        }
    }
    const QSize client = FormPeer->Widget()->size() * vcl::qt::DevicePixelRatio();
    EXPECT_LE(std::abs(client.width() - Form->ClientWidth), 1);
    EXPECT_LE(std::abs(client.height() - Form->ClientHeight), 1);
    EXPECT_EQ(FormPeer->Widget()->windowTitle(), "RuziVeduz");
    EXPECT_EQ(FormPeer->Widget()->palette().color(QPalette::Window), QColor(Qt::black));
}

TEST_F(QtFormTest, CaptionsAreWhiteAndFitTheirControlsInTheFaceInUse)
{
    for (const char* name : {"Label1", "Label2", "Label3", "Label_Radius", "Label4", "LabelInterakt"}) {
        auto* label = WidgetOf<QLabel>(name);
        EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::white)) << name;
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width()) << name;
    }
    EXPECT_EQ(WidgetOf<QLabel>("Label_Radius")->text(), "50");
    EXPECT_EQ(WidgetOf<QLabel>("LabelInterakt")->text(), "40");
    EXPECT_EQ(WidgetOf<QLabel>("Label2")->text(), "0000");
    for (const char* name : {"CheckB_Zellen", "CheckB_Verbind", "CheckBox_Verbind"}) {
        auto* box = WidgetOf<QCheckBox>(name);
        EXPECT_EQ(box->palette().color(QPalette::WindowText), QColor(Qt::white)) << name;
        // The text must leave 13 logical pixels of the box's width free.
        EXPECT_LE(box->fontMetrics().horizontalAdvance(box->text()), box->width() - 13) << name;
    }
    // The character height stays that of the layout, whatever face stands in for Tahoma.
    const QFontInfo info(WidgetOf("Label1")->font());
    // QFontInfo describes the face really in use, not the one asked for. Points become logical
    // pixels by dpi / 72, then device pixels by the ratio: 9 points at 96 dpi are 12 logical and,
    // at 1.25, 15 device pixels.
    EXPECT_NEAR(info.pointSizeF() * WidgetOf("Label1")->logicalDpiY() / 72.0 * vcl::qt::DevicePixelRatio(),
        Form->Label1->Font.Height, 0.5);
}

TEST_F(QtFormTest, TabOrderFollowsTheLayoutStartingAtTheFirstStop)
{
    // The first stop is repeated at the end, so the test also proves that the chain wraps round.
    const char* order[] = {"ScrollBar1", "Button_Delete", "Button2", "CheckB_Zellen", "CheckB_Verbind", "Button_Create",
        "ScrollBarInterakt", "CheckBox_Verbind", "ScrollBar1"};
    QWidget* w = WidgetOf(order[0]);
    EXPECT_EQ(FormPeer->Widget()->focusWidget(), w);
    for (std::size_t i = 1; i < std::size(order); ++i) {
        // Steps at least once, then passes over the widgets in the chain that take no focus, such
        // as labels.
        do
            w = w->nextInFocusChain();
        while (w->focusPolicy() == Qt::NoFocus);
        EXPECT_EQ(w->objectName(), order[i]);
    }
}

TEST_F(QtFormTest, ScrollBarsReportUserChangesOnceAndShowProgramChangesWithoutLoopingBack)
{
    auto* bar = WidgetOf<QScrollBar>("ScrollBar1");
    EXPECT_EQ(bar->minimum(), 5);
    EXPECT_EQ(bar->maximum(), 200);
    EXPECT_EQ(bar->singleStep(), 1);
    EXPECT_EQ(bar->pageStep(), 1);
    EXPECT_EQ(bar->value(), 50);
    int changes = 0;
    // The program's handler is kept and called from the counting one, so the radius and its label
    // still follow the bar.
    const vcl::TNotifyEvent handler = Form->ScrollBar1->OnChange;
    Form->ScrollBar1->OnChange = [&](vcl::TObject* s) {
        ++changes;
        handler(s);
    };

    // Moves the slider through Qt's own action path, as a key or arrow does, instead of setting
    // the control's position.
    bar->triggerAction(QAbstractSlider::SliderToMinimum); // the user, as far as Qt can tell
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(MouseRadius, 5);
    EXPECT_EQ(WidgetOf<QLabel>("Label_Radius")->text(), "5");
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(Form->ScrollBar1->Position(), 6);

    // A change from the program runs the handler once. If the bar, on being updated, reported its
    // new value back as a user's change, the count would be 4.
    Form->ScrollBar1->SetPosition(200);
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(bar->value(), 200);
    EXPECT_EQ(WidgetOf<QLabel>("Label_Radius")->text(), "200");
    bar->triggerAction(QAbstractSlider::SliderToMaximum); // already there: no event
    EXPECT_EQ(changes, 3);
}

TEST_F(QtFormTest, CheckBoxesToggleTheControlAndShowItsState)
{
    auto* box = WidgetOf<QCheckBox>("CheckB_Zellen");
    EXPECT_EQ(box->checkState(), Qt::Unchecked);
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_TRUE(Form->CheckB_Zellen->Checked());
    EXPECT_EQ(box->checkState(), Qt::Checked);
    // The keyboard must reach the control by the same path as the mouse and undo the click before
    // it.
    QTest::keyClick(box, Qt::Key_Space);
    EXPECT_FALSE(Form->CheckB_Zellen->Checked());

    // Set from the program, as this is the only way into the greyed state; the clicks after it
    // lead to checked and then unchecked.
    Form->CheckB_Zellen->SetState(vcl::TCheckBoxState::cbGrayed);
    EXPECT_EQ(box->checkState(), Qt::PartiallyChecked);
    QTest::mouseClick(box, Qt::LeftButton); // greyed goes to checked, as the user cannot choose greyed
    EXPECT_EQ(Form->CheckB_Zellen->State(), vcl::TCheckBoxState::cbChecked);
    EXPECT_EQ(box->checkState(), Qt::Checked);
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_EQ(Form->CheckB_Zellen->State(), vcl::TCheckBoxState::cbUnchecked);
}

TEST_F(QtFormTest, ButtonsClickOnLeftReleaseOrKeyboardAndReportEveryMouseUp)
{
    auto* create = WidgetOf<QPushButton>("Button_Create");
    auto* attract = WidgetOf<QPushButton>("Button2");
    QTest::mouseClick(create, Qt::LeftButton);
    EXPECT_EQ(Form->Agents->Count(), 100);
    QTest::keyClick(create, Qt::Key_Space);
    EXPECT_EQ(Form->Agents->Count(), 200);
    EXPECT_EQ(WidgetOf<QLabel>("Label2")->text(), "200");

    QTest::mouseClick(attract, Qt::LeftButton);
    // The sign flips on each mouse-up, whichever button: left gives -1, right 1, middle -1. A
    // click from the keyboard has no mouse-up and leaves it at -1.
    EXPECT_EQ(AttractSign, -1);
    QTest::mouseClick(attract, Qt::RightButton);
    EXPECT_EQ(AttractSign, 1);
    QTest::mouseClick(attract, Qt::MiddleButton);
    EXPECT_EQ(AttractSign, -1);
    QTest::keyClick(attract, Qt::Key_Space); // a click without a mouse-up
    EXPECT_EQ(AttractSign, -1);

    // "Delete 100 Pts" below a hundred agents: the error goes to the display, the count stays.
    QTest::mouseClick(WidgetOf<QPushButton>("Button_Delete"), Qt::LeftButton);
    QTest::mouseClick(WidgetOf<QPushButton>("Button_Delete"), Qt::LeftButton);
    // The first two clicks take the count from 200 to 100 to 0; this third one asks for -100 and
    // raises the single error expected below.
    QTest::mouseClick(WidgetOf<QPushButton>("Button_Delete"), Qt::LeftButton);
    EXPECT_EQ(Form->Agents->Count(), 0);
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_EQ(Errors[0], "List count out of bounds (-100)");
}

TEST_F(QtFormTest, TheDrawingAreaShowsItsBitmapPixelForPixelAndReportsMovesInDevicePixels)
{
    Form->Button_Create->Click();
    bool done = true;
    // Runs one tick by calling the idle handler directly, without the loop, so the bitmap cannot
    // change again before it is compared.
    Form->ApplicationEvents1Idle(nullptr, done);

    QWidget* image = WidgetOf("ImagePaint");
    // Converted to 32 bits a pixel so that a scan line can be read as a row of TPixel.
    const QImage shown = image->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const vcl::TBitmap& bmp = *Form->ImagePaint->Picture();
    // A difference in size ends the test here, before the loops could read past the end of a row.
    ASSERT_EQ(shown.width(), bmp.Width());
    ASSERT_EQ(shown.height(), bmp.Height());
    int different = 0;
    for (int y = 0; y < bmp.Height(); ++y) {
        const auto* row = reinterpret_cast<const vcl::TPixel*>(shown.constScanLine(y));
        for (int x = 0; x < bmp.Width(); ++x)
            different += row[x] != bmp.ScanLine(y)[x];
    }
    EXPECT_EQ(different, 0);

    EXPECT_TRUE(image->hasMouseTracking());
    const qreal dpr = vcl::qt::DevicePixelRatio();
    // At a ratio of 1.25 the second point is (22, 4) in device pixels and the third (-5, 875):
    // positions outside the drawing area must arrive as they are, not clamped to its edges.
    for (const QPointF logical : {QPointF(0, 0), QPointF(17.6, 3.2), QPointF(-4, 700)}) {
        QMouseEvent move(QEvent::MouseMove, logical, image->mapToGlobal(logical), Qt::NoButton, Qt::NoButton,
            Qt::NoModifier);
        // Sent, not posted, so the handler has run by the time the next line reads the position,
        // and the event can live on the stack.
        QApplication::sendEvent(image, &move);
        EXPECT_EQ(MouseX, std::lround(logical.x() * dpr));
        EXPECT_EQ(MouseY, std::lround(logical.y() * dpr));
    }
}

TEST_F(QtFormTest, WhatAHandlerDrawsIsOnTheScreenWithTheTicksHeld)
{
    // The loop never raises the idle event here: no tick runs after "Create Pts", so only the
    // handler's own discs can reach the screen.
    QWidget* window = FormPeer->Widget();
    window->show();
    // The window has to be really exposed, since the backing store compared below is filled only
    // by painting a visible window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QWidget* image = WidgetOf("ImagePaint");
    const qreal dpr = vcl::qt::DevicePixelRatio();
    const vcl::TBitmap& bmp = *Form->ImagePaint->Picture();
    // Bitmap pixels unlike what the window's backing store (what the screen shows) holds there, as
    // far as the drawing area shows on the small offscreen screen (the window scrolls its form).
    const auto unshown = [&] {
        // Lets the pending repaint reach the backing store before it is read.
        QCoreApplication::processEvents();
        const auto* store = dynamic_cast<const QImage*>(window->backingStore()->paintDevice());
        // A store that is not a QImage cannot be compared; -1 then fails the checks for 0 instead
        // of passing as no difference.
        if (!store)
            return -1;
        const QImage screen = store->convertToFormat(QImage::Format_RGB32);
        const QPoint at = image->mapTo(window, QPoint(0, 0));
        // Only the part that is on the screen has pixels in the store, so the comparison is cut to
        // it.
        const QRect visible = image->visibleRegion().boundingRect();
        const int left = qRound(at.x() * dpr), top = qRound(at.y() * dpr);
        // QRect::right() is the last column, not the edge, so the final logical pixel is left out
        // along with any device pixel only partly visible: columns 0 to 639 at a ratio of 1.25
        // give a width of 798.
        const int width = std::min(bmp.Width(), static_cast<int>(visible.right() * dpr));
        const int height = std::min(bmp.Height(), static_cast<int>(visible.bottom() * dpr));
        int different = 0;
        for (int y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const vcl::TPixel*>(screen.constScanLine(top + y)) + left;
            for (int x = 0; x < width; ++x)
                different += row[x] != bmp.ScanLine(y)[x];
        }
        return different;
    };
    // Bitmap and screen must agree before the click, or the check at the end would say nothing
    // about the handler's drawing.
    ASSERT_EQ(unshown(), 0);
    const std::vector<vcl::TPixel> empty = bmp.PixelData();
    QTest::mouseClick(WidgetOf<QPushButton>("Button_Create"), Qt::LeftButton);
    ASSERT_EQ(Form->Agents->Count(), 100);
    // Proves that the click drew something; with an unchanged bitmap the next check would hold
    // even if nothing were repainted.
    EXPECT_NE(bmp.PixelData(), empty);
    EXPECT_EQ(unshown(), 0);
}

TEST_F(QtFormTest, CloseClosesTheWindow)
{
    // Shown first, because a window that was never shown is not visible in any case.
    FormPeer->Widget()->show();
    Form->Close();
    EXPECT_TRUE(FormPeer->Closed());
    EXPECT_FALSE(FormPeer->Widget()->isVisible());
}

TEST_F(QtFormTest, AButtonPressedAndReleasedElsewhereStillGetsItsMouseUpWithTheOutsidePosition)
{
    // The button holds the mouse from the press: Qt hands it the release wherever it happens,
    // and the mouse-up reports that place, outside the button, without a click.
    auto* attract = WidgetOf<QPushButton>("Button2");
    int clicks = 0;
    std::vector<QPoint> ups;
    Form->Button2->OnClick = [&](vcl::TObject*) { ++clicks; };
    // The original handler is saved and called after the position is recorded, so the sign still
    // flips and shows that the program's own code ran.
    const vcl::TMouseEvent flip = Form->Button2->OnMouseUp;
    Form->Button2->OnMouseUp
        = [&](vcl::TObject* s, vcl::TMouseButton b, vcl::TShiftState sh, std::int32_t x, std::int32_t y) {
              ups.emplace_back(x, y);
              flip(s, b, sh, x, y);
          };
    const qreal dpr = vcl::qt::DevicePixelRatio();
    const struct {
        Qt::MouseButton Button;
        QPoint Release; // logical, relative to the button
    } cases[] = {
        {Qt::LeftButton, QPoint(attract->width() + 20, 2)},
        {Qt::RightButton, QPoint(-30, -40)},
        {Qt::LeftButton, QPoint(5, attract->height() + 100)},
    };
    int sign = AttractSign;
    for (const auto& c : cases) {
        // The press always lands inside the button; only the release is moved out, to the right,
        // above and to the left, or below.
        QTest::mousePress(attract, c.Button, {}, QPoint(4, 4));
        QTest::mouseRelease(attract, c.Button, {}, c.Release);
        sign = -sign;
        EXPECT_EQ(AttractSign, sign) << c.Release.x() << "," << c.Release.y();
        // Guards the call to back() below, which needs at least one recorded mouse-up.
        ASSERT_FALSE(ups.empty());
        // The release goes through the form's coordinates, as the widget's corner need not lie
        // exactly on the control's. With a widget at logical 80, a control at device 101 and a
        // ratio of 1.25, a release at x 20 is (80 + 20) * 1.25 - 101 = 24, not 20 * 1.25 = 25.
        const QPoint device = ((QPointF(c.Release) + attract->geometry().topLeft()) * dpr).toPoint();
        EXPECT_EQ(ups.back(), device - QPoint(Form->Button2->Left, Form->Button2->Top));
    }
    EXPECT_EQ(clicks, 0);
}

TEST_F(QtFormTest, ScrollBarKeysMoveThePositionTheWayTheyPoint)
{
    auto* bar = WidgetOf<QScrollBar>("ScrollBar1");
    // Page keys move by 1 like the arrows, since the bar's page step is 1. The last two rows press
    // against the ends, 200 and 5, where the position must stay.
    const struct {
        Qt::Key Key;
        int From, To;
    } cases[] = {
        {Qt::Key_Right, 50, 51},
        {Qt::Key_Left, 50, 49},
        {Qt::Key_Down, 50, 51},
        {Qt::Key_Up, 50, 49},
        {Qt::Key_PageDown, 50, 51},
        {Qt::Key_PageUp, 50, 49},
        {Qt::Key_Home, 50, 5},
        {Qt::Key_End, 50, 200},
        {Qt::Key_Right, 200, 200},
        {Qt::Key_Left, 5, 5},
    };
    for (const auto& c : cases) {
        // Each case starts from its own position, so the order of the rows does not matter.
        Form->ScrollBar1->SetPosition(c.From);
        QTest::keyClick(bar, c.Key);
        EXPECT_EQ(Form->ScrollBar1->Position(), c.To)
            << QKeySequence(c.Key).toString().toStdString() << " from " << c.From;
        EXPECT_EQ(MouseRadius, c.To);
    }
}

TEST_F(QtFormTest, AScrollBarTabbedOntoShowsTheFocusAsTheOtherControlsDo)
{
    QWidget* window = FormPeer->Widget();
    window->show();
    window->activateWindow();
    // Keyboard focus is given only in an active window; without this wait hasFocus() could be
    // false for reasons unrelated to the bars.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    const struct {
        const char* Before; // the tab stop before the bar
        // The first pair relies on the tab order wrapping from the last stop to the first.
        const char* Bar;
    } cases[] = {{"CheckBox_Verbind", "ScrollBar1"}, {"Button_Create", "ScrollBarInterakt"}};
    for (const auto& c : cases) {
        auto* bar = WidgetOf<QScrollBar>(c.Bar);
        WidgetOf(c.Before)->setFocus();
        // The focus comes by the Tab key, as for a user at the keyboard, rather than by a call on
        // the bar itself.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_TRUE(bar->hasFocus()) << c.Bar;
        const QImage focused = bar->grab().toImage();
        // Tabbing on takes the focus away and changes nothing else about the bar, so a difference
        // between the two pictures can only come from the focus.
        QTest::keyClick(bar, Qt::Key_Tab);
        ASSERT_FALSE(bar->hasFocus()) << c.Bar;
        EXPECT_NE(focused, bar->grab().toImage()) << c.Bar << " looks the same with and without the focus";
    }
    // The check box tabbed onto shows it too: the bars do as it does.
    auto* box = WidgetOf("CheckB_Zellen");
    const QImage unfocused = box->grab().toImage();
    // Button2 is the tab stop just before this check box, so one Tab lands on it.
    WidgetOf("Button2")->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(box->hasFocus());
    EXPECT_NE(box->grab().toImage(), unfocused);
}

TEST_F(QtFormTest, CaptionsFitTheirControlsInTheLayoutsTahomaAndInTheFallbackFace)
{
    // Each caption and the room its control leaves for the text, as the peers reckon it.
    const auto room = [&](const char* name) {
        QWidget* w = WidgetOf(name);
        const QStyle* style = w->style();
        // A button loses its frame on both sides and 4 pixels more, a check box its indicator and
        // the gap beside it; a label has its whole width for the text.
        if (qobject_cast<QPushButton*>(w))
            return w->width() - 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, w) - 4;
        if (qobject_cast<QCheckBox*>(w))
            return w->width() - style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w)
                - style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, w);
        return w->width();
    };
    const auto text = [&](const char* name) {
        QWidget* w = WidgetOf(name);
        // Covers push buttons and check boxes alike; what remains in the list are labels.
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            return b->text();
        return qobject_cast<QLabel*>(w)->text();
    };
    const char* captioned[] = {"Label1", "Label2", "Label3", "Label4", "Label_Radius", "LabelInterakt", "Button_Create",
        "Button_Delete", "Button2", "CheckB_Zellen", "CheckB_Verbind", "CheckBox_Verbind"};

    // Debian's fonts-wine (scripts/packages.txt) has the face the layout was made for: the
    // captions fit as they are, none narrowed.
    ASSERT_TRUE(QFontDatabase::families().contains("Tahoma")) << "fonts-wine is missing: run scripts/setup.sh";
    for (const char* name : captioned) {
        QWidget* w = WidgetOf(name);
        EXPECT_EQ(QFontInfo(w->font()).family(), "Tahoma") << name;
        // Both values mean a face at its natural width; a narrowed caption would carry a stretch
        // of its own.
        EXPECT_TRUE(w->font().stretch() == QFont::AnyStretch || w->font().stretch() == QFont::Unstretched) << name;
        EXPECT_LE(w->fontMetrics().horizontalAdvance(text(name)), room(name)) << name;
    }

    // Without it, the nearest sans-serif face stands in, narrowed where it is wider.
    QFontDatabase::removeAllApplicationFonts();
    // Fonts are chosen when the window is built, so it is destroyed and made again without the
    // face. Widgets fetched before this point are gone; the test framework's own TearDown later
    // clears up the second window.
    TearDown();
    SetUp();
    for (const char* name : captioned) {
        QWidget* w = WidgetOf(name);
        EXPECT_NE(QFontInfo(w->font()).family(), "Tahoma") << name;
        EXPECT_LE(w->fontMetrics().horizontalAdvance(text(name)), room(name)) << name;
    }
    // Application fonts belong to the whole process, so they are loaded again for the tests that
    // run after this one.
    vcl::qt::AddLayoutFonts();
}
