// The statistics window: six charts of the swarm's figures (Qt Charts), the sampling interval, saving the table and the
// picture.
#include "desktop/statistics_window.h"

#include "output/safe_output.h"
#include "output/table_writer.h"
#include "statistics.h"

#include <QBuffer>
#include <QChart>
#include <QChartView>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QLabel>
#include <QLineSeries>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>

namespace desktop {

namespace {

// The charts, in reading order: their legend and the figure each draws.
struct TChartKind {
    // Shown as the series' legend, read as UTF-8.
    const char* Name;
    // May return NaN where a sample has no such figure; Redraw then leaves that point out.
    double (*Value)(const TSwarmStatistics& s);
    QRgb Colour;
};

// Entry i describes FChartsOf[i]. The constructor and Redraw index this table up to that array's
// fixed size of 6, so adding or removing a kind here means changing the size in the header too.
constexpr TChartKind ChartKinds[] = {
    {"agents", [](const TSwarmStatistics& s) { return double(s.Agents); }, qRgb(0x1f, 0x77, 0xb4)},
    {"polarisation", [](const TSwarmStatistics& s) { return s.Polarisation; }, qRgb(0xd6, 0x27, 0x28)},
    {"mean speed", [](const TSwarmStatistics& s) { return s.MeanSpeed; }, qRgb(0x2c, 0xa0, 0x2c)},
    {"mean nearest-neighbour distance", [](const TSwarmStatistics& s) { return s.MeanNnDistance; },
        qRgb(0x94, 0x67, 0xbd)},
    {"groups", [](const TSwarmStatistics& s) { return double(s.Groups); }, qRgb(0xff, 0x7f, 0x0e)},
    {"occupied cells", [](const TSwarmStatistics& s) { return double(s.OccupiedCells); }, qRgb(0x17, 0xbe, 0xcf)},
};

// How often the charts are redrawn while shown; the samples come in between.
constexpr int RedrawMilliseconds = 250;
// Room between the main window and this one.
constexpr int Gap = 16;
// MinimumRoom is the width needed to the right of the main window; below it three quarters of
// that, 300 pixels of height, is enough.
constexpr int PreferredWidth = 720, PreferredHeight = 600, MinimumRoom = 400;

} // namespace

// The window has no Qt parent, so the main window does not delete it: its owner must, while the
// form still exists, because the destructor writes to the form. FInnerIdle takes the form's idle
// handler here, before the body replaces it.
TStatisticsWindow::TStatisticsWindow(TRuziVeduz& form, QWidget* mainWindow)
    : QWidget(nullptr, Qt::Window), FForm(form), FMainWindow(mainWindow), FInnerIdle(form.ApplicationEvents1->OnIdle)
{
    setWindowTitle(QStringLiteral("RuziVeduz \u2014 Statistics"));
    setObjectName(QStringLiteral("statisticsWindow"));

    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    FEveryLabel = new QLabel(this);
    auto* saveTable = new QPushButton(QStringLiteral("Save &table\u2026"), this);
    auto* savePicture = new QPushButton(QStringLiteral("Save &picture\u2026"), this);
    bar->addWidget(FEveryLabel, 1);
    bar->addWidget(saveTable);
    bar->addWidget(savePicture);
    layout->addLayout(bar);
    connect(saveTable, &QPushButton::clicked, this, [this] { AskSaveTable(); });
    connect(savePicture, &QPushButton::clicked, this, [this] { AskSavePicture(); });

    FCharts = new QWidget(this);
    auto* grid = new QGridLayout(FCharts);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(2);
    for (std::size_t i = 0; i < FChartsOf.size(); ++i) {
        TChart& c = FChartsOf[i];
        // Ownership passes along: the series and axes go to the chart when added to it, and the
        // chart goes to its view, which is a child of FCharts. The pointers kept in TChart are for
        // use only and are not to be deleted.
        c.Chart = new QChart;
        c.Chart->setAnimationOptions(QChart::NoAnimation);
        c.Chart->setMargins(QMargins(4, 4, 4, 4));
        c.Chart->legend()->setAlignment(Qt::AlignTop);
        c.Series = new QLineSeries;
        c.Series->setName(QString::fromUtf8(ChartKinds[i].Name));
        QPen pen(QColor(ChartKinds[i].Colour));
        pen.setWidth(2);
        c.Series->setPen(pen);
        c.Chart->addSeries(c.Series);
        c.X = new QValueAxis;
        c.Y = new QValueAxis;
        c.X->setLabelFormat(QStringLiteral("%.0f"));
        c.Y->setLabelFormat(QStringLiteral("%.4g"));
        QFont small = c.X->labelsFont();
        small.setPointSizeF(std::max(6.0, small.pointSizeF() * 0.8));
        for (QValueAxis* axis : {c.X, c.Y}) {
            axis->setLabelsFont(small);
            axis->setTitleFont(small);
            axis->setTickCount(5);
        }
        c.X->setRange(0, 1);
        c.Y->setRange(0, 1);
        c.Chart->addAxis(c.X, Qt::AlignBottom);
        c.Chart->addAxis(c.Y, Qt::AlignLeft);
        // A series can be attached only to axes of its own chart, so this has to follow addSeries
        // and addAxis.
        c.Series->attachAxis(c.X);
        c.Series->attachAxis(c.Y);
        auto* view = new QChartView(c.Chart, FCharts);
        // Lines without antialiasing: it doubles the cost of painting the charts.
        view->setRenderHint(QPainter::Antialiasing, false);
        view->setMinimumSize(200, 140);
        // Two charts to a row: chart 3 lands in row 1, column 1.
        grid->addWidget(view, static_cast<int>(i / 2), static_cast<int>(i % 2));
    }
    layout->addWidget(FCharts, 1);

    // ShowBeside starts this timer and Redraw stops it on finding the window hidden, so hiding
    // needs no code of its own.
    FRedraw = new QTimer(this);
    FRedraw->setInterval(RedrawMilliseconds);
    connect(FRedraw, &QTimer::timeout, this, [this] { Redraw(); });
    FPlaceLater = new QTimer(this);
    FPlaceLater->setSingleShot(true);
    // FitFrame starts this again for each further try, and 60 waits of 50 ms make up its three
    // seconds.
    FPlaceLater->setInterval(50);
    connect(FPlaceLater, &QTimer::timeout, this, [this] { FitFrame(); });
    // Must run before the idle handler is installed, since AfterTick reads the clock.
    FClock.start();
    Redraw();

    // The form's own handler runs first, so a sample shows the swarm as the tick left it, and that
    // handler alone decides about done. The lambda holds this window's address, which is why the
    // destructor must take it off the form.
    form.ApplicationEvents1->OnIdle = [this](vcl::TObject* sender, bool& done) {
        if (FInnerIdle)
            FInnerIdle(sender, done);
        AfterTick();
    };
}

TStatisticsWindow::~TStatisticsWindow()
{
    // Puts back the handler found at construction, whatever stands there now. Anything that wraps
    // OnIdle after this window must therefore be taken off before the window is destroyed.
    FForm.ApplicationEvents1->OnIdle = std::move(FInnerIdle);
}

// Counts every tick, collecting or not, so that a sample's tick number is right even when the
// window is first opened late in a run. The first tick is number 1.
void TStatisticsWindow::AfterTick()
{
    ++FTicks;
    if (!FCollecting || !FHistory.Due(FTicks))
        return;
    const double start = static_cast<double>(FClock.nsecsElapsed()) * 1e-9;
    const TSwarmStatistics sample = SwarmStatistics(FForm, FTicks);
    const double end = static_cast<double>(FClock.nsecsElapsed()) * 1e-9;
    FSamplingSeconds += end - start;
    // The history is given what the sample cost and the time from the previous sample's start to
    // this one's, 0 for the first. Samples begun at 2.0 s and 2.5 s give the second an interval of
    // 0.5 s.
    FHistory.Add(sample, end - start, FLastSample < 0 ? 0 : start - FLastSample);
    FLastSample = start;
}

void TStatisticsWindow::Toggle()
{
    if (isVisible())
        hide();
    else
        ShowBeside();
}

QRect TStatisticsWindow::Place() const
{
    // Beside the main window where the screen has room, else below it, else at the screen's right edge.
    QScreen* screen = FMainWindow ? FMainWindow->screen() : nullptr;
    // Without a main window or its screen, the preferred size stands in for the screen.
    const QRect free = screen ? screen->availableGeometry() : QRect(0, 0, PreferredWidth, PreferredHeight);
    const QRect main = FMainWindow ? FMainWindow->frameGeometry() : QRect(free.topLeft(), QSize(0, 0));
    // QRect's right() is the last column inside, hence the + 1 where positions are made. On a
    // screen with columns 0 to 1919 and a main frame ending at 1099, the room is 1919 - 1115 =
    // 804, so this window starts at 1116 and is 720 wide.
    const int right = free.right() - (main.right() + Gap);
    const int below = free.bottom() - (main.bottom() + Gap);
    if (right >= MinimumRoom)
        return {main.right() + Gap + 1, main.top(), std::min(PreferredWidth, right),
            std::min(PreferredHeight, free.bottom() - main.top() + 1)};
    if (below >= MinimumRoom * 3 / 4)
        return {main.left(), main.bottom() + Gap + 1, std::min(PreferredWidth, free.width()),
            std::min(PreferredHeight, below)};
    // The last resort may cover part of the main window. On the same screen it takes the columns
    // 1200 to 1919.
    return {free.right() - std::min(PreferredWidth, free.width()) + 1, free.top(),
        std::min(PreferredWidth, free.width()), std::min(PreferredHeight, free.height())};
}

// frame is the outer rectangle and frameExtra what the decorations add to the size. For a
// top-level window resize() counts without the frame but move() places the frame's corner, so only
// the size is reduced: 720 x 600 with extras of 2 x 30 becomes 718 x 570.
void TStatisticsWindow::MoveTo(const QRect& frame, QSize frameExtra)
{
    resize(frame.size() - frameExtra);
    move(frame.topLeft());
}

void TStatisticsWindow::ShowBeside()
{
    // Stays set when the window is hidden, so the history goes on without gaps.
    FCollecting = true;
    if (!isVisible()) {
        // Placed as the main window is framed now; once the window manager has framed both
        // (a moment after start), placed again with the frames as they are (see FitFrame).
        const QSize mainExtra = FMainWindow ? FMainWindow->frameGeometry().size() - FMainWindow->size() : QSize(0, 0);
        // This window's own frame is not known before it is shown, so the main window's serves as
        // the estimate.
        MoveTo(Place(), mainExtra);
        FFrameWaits = 0;
        FPlaceLater->start();
    }
    show();
    raise();
    Redraw();
    FRedraw->start();
}

void TStatisticsWindow::FitFrame()
{
    // A frame counts as drawn once the outer and inner rectangles differ, and both windows need
    // theirs because Place reads the main window's.
    const bool framed
        = frameGeometry() != geometry() && (!FMainWindow || FMainWindow->frameGeometry() != FMainWindow->geometry());
    // Hidden while waiting: the tries end here, and the next ShowBeside starts them afresh.
    if (!isVisible())
        return;
    if (!framed) {
        // Three seconds at most: a window manager that draws no frames leaves the first place.
        if (++FFrameWaits < 60)
            FPlaceLater->start();
        return;
    }
    const QRect place = Place();
    if (frameGeometry() != place)
        MoveTo(place, frameGeometry().size() - size());
}

// Appends only the samples not yet drawn, from FShown on, and starts over when the history's
// generation has changed. It does not return early when the window is hidden, because SavePicture
// relies on it to bring the charts up to date.
void TStatisticsWindow::Redraw()
{
    if (!isVisible())
        FRedraw->stop();
    const auto& samples = FHistory.Samples();
    const bool again = FHistory.Generation() != FShownGeneration || FShown > samples.size();
    if (again) {
        for (TChart& c : FChartsOf) {
            c.Series->clear();
            // Reversed bounds mean no value yet: the first value sets both, and until then MinY <=
            // MaxY fails and the Y axis is left alone.
            c.MinY = std::numeric_limits<double>::infinity();
            c.MaxY = -std::numeric_limits<double>::infinity();
        }
        FShown = 0;
        FShownGeneration = FHistory.Generation();
    }
    // The label counts the ticks; the charts change only with new samples, so that a redraw
    // without any costs no painting of them.
    FEveryLabel->setText(QStringLiteral("Sampled every %1 ticks \u00b7 %2 samples \u00b7 tick %3")
                             .arg(FHistory.Every())
                             .arg(samples.size())
                             .arg(FTicks));
    if (!again && FShown == samples.size() && FHistory.Every() == FShownEvery)
        return;
    if (FShown < samples.size()) {
        for (std::size_t i = 0; i < FChartsOf.size(); ++i) {
            TChart& c = FChartsOf[i];
            QList<QPointF> points;
            points.reserve(static_cast<qsizetype>(samples.size() - FShown));
            for (std::size_t k = FShown; k < samples.size(); ++k) {
                const double y = ChartKinds[i].Value(samples[k]);
                // The line joins the points on either side. The sample still counts as drawn in
                // FShown.
                if (std::isnan(y))
                    continue;
                points.append(QPointF(static_cast<double>(samples[k].Tick), y));
                c.MinY = std::min(c.MinY, y);
                c.MaxY = std::max(c.MaxY, y);
            }
            c.Series->append(points);
        }
        FShown = samples.size();
    }
    const double first = samples.empty() ? 0.0 : static_cast<double>(samples.front().Tick);
    const double last = samples.empty() ? 1.0 : static_cast<double>(samples.back().Tick);
    for (TChart& c : FChartsOf) {
        // At least one tick wide, so that a single sample at tick 5 gives 5 to 6 rather than an
        // empty range.
        c.X->setRange(first, std::max(last, first + 1));
        if (c.MinY <= c.MaxY) {
            const double span = c.MaxY - c.MinY;
            // Five per cent of the span on each side: values from 2 to 4 give 1.9 to 4.1. A flat
            // line has no span, so its height is used, with at least 1: a constant 50 gives 47.5
            // to 52.5, a constant 0 gives 0 to 1 after the floor below.
            const double pad = span > 0 ? span * 0.05 : std::max(1.0, std::abs(c.MaxY) * 0.05);
            // Figures that are never negative keep 0 as their floor.
            const double low = c.MinY >= 0 ? std::max(0.0, c.MinY - pad) : c.MinY - pad;
            // Rounded to nice numbers once, off the axis: setting the raw range and rounding it
            // on the axis would change the range, and repaint the chart, twice at every redraw.
            QValueAxis nice;
            // applyNiceNumbers works from the tick count and may change it, so the count is
            // carried over and then compared and copied back with the range.
            nice.setTickCount(c.Y->tickCount());
            nice.setRange(low, c.MaxY + pad);
            nice.applyNiceNumbers();
            if (nice.min() != c.Y->min() || nice.max() != c.Y->max() || nice.tickCount() != c.Y->tickCount()) {
                c.Y->setRange(nice.min(), nice.max());
                c.Y->setTickCount(nice.tickCount());
            }
        }
    }
    // Setting the titles only on a change of interval spares the charts a new layout at other
    // redraws.
    if (FHistory.Every() != FShownEvery) {
        FShownEvery = FHistory.Every();
        const QString every
            = FShownEvery == 1 ? QStringLiteral("every tick") : QStringLiteral("every %1 ticks").arg(FShownEvery);
        for (TChart& c : FChartsOf)
            c.X->setTitleText(QStringLiteral("tick (sampled %1)").arg(every));
    }
}

// Writes the samples from the history itself, not from the charts, so the rows are current even
// when the last redraw is behind or the window is hidden.
bool TStatisticsWindow::SaveTable(const std::string& path, std::string& error) const
{
    batch::TTableWriter table;
    if (!table.Open(path, StatisticNames, error))
        return false;
    for (const TSwarmStatistics& sample : FHistory.Samples()) {
        const auto values = StatisticValues(sample);
        if (!table.AddRow(values, error)) {
            // A failed row drops the whole table, so that a partial one never takes the place of
            // the file at path.
            table.Abandon();
            return false;
        }
    }
    return table.Finish(error);
}

bool TStatisticsWindow::SavePicture(const std::string& path, std::string& error)
{
    // The charts may lag behind the history by up to a redraw interval, or more if the window is
    // hidden.
    Redraw();
    // Only the charts' widget is grabbed, so the label and the buttons are not in the picture.
    const QImage image = FCharts->grab().toImage();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // The PNG is encoded in memory first: a failure here comes before path is touched.
    if (!writer.write(image)) {
        error = writer.errorString().toStdString();
        return false;
    }
    // The bytes take their place at path only with Commit; the returns before it leave without
    // committing.
    batch::TSafeOutput file;
    if (!file.Open(path, error) || !file.Write(bytes.constData(), static_cast<std::size_t>(bytes.size()), error))
        return false;
    return file.Commit(error);
}

void TStatisticsWindow::AskSaveTable()
{
    const QString path
        = QFileDialog::getSaveFileName(this, QStringLiteral("Save table"), QStringLiteral("statistics.csv"),
            QStringLiteral("CSV tables (*.csv);;All files (*)"), nullptr, QFileDialog::DontUseNativeDialog);
    // An empty path means the dialog was cancelled, which is no error.
    if (path.isEmpty())
        return;
    std::string error;
    if (!SaveTable(path.toStdString(), error))
        QMessageBox::warning(this, QStringLiteral("Save table"),
            QStringLiteral("Cannot write '%1': %2").arg(path, QString::fromStdString(error)));
}

void TStatisticsWindow::AskSavePicture()
{
    const QString path
        = QFileDialog::getSaveFileName(this, QStringLiteral("Save picture"), QStringLiteral("statistics.png"),
            QStringLiteral("PNG pictures (*.png);;All files (*)"), nullptr, QFileDialog::DontUseNativeDialog);
    if (path.isEmpty())
        return;
    std::string error;
    // The picture is taken after the dialog has closed, so it shows the samples up to then, not up
    // to the click.
    if (!SavePicture(path.toStdString(), error))
        QMessageBox::warning(this, QStringLiteral("Save picture"),
            QStringLiteral("Cannot write '%1': %2").arg(path, QString::fromStdString(error)));
}

} // namespace desktop
