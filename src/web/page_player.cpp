// The page's player on the program's side, and what page_library.js calls of it.
#include "web/page_player.h"

#include "vcl/web/web_backend.h"
#include "vcl/web/web_peers.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

extern "C" {
// kind 0: output lines; 1: a message of the page's own (a script that cannot be read, a play that ended).
void ruzipage_panel(std::int32_t kind, const char* text, std::size_t length);
// A png, video or table line of a played script: listed in the panel, made only when the user asks. For a png,
// the frame of that moment in RGBA.
// (No 64-bit integers here: the page gets those as two halves.)
void ruzipage_file_output(const char* command, double line, std::int32_t frame, const void* rgba, std::int32_t width,
    std::int32_t height);
// The pace, the play or the recording changed: the bar shows it.
void ruzipage_state_changed();
// The threads a run splits its passes over: the page's choice at load in the threads build, 1 in the other.
std::int32_t ruzipage_threads();
}

namespace page {

namespace {

vcl::web::TWebBackend Backend;

void PanelMessage(const std::string& text)
{
    ruzipage_panel(1, text.data(), text.size());
}

} // namespace

int TPanelBuffer::sync()
{
    const std::string text = str();
    if (!text.empty())
        ruzipage_panel(0, text.data(), text.size());
    str(std::string());
    return 0;
}

TPagePlayer::TPagePlayer() : FPanel(&FPanelBuffer)
{
}

TPagePlayer::~TPagePlayer()
{
    Stop();
}

void TPagePlayer::Stop()
{
    FPlayer.reset();
    if (FRecorder && FRecording) {
        FRecorder->Close();
        FRecording = false;
    }
    FPanel.flush();
}

void TPagePlayer::Restart(std::int32_t ppi)
{
    Stop();
    // The pace belongs to the page, not to the run: a new run goes on as the old one went.
    const bool paused = vcl::Application.Pace.Paused();
    const std::int32_t rate = vcl::Application.Pace.Rate();
    // The old window goes first (its elements leave the page), then the new one is laid out.
    FRun.reset();
    FFrames = 0;
    FRun = std::make_unique<TProgramRun>(ppi, RuziVeduzLayout, nullptr, &Backend);
    FStatistics.Attach(FRun->Form()); // before the player and the recorder: round the tick itself
    vcl::Application.Pace.SetRate(rate);
    vcl::Application.Pace.SetPaused(paused);
    vcl::Application.Pace.OnChange = [] { ruzipage_state_changed(); };
    // Helper threads need shared memory, which only a page served cross-origin isolated has: the one-thread build
    // runs everything on the page's thread.
    FRun->Settings().Threads = std::max<std::int32_t>(1, ruzipage_threads());
    vcl::web::AttachPeers(FRun->Form());
}

void TPagePlayer::StartLive()
{
    Restart(vcl::web::ScreenPixelsPerInch());
    FRun->Run(); // starts the idle loop and returns; the page keeps the program alive
    ruzipage_state_changed();
}

bool TPagePlayer::Play(const std::string& text, const std::string& name, bool pauseAtEnd)
{
    batch::TScript script;
    try {
        std::istringstream in(text);
        script = batch::ReadScript(in, name);
    } catch (const batch::TScriptLineError& e) {
        PanelMessage(std::string(e.what()) + "; nothing was played");
        if (!FRun)
            StartLive();
        return false;
    }
    if (script.CutOff)
        PanelMessage(
            std::string(script.CutOff->what()) + "; playing up to line " + std::to_string(script.CutOff->Line - 1));
    Restart(script.Ppi.value_or(batch::DefaultPpi));
    batch::TBatchOptions options;
    options.FileOutputs = [this](const batch::TScriptCommand& command) {
        const std::string line = batch::FormatCommand(command);
        if (command.Kind != batch::TCommandKind::Png) {
            ruzipage_file_output(line.c_str(), static_cast<double>(command.Line), -1, nullptr, 0, 0);
            return;
        }
        const vcl::TBitmap* picture = FRun->Form().ImagePaint->Picture();
        const vcl::TBitmap& frame = picture ? *picture : FRun->Form().ImagePaint->Canvas().Bitmap();
        std::vector<std::uint32_t> rgba;
        vcl::web::ToRgba(frame, rgba);
        ruzipage_file_output(line.c_str(), static_cast<double>(command.Line), static_cast<std::int32_t>(FFrames++),
            rgba.data(), frame.Width(), frame.Height());
    };
    FPlayer = std::make_unique<batch::TScriptPlayer>(
        FRun->Form(), std::move(script), name, FPanel, FPanel,
        [name, pauseAtEnd] {
            if (pauseAtEnd)
                vcl::Application.Pace.SetPaused(true);
            PanelMessage(name + " played to its end; " + (pauseAtEnd ? "paused" : "live from here"));
            ruzipage_state_changed();
        },
        std::move(options));
    FPlayer->StepAtEnd = !pauseAtEnd;
    FRun->Run();
    ruzipage_state_changed();
    return true;
}

void TPagePlayer::StartRecording()
{
    const std::int32_t ppi = FRun ? FRun->Form().PixelsPerInch : vcl::web::ScreenPixelsPerInch();
    Restart(ppi);
    FRecorder = std::make_unique<batch::TSessionRecorder>();
    FRecorder->OpenInMemory();
    FRecorder->Start(FRun->Form(), "ruziveduz page");
    FRecording = true;
    FRun->Run();
    ruzipage_state_changed();
}

void TPagePlayer::StopRecording()
{
    if (!FRecording)
        return;
    FRecorder->Close();
    FRecording = false;
    ruzipage_state_changed();
}

std::string TPagePlayer::RecordingText() const
{
    return FRecorder ? FRecorder->Text() : std::string();
}

} // namespace page

namespace {

page::TPagePlayer* Page = nullptr;
std::string Returned; // what the last call that hands out text returned, kept until the next

const char* Hand(std::string text)
{
    Returned = std::move(text);
    return Returned.c_str();
}

} // namespace

// What page_library.js calls. Errors in the window's start show in the program's own dialog.
extern "C" {

EMSCRIPTEN_KEEPALIVE void ruziveduz_page_live()
{
    try {
        Page->StartLive();
    } catch (const std::exception& e) {
        vcl::Application.ShowErrorMessage(e.what());
    }
}

EMSCRIPTEN_KEEPALIVE int ruziveduz_page_play(const char* text, std::size_t length, const char* name, int pauseAtEnd)
{
    try {
        return Page->Play(std::string(text, length), name, pauseAtEnd != 0) ? 1 : 0;
    } catch (const std::exception& e) {
        vcl::Application.ShowErrorMessage(e.what());
        return 0;
    }
}

EMSCRIPTEN_KEEPALIVE void ruziveduz_page_record(int on)
{
    try {
        if (on)
            Page->StartRecording();
        else
            Page->StopRecording();
    } catch (const std::exception& e) {
        vcl::Application.ShowErrorMessage(e.what());
    }
}

EMSCRIPTEN_KEEPALIVE const char* ruziveduz_page_recording()
{
    return Hand(Page->RecordingText());
}

// 1 when a recording is being made.
EMSCRIPTEN_KEEPALIVE int ruziveduz_page_recording_on()
{
    return Page->Recording() ? 1 : 0;
}

// 1 while a script plays.
EMSCRIPTEN_KEEPALIVE int ruziveduz_page_playing()
{
    return Page->Playing() ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE void ruziveduz_page_pace(int paused, int rate)
{
    vcl::Application.Pace.SetRate(rate);
    vcl::Application.Pace.SetPaused(paused != 0);
}

EMSCRIPTEN_KEEPALIVE void ruziveduz_page_step()
{
    vcl::Application.Pace.Step();
}

EMSCRIPTEN_KEEPALIVE int ruziveduz_page_paused()
{
    return vcl::Application.Pace.Paused() ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE int ruziveduz_page_rate()
{
    return vcl::Application.Pace.Rate();
}

// The statistics panel showed: the figures are sampled from now on, in this run and the next.
EMSCRIPTEN_KEEPALIVE void ruziveduz_page_statistics_collect()
{
    Page->Statistics().StartCollecting();
}

// Where the samples stand, as six doubles: the run's ticks, N, the number of samples, the history's
// generation (it changes whenever samples were dropped), 1 while collecting, the runs followed.
EMSCRIPTEN_KEEPALIVE const double* ruziveduz_page_statistics_status()
{
    static double status[6];
    const page::TPageStatistics& s = Page->Statistics();
    status[0] = static_cast<double>(s.Ticks());
    status[1] = static_cast<double>(s.History().Every());
    status[2] = static_cast<double>(s.History().Samples().size());
    status[3] = static_cast<double>(s.History().Generation());
    status[4] = s.Collecting() ? 1 : 0;
    status[5] = static_cast<double>(s.Runs());
    return status;
}

// The charts' data: the ticks, then each charted figure, as many doubles each as the status's samples.
EMSCRIPTEN_KEEPALIVE const double* ruziveduz_page_statistics_columns()
{
    static std::vector<double> columns;
    Page->Statistics().ChartValues(columns);
    return columns.data();
}

// The samples as CSV, the batch tool's table.
EMSCRIPTEN_KEEPALIVE const char* ruziveduz_page_statistics_table()
{
    return Hand(Page->Statistics().Table());
}

} // extern "C"

namespace page {

void Begin()
{
    // Lives as long as the page: the browser drops the program's whole memory at once when it goes.
    static TPagePlayer* player = new TPagePlayer;
    Page = player;
}

} // namespace page
