// Tests of ruziveduz-batch's videos: decoded back with libavformat and compared with the PNG frames of the same run.
#include "batch_files.h"
#include "programrun.h"
#include "script/script.h"
#include "video_decoding.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using batchtest::DecodeVideo;
using batchtest::TDecodedVideo;
using batchtest::TRgbImage;

TRgbImage ReadPng(const std::string& path)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    TRgbImage result;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        ADD_FAILURE() << path << ": " << image.message;
        return result;
    }
    image.format = PNG_FORMAT_RGB;
    result.Rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, result.Rgb.data(), 0, nullptr)) {
        ADD_FAILURE() << path << ": " << image.message;
        return {};
    }
    result.Width = static_cast<int>(image.width);
    result.Height = static_cast<int>(image.height);
    return result;
}

// The luma plane that BT.709 in limited range gives the picture, computed by libswscale: a reference
// independent of the writer's own conversion (TYuvConverter).
std::vector<unsigned char> LumaOf(const TRgbImage& picture)
{
    SwsContext* sws = sws_getContext(picture.Width, picture.Height, AV_PIX_FMT_RGB24, picture.Width, picture.Height,
        AV_PIX_FMT_YUV420P, SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(sws, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    const int cw = (picture.Width + 1) / 2, ch = (picture.Height + 1) / 2;
    std::vector<unsigned char> y(static_cast<std::size_t>(picture.Width * picture.Height));
    std::vector<unsigned char> u(static_cast<std::size_t>(cw * ch)), v(u.size());
    std::uint8_t* planes[3] = {y.data(), u.data(), v.data()};
    const int strides[3] = {picture.Width, cw, cw};
    const std::uint8_t* source[1] = {picture.Rgb.data()};
    const int sourceStride[1] = {picture.Width * 3};
    sws_scale(sws, source, sourceStride, 0, picture.Height, planes, strides);
    sws_freeContext(sws);
    return y;
}

// Peak signal-to-noise ratio of the picture's region of a frame (which may be padded) against the
// picture: channels values a pixel, rows of rowBytes in the frame and the picture; infinite when equal.
double Psnr(const std::vector<unsigned char>& frame, int frameWidth, const std::vector<unsigned char>& picture,
    int width, int height, int channels)
{
    double squares = 0;
    const auto rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    const auto frameRowBytes = static_cast<std::size_t>(frameWidth) * static_cast<std::size_t>(channels);
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y)
        for (std::size_t x = 0; x < rowBytes; ++x) {
            const double d = double(frame[y * frameRowBytes + x]) - double(picture[y * rowBytes + x]);
            squares += d * d;
        }
    if (squares == 0)
        return std::numeric_limits<double>::infinity();
    const double mse = squares / (double(channels) * width * height);
    return 10 * std::log10(255.0 * 255.0 / mse);
}

class BatchVideo : public batchtest::TBatchFolder {
protected:
    int Run(const std::string& script, int ppi = 120, const batch::TBatchOptions& options = {})
    {
        std::istringstream in(script);
        std::ostringstream out, err;
        const int status = batch::RunBatchScript(in, "t.txt", ppi, out, err, options);
        Err = err.str();
        return status;
    }

    // Ticks, each followed by its frame as a png: prefix0.png, prefix1.png, ... in the scratch folder.
    std::string TicksWithFrames(int ticks, const std::string& prefix) const
    {
        std::string script;
        for (int i = 0; i < ticks; ++i)
            script += "tick\npng " + File(prefix + std::to_string(i) + ".png") + "\n";
        return script;
    }

    // Expects the decoded frames from first on to be the png frames prefix0.png, prefix1.png, ...:
    // exactly, or for YUV video within the given PSNR in RGB and in luma (the RGB figure is bounded
    // by 4:2:0 itself, which halves the colour resolution of one-pixel grid lines; luma shows the
    // codec's own loss).
    void ExpectFrames(const TDecodedVideo& video, std::size_t first, int count, const std::string& prefix,
        double minRgbPsnr = Exact, double minLumaPsnr = Exact)
    {
        ASSERT_GE(video.Frames.size(), first + static_cast<std::size_t>(count));
        double worstRgb = Exact, worstLuma = Exact;
        for (int i = 0; i < count; ++i) {
            const TRgbImage picture = ReadPng(File(prefix + std::to_string(i) + ".png"));
            const TRgbImage& frame = video.Frames[first + static_cast<std::size_t>(i)];
            worstRgb = std::min(worstRgb, Psnr(frame.Rgb, frame.Width, picture.Rgb, picture.Width, picture.Height, 3));
            if (!frame.Luma.empty())
                worstLuma = std::min(worstLuma,
                    Psnr(frame.Luma, frame.Width, LumaOf(picture), picture.Width, picture.Height, 1));
        }
        EXPECT_GE(worstRgb, minRgbPsnr) << "worst frame's RGB PSNR in dB";
        EXPECT_GE(worstLuma, minLumaPsnr) << "worst frame's luma PSNR in dB";
        if (std::isfinite(worstRgb))
            std::printf("    %s: worst PSNR %.2f dB in RGB, %.2f dB in luma\n", video.Codec.c_str(), worstRgb,
                worstLuma);
    }

    static constexpr double Exact = std::numeric_limits<double>::infinity();
};

TEST_F(BatchVideo, EachFormatHoldsOneFramePerTickAtTheAskedSizeAndRate)
{
    const struct {
        const char* Name;
        const char* Codec;
        const char* PixelFormat;
        double MinRgbPsnr, MinLumaPsnr; // infinite: every pixel exact
    } formats[] = {
        {"v.mp4", "h264", "yuv420p", 17, 40},
        {"v.webm", "vp9", "yuv420p", 17, 38},
        {"v.gif", "gif", "", Exact, Exact},
        {"v.mkv", "ffv1", "bgr0", Exact, Exact},
    };
    constexpr int WarmUp = 20, Framed = 8;
    const std::string script = "create\ncreate\ncells on\nlines on\nmouse 300 280\ntick " + std::to_string(WarmUp)
        + "\n" + TicksWithFrames(Framed, "f");
    for (const int ppi : {120, 109}) {
        for (const auto& f : formats) {
            SCOPED_TRACE(std::string(f.Name) + " at " + std::to_string(ppi) + " ppi");
            batch::TBatchOptions options;
            options.VideoPath = File(f.Name);
            options.Fps = 30;
            ASSERT_EQ(Run(script, ppi, options), 0) << Err;
            const TDecodedVideo video = DecodeVideo(File(f.Name));
            EXPECT_EQ(video.Codec, f.Codec);
            if (*f.PixelFormat) {
                EXPECT_EQ(video.PixelFormat, f.PixelFormat);
            }
            if (video.PixelFormat == "yuv420p") { // players must know how to turn it back into RGB
                EXPECT_EQ(video.ColorSpace, AVCOL_SPC_BT709);
                EXPECT_EQ(video.ColorRange, AVCOL_RANGE_MPEG);
            }
            const int w = ppi == 120 ? 800 : 727, h = ppi == 120 ? 600 : 545;
            // H.264 in 4:2:0 takes even sizes only: one column and one row more, repeating the last.
            const bool padded = video.Codec == "h264" && ppi == 109;
            EXPECT_EQ(video.Width, padded ? w + 1 : w);
            EXPECT_EQ(video.Height, padded ? h + 1 : h);
            if (video.Codec != "gif") { // GIF counts time in hundredths of a second
                EXPECT_EQ(av_cmp_q(video.FrameRate, AVRational{30, 1}), 0)
                    << video.FrameRate.num << "/" << video.FrameRate.den;
            }
            EXPECT_EQ(video.Frames.size(), static_cast<std::size_t>(WarmUp + Framed));
            ExpectFrames(video, WarmUp, Framed, "f", f.MinRgbPsnr, f.MinLumaPsnr);
        }
    }
}

TEST_F(BatchVideo, VideoCommandsHoldOnlyTheTicksInsideThem)
{
    // Ticks 1-3 in no video, 4-6 in a.mkv, 7-8 in none, 9-10 in b.mkv, 11 in c.gif, which the next
    // "video" ends; 12 in d.mkv, which the end of the script finishes.
    const std::string script = "create\ncells on\n" + TicksWithFrames(3, "x") + "video " + File("a.mkv") + "\n"
        + TicksWithFrames(3, "a") + "video off\n" + TicksWithFrames(2, "y") + "video " + File("b.mkv") + "\n"
        + TicksWithFrames(2, "b") + "video " + File("c.gif") + "\n" + TicksWithFrames(1, "c") + "video " + File("d.mkv")
        + "\n" + TicksWithFrames(1, "d");
    ASSERT_EQ(Run(script), 0) << Err;
    const struct {
        const char* File;
        const char* Prefix;
        int Frames;
    } videos[] = {{"a.mkv", "a", 3}, {"b.mkv", "b", 2}, {"c.gif", "c", 1}, {"d.mkv", "d", 1}};
    for (const auto& v : videos) {
        SCOPED_TRACE(v.File);
        const TDecodedVideo video = DecodeVideo(File(v.File));
        EXPECT_EQ(video.Frames.size(), static_cast<std::size_t>(v.Frames));
        ExpectFrames(video, 0, v.Frames, v.Prefix);
    }
}

TEST_F(BatchVideo, VideoLinesThatCannotBeUnderstoodStopTheRun)
{
    const struct {
        const char* Line;
        const char* Message;
    } cases[] = {
        {"video", "video: missing argument (usage: video FILE [every N] [fps N] [format F]|off)"},
        {"video a.mp4 b.mp4",
            "video: unexpected argument 'b.mp4' (usage: video FILE [every N] [fps N] [format F]|off)"},
        {"video off", "video: no video is being written"},
        {"video clip",
            "video: 'clip': no extension and no format (use .mp4, .webm, .gif or .mkv, or a format: mp4, "
            "webm, gif or mkv)"},
        {"video clip.avi format mkv", "video: 'clip.avi': unknown extension (use .mp4, .webm, .gif or .mkv)"},
        {"video a.mp4 format mkv", "video: 'a.mp4': its extension .mp4 is not the format mkv"},
        {"video clip format avi", "video: 'clip': unknown format 'avi' (use mp4, webm, gif or mkv)"},
        {"video a.mkv every 0", "video: every takes 1 or more ticks, not 0"},
        {"video a.mkv fps 1001", "video: fps takes 1 to 1000 frames a second, not 1001"},
        {"video a.mkv fps 5 fps 6", "video: fps given twice"},
        {"video a.mkv every", "video: every needs a value (usage: video FILE [every N] [fps N] [format F]|off)"},
        {"video a.gif fps 60",
            "video: cannot write 'a.gif': a GIF shows at most 50 frames a second, not 60 (its "
            "frame delays are whole hundredths of a second)"},
        {"video -", "video: standard output takes a video only from the command line (--video -)"},
        {"png f.png every 2", "png: a series needs %d or %0Nd in its file name to count the frames"},
        {"png off", "png: no series of frames is being written"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Run(std::string("tick\n") + c.Line + "\n"), 2) << c.Line;
        EXPECT_EQ(Err, std::string("t.txt:2: ") + c.Message + "\n") << c.Line;
    }
    // Ticks ran, but none that every keeps: no frame, and no file.
    EXPECT_EQ(Run("tick\nvideo " + File("none.mkv") + " every 5\ntick 3\nvideo off\n"), 2);
    EXPECT_EQ(Err,
        "t.txt:4: video: cannot write '" + File("none.mkv")
            + "': no frame to write (no tick whose count is a multiple of 5 ran while it was open)\n");
    // A run that stops leaves no unfinished video.
    EXPECT_EQ(Run("video " + File("gone.mkv") + "\ntick 2\nbogus\n"), 2);
    EXPECT_FALSE(batchtest::fs::exists(File("gone.mkv")));
    EXPECT_EQ(batchtest::fs::directory_iterator(Dir), batchtest::fs::directory_iterator());
}

TEST_F(BatchVideo, TheProgramTakesVideoAndFrameRateOptions)
{
    // A GIF's delays are whole hundredths of a second: 50 frames a second unless fewer are asked for.
    EXPECT_EQ(RunProgram("--video=v.gif -", "create\ntick 3\n"), 0) << Err;
    const TDecodedVideo gif = DecodeVideo(File("v.gif"));
    EXPECT_EQ(gif.Frames.size(), 3u);
    EXPECT_EQ(av_cmp_q(gif.FrameRate, AVRational{50, 1}), 0) << gif.FrameRate.num << "/" << gif.FrameRate.den;
    EXPECT_EQ(RunProgram("--fps 10 --video v.mkv", "create\ntick 2\nvideo w.gif\ntick\n"), 0) << Err;
    EXPECT_EQ(av_cmp_q(DecodeVideo(File("v.mkv")).FrameRate, AVRational{10, 1}), 0);
    EXPECT_EQ(DecodeVideo(File("w.gif")).Frames.size(), 1u);
    for (const char* args : {"--fps", "--fps 0", "--fps 1001", "--fps 2.5", "--video", "--video v.avi", "--video v",
             "--video v.gif --fps 60", "--every 0", "--format mkv", "--video v --format avi",
             "--video v.mp4 --format mkv", "--video - --table -", "--video -"}) {
        EXPECT_EQ(RunProgram(args, ""), 2) << args;
        EXPECT_NE(Err.find("Try 'ruziveduz-batch --help'"), std::string::npos) << args;
    }
    EXPECT_EQ(RunProgram("--help", ""), 0);
    for (const char* text : {"--video FILE", "--fps N", "--every N", "--format F", "\n  video FILE [every N] [fps N]"})
        EXPECT_NE(Out.find(text), std::string::npos) << text;
}

// One frame every N ticks: --every and --fps for the run's video, every and fps on a video line, a
// png series, and a table line taking --every; the frames are those of the ticks counted so.
TEST_F(BatchVideo, EveryAndFpsKeepOneFrameEveryNTicksAtTheAskedRate)
{
    const struct {
        const char* Args;
        const char* Script;
        const char* Video;
        int Frames, Fps;
    } cases[] = {
        {"--every 10 --fps 25 --video v.mkv", "create\ntick 95\n", "v.mkv", 9, 25},
        {"--every 10", "create\ntick 5\nvideo v.gif every 3 fps 10\ntick 10\n", "v.gif", 4, 10}, // 6, 9, 12, 15
        {"--every 4 --fps 5", "create\nvideo v.mkv\ntick 9\n", "v.mkv", 2, 5}, // 4 and 8
        {"", "create\nvideo v format mkv every 2\ntick 5\n", "v", 2, 60}, // no extension: the format named
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Args) + " | " + c.Script);
        ASSERT_EQ(RunProgram(c.Args, c.Script), 0) << Err;
        const TDecodedVideo video = DecodeVideo(File(c.Video));
        EXPECT_EQ(video.Frames.size(), static_cast<std::size_t>(c.Frames));
        EXPECT_EQ(av_cmp_q(video.FrameRate, AVRational{c.Fps, 1}), 0)
            << video.FrameRate.num << "/" << video.FrameRate.den;
        batchtest::fs::remove(File(c.Video));
    }

    // Frames 0 and 1 of the series are ticks 4 and 8, the same pictures as the video's every 4.
    ASSERT_EQ(RunProgram("--every 4 --video v.mkv",
                  "create\ncells on\npng s%d.png every 4\ntick 10\npng off\ntick 4\npng t.png\n"),
        0)
        << Err;
    EXPECT_TRUE(batchtest::fs::exists(File("s1.png")));
    EXPECT_FALSE(batchtest::fs::exists(File("s2.png"))) << "the series went on after png off";
    const TDecodedVideo video = DecodeVideo(File("v.mkv"));
    ASSERT_EQ(video.Frames.size(), 3u); // ticks 4, 8 and 12
    ExpectFrames(video, 0, 2, "s");

    // A table line without every takes --every.
    ASSERT_EQ(RunProgram("--every 5", "create\ntable -\ntick 12\n"), 0) << Err;
    EXPECT_EQ(Out.substr(Out.find('\n') + 1, 2), "5,");
    EXPECT_EQ(std::count(Out.begin(), Out.end(), '\n'), 3); // the header, ticks 5 and 10
}

// A film to standard output, in each format a player reads from a pipe (GIF is read by ffprobe only
// from a file that it can seek in), decoded by ffprobe straight from the pipe.
TEST_F(BatchVideo, AFilmToStandardOutputIsDecodedFromThePipe)
{
    if (std::system("command -v ffprobe >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffprobe is not installed (scripts/setup.sh installs it)";
    std::ofstream(File("s.txt")) << "create\ncreate\ntick 30\n";
    for (const char* format : {"mp4", "webm", "mkv"}) {
        SCOPED_TRACE(format);
        const std::string command = "cd '" + Dir.string() + "' && set -o pipefail && '" + RUZIVEDUZ_BATCH_PROGRAM
            + "' --video - --format " + format + " --every 3 s.txt 2>err.txt | ffprobe -v error -count_frames"
            + " -show_entries stream=codec_name,nb_read_frames -of compact=p=0 -i pipe:0 >probe.txt 2>&1";
        const int status = std::system(("bash -c \"" + command + "\"").c_str());
        EXPECT_EQ(status, 0) << batchtest::Slurp(File("err.txt")) << batchtest::Slurp(File("probe.txt"));
        const std::string codec = std::string(format) == "mp4" ? "h264"
            : std::string(format) == "webm"                    ? "vp9"
                                                               : "ffv1";
        EXPECT_EQ(batchtest::Slurp(File("probe.txt")), "codec_name=" + codec + "|nb_read_frames=10\n");
    }
    // Nothing else may share standard output with the film.
    EXPECT_EQ(RunProgram("--video - --format mkv", "create\ntick\nstate\n"), 2);
    EXPECT_EQ(Err, "<stdin>:3: state: standard output carries the video (--video -)\n");
}

// A lossless film of 200 swarming agents over 500 ticks: small, and every pixel of every frame
// the program's own, checked against the frames of the same run.
TEST_F(BatchVideo, ALosslessFilmOfTwoHundredAgentsOverFiveHundredTicksIsSmallAndExact)
{
    constexpr int Ticks = 500;
    constexpr std::uintmax_t MaxBytes = 25'000'000;
    const auto rgbHash = [](const unsigned char* rgb, std::size_t size) {
        std::uint64_t h = 1469598103934665603ull; // FNV-1a
        for (std::size_t i = 0; i < size; ++i)
            h = (h ^ rgb[i]) * 1099511628211ull;
        return h;
    };
    std::vector<std::uint64_t> frames;
    {
        TProgramRun run(batch::DefaultPpi, RuziVeduzLayout, [](const std::string&) {});
        std::ostringstream out, err;
        batch::TBatchOptions options;
        options.VideoPath = File("swarm.mkv");
        batch::TScriptRunner runner(run.Form(), out, err, options);
        runner.StartRunVideo();
        std::istringstream script("create\ncreate\n");
        batch::TScriptReader reader(script, "t.txt");
        for (batch::TScriptCommand command; reader.Next(command);)
            runner.Execute(command);
        batch::TScriptCommand tick;
        for (int t = 0; t < Ticks; ++t) {
            runner.Execute(tick);
            const vcl::TBitmap& frame = runner.Frame();
            std::vector<unsigned char> rgb(static_cast<std::size_t>(frame.Width()) * frame.Height() * 3);
            std::size_t i = 0;
            for (std::int32_t y = 0; y < frame.Height(); ++y)
                for (std::int32_t x = 0; x < frame.Width(); ++x, i += 3) {
                    const std::uint32_t p = frame.ScanLine(y)[x]; // 0xffRRGGBB
                    rgb[i] = static_cast<unsigned char>(p >> 16);
                    rgb[i + 1] = static_cast<unsigned char>(p >> 8);
                    rgb[i + 2] = static_cast<unsigned char>(p);
                }
            frames.push_back(rgbHash(rgb.data(), rgb.size()));
        }
        runner.FinishVideos();
    }
    const std::uintmax_t bytes = batchtest::fs::file_size(File("swarm.mkv"));
    std::printf("    %d frames of 800 x 600 in %.1f MB\n", Ticks, static_cast<double>(bytes) / 1e6);
    EXPECT_LE(bytes, MaxBytes);
    std::size_t decoded = 0, differing = 0;
    const TDecodedVideo video = DecodeVideo(File("swarm.mkv"), [&](const TRgbImage& image) {
        if (decoded < frames.size() && rgbHash(image.Rgb.data(), image.Rgb.size()) != frames[decoded])
            ++differing;
        ++decoded;
    });
    EXPECT_EQ(video.Codec, "ffv1");
    EXPECT_EQ(decoded, frames.size());
    EXPECT_EQ(differing, 0u);
}

} // namespace
