// The statistics window: the swarm's figures over the ticks, live, in charts beside the main window.
#pragma once

#include "statistics_history.h"
#include "veskSteer.h"

#include <QElapsedTimer>
#include <QRect>
#include <QWidget>

#include <array>
#include <cstdint>
#include <string>

class QChart;
class QLabel;
class QLineSeries;
class QTimer;
class QValueAxis;

namespace desktop {

// Follows the form's idle event from the start, counting the ticks (one per idle call, as a
// recording and a play count them). From the first time the window opens, the figures of every
// N-th tick go into its history, whether the window is shown or not; the charts are redrawn a few
// times a second while it is shown. Closing it only hides it; the main window's shortcut (F2)
// shows it again.
class TStatisticsWindow : public QWidget {
public:
    TStatisticsWindow(TRuziVeduz& form, QWidget* mainWindow);
    ~TStatisticsWindow() override;
    TStatisticsWindow(const TStatisticsWindow&) = delete;
    TStatisticsWindow& operator=(const TStatisticsWindow&) = delete;

    // The history starts from the next tick on (--plot: from the first).
    void StartCollecting() { FCollecting = true; }
    // F2: hides the window when shown, shows it beside the main one otherwise.
    void Toggle();
    // Shows the window beside the main one, or raises it; the history starts if it had not.
    void ShowBeside();

    const TStatisticsHistory& History() const { return FHistory; }
    // Wall time spent taking samples so far, in seconds.
    double SamplingSeconds() const { return FSamplingSeconds; }

    // The outputs, through the program's writers; false with the reason when they fail, and then
    // whatever stood at path is as it was.
    bool SaveTable(const std::string& path, std::string& error) const;
    bool SavePicture(const std::string& path, std::string& error);

private:
    struct TChart {
        QChart* Chart = nullptr;
        QLineSeries* Series = nullptr;
        QValueAxis* X = nullptr;
        QValueAxis* Y = nullptr;
        double MinY = 0, MaxY = 0;
    };

    // Where the window's frame goes, as the main window's frame stands now.
    QRect Place() const;
    void MoveTo(const QRect& frame, QSize frameExtra);
    void FitFrame();
    void AfterTick();
    void Redraw();
    void AskSaveTable();
    void AskSavePicture();

    TRuziVeduz& FForm;
    QWidget* FMainWindow;
    vcl::TIdleEvent FInnerIdle;
    std::int64_t FTicks = 0;
    bool FCollecting = false;
    TStatisticsHistory FHistory;
    QElapsedTimer FClock;
    double FLastSample = -1; // seconds on FClock
    double FSamplingSeconds = 0;
    QWidget* FCharts = nullptr;
    QLabel* FEveryLabel = nullptr;
    std::array<TChart, 6> FChartsOf;
    QTimer* FRedraw = nullptr;
    std::size_t FShown = 0; // samples drawn
    std::uint64_t FShownGeneration = 0;
    std::int64_t FShownEvery = 0;
    int FFrameWaits = 0; // for the window manager's frames, see FitFrame
    QTimer* FPlaceLater = nullptr;
};

} // namespace desktop
