// Benchmarks of video output: frames a second encoded at 800 x 600 with 1,000 agents in each format, beside the tick.
#include "output/video_writer.h"
#include "output/yuv_conversion.h"
#include "programrun.h"
#include "scenes.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int Agents = 1000;
constexpr int WarmUpTicks = 300;
constexpr int RecordedFrames = 60; // frames encoded over and over by the encode-only runs

const char* const Formats[] = {"mp4", "webm", "gif", "mkv"};

// The "Clicked" scene of tick_bench: ten clicks on "Create Pts", the mouse at (400, 300), every
// check box ticked, 300 warm-up ticks; the drawing area is 800 x 600 at the designed 120 ppi.
struct TScene {
    TProgramRun Run{vcl::DesignPixelsPerInch, RuziVeduzLayout,
        [](const std::string& m) { std::fprintf(stderr, "error: %s\n", m.c_str()); }};

    TScene()
    {
        TRuziVeduz& form = Run.Form();
        ClickCreate(form, Agents);
        form.ImagePaint->MouseMove({}, 400, 300);
        SetChecks(form, true, true, true);
        for (int t = 0; t < WarmUpTicks; ++t)
            Run.Idle();
    }

    const vcl::TBitmap& Frame() const { return Run.Form().ImagePaint->Canvas().Bitmap(); }
};

std::string VideoPath(const char* format)
{
    return (
        std::filesystem::temp_directory_path() / ("ruziveduz-video-bench-" + std::to_string(getpid()) + "." + format))
        .string();
}

// Each format at its default frame rate (60, a GIF 50): the rate changes only the stored timing.
void OpenVideo(benchmark::State& state, batch::TVideoWriter& video, const std::string& path, const vcl::TBitmap& frame)
{
    std::string error;
    if (!video.Open(path, frame.Width(), frame.Height(), 0, error))
        state.SkipWithError(("cannot open " + path + ": " + error).c_str());
}

void FinishVideo(benchmark::State& state, batch::TVideoWriter& video, const std::string& path)
{
    std::string error;
    if (video.IsOpen() && !video.Finish(error))
        state.SkipWithError(error.c_str());
    std::error_code ec;
    state.counters["MB/frame"]
        = static_cast<double>(std::filesystem::file_size(path, ec)) / static_cast<double>(state.iterations()) / 1e6;
    std::filesystem::remove(path, ec);
    state.counters["frames/s"]
        = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The tick alone, as the batch tool runs it without a video.
void BM_Tick(benchmark::State& state)
{
    TScene scene;
    for (auto _ : state)
        scene.Run.Idle();
    state.counters["frames/s"]
        = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// A tick and its frame into the video: what "ruziveduz-batch --video" pays per tick.
void BM_TickAndVideo(benchmark::State& state)
{
    const char* format = Formats[state.range(0)];
    state.SetLabel(format);
    TScene scene;
    batch::TVideoWriter video;
    const std::string path = VideoPath(format);
    OpenVideo(state, video, path, scene.Frame());
    std::string error;
    for (auto _ : state) {
        scene.Run.Idle();
        if (!video.AddFrame(scene.Frame(), error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    FinishVideo(state, video, path);
}

using TFrames = std::vector<std::unique_ptr<vcl::TBitmap>>;

// The frames of RecordedFrames ticks of the running scene, in order.
TFrames RecordFrames(TScene& scene)
{
    TFrames frames;
    for (int i = 0; i < RecordedFrames; ++i) {
        scene.Run.Idle();
        auto copy = std::make_unique<vcl::TBitmap>();
        copy->SetSize(scene.Frame().Width(), scene.Frame().Height());
        for (std::int32_t y = 0; y < copy->Height(); ++y)
            std::copy_n(scene.Frame().ScanLine(y), copy->Width(), copy->ScanLine(y));
        frames.push_back(std::move(copy));
    }
    return frames;
}

// Encoding alone: frames recorded from the running scene, encoded in turn.
void BM_VideoOnly(benchmark::State& state)
{
    const char* format = Formats[state.range(0)];
    state.SetLabel(format);
    TScene scene;
    const TFrames frames = RecordFrames(scene);
    batch::TVideoWriter video;
    const std::string path = VideoPath(format);
    OpenVideo(state, video, path, scene.Frame());
    std::string error;
    std::size_t next = 0;
    for (auto _ : state) {
        if (!video.AddFrame(*frames[next], error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        next = (next + 1) % frames.size();
    }
    FinishVideo(state, video, path);
}

// The share of 16 x 16 macroblocks equal to the previous frame's, over the recorded frames: what
// an encoder told of them could skip without analysing them.
double StillMacroblocks(const TFrames& frames)
{
    std::int64_t still = 0, all = 0;
    const std::int32_t w = frames[0]->Width(), h = frames[0]->Height();
    for (std::size_t f = 1; f < frames.size(); ++f)
        for (std::int32_t my = 0; my < h; my += 16)
            for (std::int32_t mx = 0; mx < w; mx += 16) {
                bool same = true;
                const auto n = static_cast<std::size_t>(std::min(16, w - mx)) * sizeof(vcl::TPixel);
                for (std::int32_t y = my; y < std::min(my + 16, h) && same; ++y)
                    same = std::memcmp(frames[f]->ScanLine(y) + mx, frames[f - 1]->ScanLine(y) + mx, n) == 0;
                still += same ? 1 : 0;
                ++all;
            }
    return static_cast<double>(still) / static_cast<double>(all);
}

// The RGB to yuv420p conversion of MP4 and WebM alone, over the recorded frames in turn: 0 libswscale
// (BT.709, bilinear, accurate rounding; what the writer used before), 1 TYuvConverter (only the
// blocks that changed since the previous frame). Both on the calling thread.
void BM_ToYuv(benchmark::State& state)
{
    const bool swscale = state.range(0) == 0;
    state.SetLabel(swscale ? "libswscale" : "changed blocks");
    TScene scene;
    const TFrames frames = RecordFrames(scene);
    const int w = frames[0]->Width(), h = frames[0]->Height(), cw = (w + 1) / 2, ch = (h + 1) / 2;
    std::vector<std::uint8_t> y(static_cast<std::size_t>(w * h)), u(static_cast<std::size_t>(cw * ch)), v(u.size());
    SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_0RGB32, w, h, AV_PIX_FMT_YUV420P, SWS_BILINEAR | SWS_ACCURATE_RND,
        nullptr, nullptr, nullptr);
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(sws, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    batch::TYuvConverter converter;
    std::int64_t converted = 0, blocks = 0;
    std::size_t next = 0;
    for (auto _ : state) {
        const vcl::TBitmap& frame = *frames[next];
        if (swscale) {
            const auto* pixels = reinterpret_cast<const std::uint8_t*>(frame.PixelData().data());
            const std::uint8_t* source[1] = {pixels};
            const int stride[1] = {frame.Stride()};
            std::uint8_t* planes[3] = {y.data(), u.data(), v.data()};
            const int strides[3] = {w, cw, cw};
            sws_scale(sws, source, stride, 0, h, planes, strides);
        } else {
            converter.Convert(frame, {y.data(), u.data(), v.data(), w, cw, cw});
            converted += converter.ConvertedBlocks();
            blocks += converter.Blocks();
        }
        benchmark::DoNotOptimize(y.data());
        next = (next + 1) % frames.size();
    }
    sws_freeContext(sws);
    if (blocks > 0)
        state.counters["converted"] = static_cast<double>(converted) / static_cast<double>(blocks);
    state.counters["still MBs"] = StillMacroblocks(frames);
}

// Encoders run threads of their own: process CPU time shows their whole cost, real time what
// the user waits.
BENCHMARK(BM_Tick)->Iterations(1200)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TickAndVideo)
    ->DenseRange(0, 3)
    ->Iterations(600)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VideoOnly)
    ->DenseRange(0, 3)
    ->Iterations(600)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_ToYuv)->DenseRange(0, 1)->Iterations(600)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
