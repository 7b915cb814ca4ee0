// Qt widgets that mirror the framework's controls on screen and report user input back to them.
#include "vcl/qt/qt_peers.h"
#include "vcl/qt/qt_form_window.h"
#include "vcl/qt/qt_widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vcl::qt {

namespace {

void PlaceChild(QWidget& w, const TControl& c)
{
    w.setObjectName(ToQString(c.Name));
    w.setGeometry(ToLogical(c.Left, c.Top, c.Width, c.Height));
    w.setFont(ToQFont(c.Font));
}

// Buttons, check boxes and scroll bars stand on the layout's device pixels exactly.
template <class W>
void PlaceExactly(W& w, const TControl& c)
{
    PlaceChild(w, c);
    w.SetPlace(TExactPlace(QRect(c.Left, c.Top, c.Width, c.Height), DevicePixelRatio()));
}

// The layout's widths fit its captions in the designed face. In a wider fallback face the
// caption is narrowed to fit, keeping its pixel height, rather than cut off.
void FitCaption(QWidget& w, const TControl& c, const QString& text, int available)
{
    QFont font = ToQFont(c.Font);
    const int advance = QFontMetrics(font, &w).horizontalAdvance(text);
    if (available > 0 && advance > available) {
        for (int stretch = std::max(50, 100 * available / advance); stretch >= 50; --stretch) {
            font.setStretch(stretch);
            if (QFontMetrics(font, &w).horizontalAdvance(text) <= available)
                break;
        }
    }
    w.setFont(font);
}

// Text in the control's font colour; the background is the form's.
void SetTextColor(QWidget& w, const TControl& c)
{
    QPalette pal = w.palette();
    pal.setColor(QPalette::WindowText, ToQColor(c.Font.Color));
    w.setPalette(pal);
}

// Buttons and scroll bars keep the platform's look rather than the form's colour.
void KeepPlatformColours(QWidget& w)
{
    w.setPalette(QApplication::palette(&w));
    w.setAttribute(Qt::WA_SetPalette);
}

// A peer of a control of class C owning one child widget of the form's window, of class W.
template <class C, class W>
class TChildPeer : public TControlPeer {
public:
    using TControlKind = C;

    explicit TChildPeer(C& control) : FControl(control) {}
    ~TChildPeer() override { delete FWidget.data(); }
    TChildPeer(const TChildPeer&) = delete;
    TChildPeer& operator=(const TChildPeer&) = delete;

    W* Widget() const { return FWidget; }

protected:
    C& FControl;
    QPointer<W> FWidget;
};

class TLabelPeer : public TChildPeer<TLabel, QLabel> {
public:
    TLabelPeer(TLabel& control, QWidget& parent) : TChildPeer(control)
    {
        FWidget = new QLabel(&parent);
        FWidget->setTextFormat(Qt::PlainText);
        FWidget->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        PlaceChild(*FWidget, control);
        SetTextColor(*FWidget, control);
        TLabelPeer::Changed();
    }

    void Changed() override
    {
        const QString text = ToQString(FControl.Caption());
        FitCaption(*FWidget, FControl, text, FWidget->width());
        FWidget->setText(text);
        FWidget->setVisible(FControl.Visible);
    }
};

class TButtonPeer : public TChildPeer<TButton, TButtonWidget> {
public:
    TButtonPeer(TButton& control, QWidget& parent) : TChildPeer(control)
    {
        FWidget = new TButtonWidget(control, parent);
        PlaceExactly(*FWidget, control);
        KeepPlatformColours(*FWidget);
        TButtonPeer::Changed();
    }

    void Changed() override
    {
        const QString text = ToQString(FControl.Caption());
        const int frame = FWidget->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, FWidget);
        FitCaption(*FWidget, FControl, text, FWidget->Place().PaintSize().width() - 2 * frame - 4);
        FWidget->setText(text);
        FWidget->setVisible(FControl.Visible);
    }
};

Qt::CheckState ToQt(TCheckBoxState s)
{
    switch (s) {
    case TCheckBoxState::cbChecked:
        return Qt::Checked;
    case TCheckBoxState::cbGrayed:
        return Qt::PartiallyChecked;
    case TCheckBoxState::cbUnchecked:
        break;
    }
    return Qt::Unchecked;
}

class TCheckBoxPeer : public TChildPeer<TCheckBox, TCheckBoxWidget> {
public:
    TCheckBoxPeer(TCheckBox& control, QWidget& parent) : TChildPeer(control)
    {
        FWidget = new TCheckBoxWidget(control, parent);
        PlaceExactly(*FWidget, control);
        SetTextColor(*FWidget, control);
        TCheckBoxPeer::Changed();
    }

    void Changed() override
    {
        const QSignalBlocker block(FWidget.data());
        const QString text = ToQString(FControl.Caption());
        const QStyle* style = FWidget->style();
        FitCaption(*FWidget, FControl, text,
            FWidget->Place().PaintSize().width() - style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, FWidget)
                - style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, FWidget));
        FWidget->setText(text);
        FWidget->setCheckState(ToQt(FControl.State()));
        FWidget->setVisible(FControl.Visible);
    }
};

class TScrollBarPeer : public TChildPeer<TScrollBar, TScrollBarWidget> {
public:
    TScrollBarPeer(TScrollBar& control, QWidget& parent) : TChildPeer(control)
    {
        FWidget = new TScrollBarWidget(parent);
        PlaceExactly(*FWidget, control);
        KeepPlatformColours(*FWidget);
        // The control clamps and raises the change event once per actual change; the peer then
        // shows the control's position with its own signals blocked, so nothing loops back.
        QObject::connect(FWidget.data(), &QScrollBar::valueChanged, FWidget.data(),
            [this](int v) { FControl.SetPosition(v); });
        TScrollBarPeer::Changed();
    }

    void Changed() override
    {
        const QSignalBlocker block(FWidget.data());
        // Qt's maximum is the thumb's last position; the control's maximum is the end of the range.
        FWidget->setRange(FControl.Min(),
            std::max(FControl.Min(), FControl.Max() - std::max(FControl.PageSize() - 1, 0)));
        FWidget->setSingleStep(FControl.SmallChange);
        FWidget->setPageStep(FControl.LargeChange);
        FWidget->setValue(FControl.Position());
        FWidget->setVisible(FControl.Visible);
    }
};

class TImageWidget : public QWidget {
public:
    TImageWidget(TImage& control, QWidget& parent) : QWidget(&parent), FControl(control)
    {
        // The picture covers the widget; skipping the parent's background saves a fill per frame.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMouseTracking(true);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const TBitmap* bmp = FControl.Picture();
        const qreal dpr = devicePixelRatioF();
        QRectF covered;
        if (bmp && bmp->Width() > 0 && bmp->Height() > 0) {
            // One bitmap pixel to one device pixel, drawn in device coordinates: an image scaled to
            // logical size would go through Qt's slow scaling blitter at a fractional ratio.
            QImage image(reinterpret_cast<const uchar*>(bmp->ScanLine(0)), bmp->Width(), bmp->Height(), bmp->Stride(),
                QImage::Format_RGB32);
            image.setDevicePixelRatio(dpr);
            const QRectF pixels(0, 0, bmp->Width(), bmp->Height());
            painter.save();
            painter.setWorldTransform(QTransform::fromScale(1 / dpr, 1 / dpr));
            painter.drawImage(pixels, image, pixels);
            painter.restore();
            covered = QRectF(0, 0, bmp->Width() / dpr, bmp->Height() / dpr);
        }
        const QRegion uncovered = QRegion(rect()).subtracted(QRegion(covered.toAlignedRect()));
        for (const QRect& r : uncovered)
            painter.fillRect(r, palette().window());
    }

    void mouseMoveEvent(QMouseEvent* e) override
    {
        const QPoint p = ToDevice(e->position());
        FControl.MouseMove(ToShiftState(e->modifiers(), e->buttons()), p.x(), p.y());
    }

private:
    TImage& FControl;
};

class TImagePeer : public TChildPeer<TImage, TImageWidget> {
public:
    TImagePeer(TImage& control, QWidget& parent) : TChildPeer(control)
    {
        FWidget = new TImageWidget(control, parent);
        PlaceChild(*FWidget, control);
        TImagePeer::Changed();
    }

    void Changed() override { FWidget->setVisible(FControl.Visible); }
    void Invalidate() override { FWidget->update(); }
};

// When control is a TPeer::TControlKind: gives it a new TPeer and returns the peer's widget; null otherwise.
template <class TPeer>
QWidget* Attach(TControl& control, QWidget& parent)
{
    auto* kind = dynamic_cast<typename TPeer::TControlKind*>(&control);
    if (!kind)
        return nullptr;
    auto peer = std::make_unique<TPeer>(*kind, parent);
    QWidget* widget = peer->Widget();
    control.AttachPeer(std::move(peer));
    return widget;
}

} // namespace

TFormPeer::TFormPeer(TForm& form) : FForm(form)
{
    const QRect client = ToLogical(form.Left, form.Top, form.ClientWidth, form.ClientHeight);
    auto* window = new TFormWindow(client.topLeft(), client.size(), [this] { FClosed = true; });
    FWidget = window;
    FClient = window->Client();
    FWidget->setObjectName(ToQString(form.Name));
    FWidget->setFont(ToQFont(form.Font));
    TFormPeer::Changed();
}

TFormPeer::~TFormPeer()
{
    delete FWidget.data();
}

void TFormPeer::Changed()
{
    FWidget->setWindowTitle(ToQString(FForm.Caption()));
    static_cast<TFormWindow*>(FWidget.data())->SetColor(ToQColor(FForm.Color));
    if (FForm.CloseRequested() && !FClosed)
        FWidget->close();
}

TFormPeer& AttachPeers(TForm& form)
{
    auto formPeer = std::make_unique<TFormPeer>(form);
    TFormPeer& result = *formPeer;
    QWidget& parent = *formPeer->Client();
    form.AttachPeer(std::move(formPeer));

    std::vector<std::pair<std::int32_t, QWidget*>> tabStops;
    for (const auto& component : form.Components()) {
        TControl* c = dynamic_cast<TControl*>(component.get());
        if (!c)
            continue;
        QWidget* w = nullptr;
        for (const auto attach : {Attach<TLabelPeer>, Attach<TButtonPeer>, Attach<TCheckBoxPeer>,
                 Attach<TScrollBarPeer>, Attach<TImagePeer>}) {
            w = attach(*c, parent);
            if (w)
                break;
        }
        if (w && c->TabOrder >= 0 && w->focusPolicy() != Qt::NoFocus)
            tabStops.emplace_back(c->TabOrder, w);
    }

    std::stable_sort(tabStops.begin(), tabStops.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 1; i < tabStops.size(); ++i)
        QWidget::setTabOrder(tabStops[i - 1].second, tabStops[i].second);
    if (!tabStops.empty())
        tabStops.front().second->setFocus(); // the first stop has the focus when the window opens
    return result;
}

} // namespace vcl::qt
