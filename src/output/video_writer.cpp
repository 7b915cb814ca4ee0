// Encodes the drawing area's frames with libavcodec and muxes them with libavformat into a TSafeOutput.
#include "output/video_writer.h"

#include "output/safe_output.h"
#include "output/video_frames.h"
#include "output/yuv_conversion.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace batch {

namespace {

struct TFormatInfo {
    const char* Extension;
    const char* Muxer;
    const char* Encoder;
};

constexpr TFormatInfo Formats[] = {
    {".mp4", "mp4", "libx264"},
    {".webm", "webm", "libvpx-vp9"},
    {".gif", "gif", "gif"},
    {".mkv", "matroska", "ffv1"},
};

const TFormatInfo& InfoOf(TVideoFormat format)
{
    return Formats[static_cast<int>(format)];
}

// FFmpeg reports details of a failure through its log, on standard error by default. The tool
// keeps its standard error to its own one-line messages, so the last error line is kept here
// and added to the message of the call that failed.
std::mutex LogMutex;
std::string LastLibraryError;

void KeepErrorLine(void*, int level, const char* format, va_list args)
{
    if (level > AV_LOG_ERROR)
        return;
    char line[512];
    std::vsnprintf(line, sizeof line, format, args);
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    const std::lock_guard<std::mutex> lock(LogMutex);
    LastLibraryError = text;
}

void TakeOverLibraryLog()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(KeepErrorLine); });
    const std::lock_guard<std::mutex> lock(LogMutex);
    LastLibraryError.clear();
}

std::string LibraryError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    std::string message = text;
    const std::lock_guard<std::mutex> lock(LogMutex);
    if (!LastLibraryError.empty() && LastLibraryError != message)
        message += " (" + LastLibraryError + ")";
    LastLibraryError.clear();
    return message;
}

#if LIBAVFORMAT_VERSION_MAJOR >= 61
using TWriteBuffer = const std::uint8_t*;
#else
using TWriteBuffer = std::uint8_t*;
#endif

} // namespace

struct TVideoWriter::TEncoder {
    TVideoFormat Format = TVideoFormat::Mp4;
    std::int32_t Width = 0, Height = 0; // of the frames; the codec's may be padded
    TSafeOutput File;
    std::string WriteError; // why the file refused bytes, when it did
    const AVOutputFormat* Container = nullptr;
    AVCodecContext* Codec = nullptr;
    AVFormatContext* Muxer = nullptr;
    AVIOContext* Io = nullptr;
    AVStream* Stream = nullptr;
    AVFrame* Frame = nullptr;
    AVPacket* Packet = nullptr;
    TYuvConverter Yuv;
    TFramePalette Palette;
    std::int64_t NextPts = 0;
    bool HeaderWritten = false;
    bool TrailerWritten = false;
    bool Abandoned = false; // the video is given up: bytes and seeks no longer reach the file

    ~TEncoder()
    {
        // Some muxers free what they hold between packets only when the trailer is written (the
        // GIF muxer its last packet): a video given up after its header still gets a trailer,
        // which goes nowhere.
        if (HeaderWritten && !TrailerWritten) {
            Abandoned = true;
            av_write_trailer(Muxer);
        }
        av_packet_free(&Packet);
        av_frame_free(&Frame);
        avcodec_free_context(&Codec);
        avformat_free_context(Muxer);
        if (Io)
            av_freep(&Io->buffer);
        avio_context_free(&Io);
        // File's own destructor removes the temporary file of a video that was not finished.
    }

    bool Fail(int code, const std::string& what, std::string& error)
    {
        error = !WriteError.empty() ? WriteError : what + ": " + LibraryError(code);
        return false;
    }

    static int WritePacket(void* opaque, TWriteBuffer data, int size)
    {
        auto* self = static_cast<TEncoder*>(opaque);
        if (self->Abandoned)
            return size;
        std::string error;
        if (!self->File.Write(data, static_cast<std::size_t>(size), error)) {
            if (self->WriteError.empty())
                self->WriteError = error;
            return AVERROR(EIO);
        }
        return size;
    }

    static std::int64_t Seek(void* opaque, std::int64_t offset, int whence)
    {
        if (static_cast<TEncoder*>(opaque)->Abandoned)
            return AVERROR(ESPIPE);
        const int fd = static_cast<TEncoder*>(opaque)->File.Descriptor();
        if (whence & AVSEEK_SIZE) {
            struct stat st;
            return fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : AVERROR(errno);
        }
        const off_t at = lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
        return at < 0 ? AVERROR(errno) : static_cast<std::int64_t>(at);
    }

    // The encoder, set up for the format, and a frame buffer of its picture format.
    bool OpenCodec(int fps, std::string& error);
    bool FindEncoder(const AVCodec*& encoder, std::string& error);
    void DescribePictures(int fps); // size, timing, threads, headers
    void SetYuv420(int fps);
    void SetH264Options(int fps, AVDictionary*& options);
    void SetVp9Options(int fps, AVDictionary*& options);
    void SetFfv1Options(int fps, AVDictionary*& options);
    bool AllocateFrame(std::string& error);
    bool StartMuxer(std::string& error);
    bool Convert(const vcl::TBitmap& bitmap, std::string& error);
    bool Send(const AVFrame* frame, std::string& error);
};

bool TVideoWriter::TEncoder::OpenCodec(int fps, std::string& error)
{
    const AVCodec* encoder = nullptr;
    if (!FindEncoder(encoder, error))
        return false;
    DescribePictures(fps);
    AVDictionary* options = nullptr;
    switch (Format) {
    case TVideoFormat::Mp4:
        SetH264Options(fps, options);
        break;
    case TVideoFormat::Webm:
        SetVp9Options(fps, options);
        break;
    case TVideoFormat::Gif:
        Codec->pix_fmt = AV_PIX_FMT_PAL8;
        break;
    case TVideoFormat::Mkv:
        SetFfv1Options(fps, options);
        break;
    }
    const int code = avcodec_open2(Codec, encoder, &options);
    av_dict_free(&options);
    if (code < 0)
        return Fail(code, std::string("cannot start the ") + InfoOf(Format).Encoder + " encoder", error);
    return AllocateFrame(error);
}

bool TVideoWriter::TEncoder::FindEncoder(const AVCodec*& encoder, std::string& error)
{
    const TFormatInfo& info = InfoOf(Format);
    encoder = avcodec_find_encoder_by_name(info.Encoder);
    Container = av_guess_format(info.Muxer, nullptr, nullptr);
    if (!encoder || !Container) {
        error = std::string("this FFmpeg has no ") + (encoder ? info.Muxer : info.Encoder) + " support";
        return false;
    }
    Codec = avcodec_alloc_context3(encoder);
    Frame = av_frame_alloc();
    Packet = av_packet_alloc();
    if (!Codec || !Frame || !Packet) {
        error = std::strerror(ENOMEM);
        return false;
    }
    return true;
}

void TVideoWriter::TEncoder::DescribePictures(int fps)
{
    const bool h264 = Format == TVideoFormat::Mp4;
    Codec->width = h264 ? Width + (Width & 1) : Width;
    Codec->height = h264 ? Height + (Height & 1) : Height;
    Codec->time_base = AVRational{1, fps};
    Codec->framerate = AVRational{fps, 1};
    Codec->sample_aspect_ratio = AVRational{1, 1};
    Codec->thread_count = 0; // as many as the machine has
    if (Container->flags & AVFMT_GLOBALHEADER)
        Codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
}

void TVideoWriter::TEncoder::SetYuv420(int fps)
{
    Codec->pix_fmt = AV_PIX_FMT_YUV420P;
    // Tagged as what TYuvConverter computes, so that players turn it back the same way.
    Codec->color_range = AVCOL_RANGE_MPEG;
    Codec->colorspace = AVCOL_SPC_BT709;
    Codec->color_primaries = AVCOL_PRI_BT709;
    Codec->color_trc = AVCOL_TRC_BT709;
    Codec->gop_size = 10 * fps; // a key frame every ten seconds of video
}

void TVideoWriter::TEncoder::SetH264Options(int fps, AVDictionary*& options)
{
    SetYuv420(fps);
    // The cheapest standard preset: no B-frames, no scene-cut detection, no rate-control
    // lookahead, no macroblock tree, CAVLC, no deblocking. CRF keeps the quality alike on busy
    // and quiet frames; a constant quantizer saves CRF's low-resolution analysis, but at the same
    // quality its files are half as large again and cost nearly as much to code (bench/README.md).
    av_dict_set(&options, "preset", "ultrafast", 0);
    av_dict_set(&options, "crf", "23", 0);
}

void TVideoWriter::TEncoder::SetVp9Options(int fps, AVDictionary*& options)
{
    SetYuv420(fps);
    Codec->bit_rate = 0; // constant quality
    av_dict_set(&options, "crf", "30", 0);
    av_dict_set(&options, "deadline", "realtime", 0);
    av_dict_set(&options, "cpu-used", "8", 0);
    av_dict_set(&options, "row-mt", "1", 0);
}

void TVideoWriter::TEncoder::SetFfv1Options(int, AVDictionary*& options)
{
    Codec->pix_fmt = AV_PIX_FMT_0RGB32; // the bitmap's own 0xffRRGGBB words
    // Measured on 200 swarming agents over 500 ticks at 800 x 600 (bench/README.md): the Golomb
    // coder, FFV1's default for 8-bit pictures, takes 99 MB; the range coder with the large
    // context model 15 MB, the same pixels. Key frames (where the coder's adapted states start
    // afresh) every ten frames came out a little smaller than every 1, 30 or 600, and keep every
    // frame a short seek away. Four slices let four threads code a frame at once and cost a few
    // per cent, where 16 or 24 cost 3 to 7.
    av_dict_set(&options, "level", "3", 0);
    av_dict_set(&options, "coder", "range_def", 0);
    av_dict_set(&options, "context", "1", 0);
    av_dict_set(&options, "slicecrc", "1", 0);
    Codec->slices = 4;
    Codec->gop_size = 10;
}

bool TVideoWriter::TEncoder::AllocateFrame(std::string& error)
{
    Frame->format = Codec->pix_fmt;
    Frame->width = Codec->width;
    Frame->height = Codec->height;
    Frame->color_range = Codec->color_range;
    Frame->colorspace = Codec->colorspace;
    Frame->color_primaries = Codec->color_primaries;
    Frame->color_trc = Codec->color_trc;
    if (const int c = av_frame_get_buffer(Frame, 0); c < 0)
        return Fail(c, "cannot allocate a frame", error);
    return true;
}

bool TVideoWriter::TEncoder::StartMuxer(std::string& error)
{
    const TFormatInfo& info = InfoOf(Format);
    if (const int c = avformat_alloc_output_context2(&Muxer, Container, nullptr, nullptr); c < 0)
        return Fail(c, std::string("cannot start the ") + info.Muxer + " muxer", error);
    Stream = avformat_new_stream(Muxer, nullptr);
    if (!Stream) {
        error = std::strerror(ENOMEM);
        return false;
    }
    Stream->time_base = Codec->time_base;
    Stream->avg_frame_rate = Codec->framerate;
    if (const int c = avcodec_parameters_from_context(Stream->codecpar, Codec); c < 0)
        return Fail(c, "cannot describe the stream", error);

    constexpr int BufferSize = 1 << 16;
    auto* buffer = static_cast<unsigned char*>(av_malloc(BufferSize));
    const bool seekable = File.Seekable();
    Io = buffer ? avio_alloc_context(buffer, BufferSize, 1, this, nullptr, WritePacket, seekable ? Seek : nullptr)
                : nullptr;
    if (!Io) {
        av_free(buffer);
        error = std::strerror(ENOMEM);
        return false;
    }
    Io->seekable = seekable ? AVIO_SEEKABLE_NORMAL : 0;
    Muxer->pb = Io;
    Muxer->flags |= AVFMT_FLAG_CUSTOM_IO;

    AVDictionary* options = nullptr;
    // A pipe or a device cannot go back to write the index at the start: MP4 then goes out in
    // fragments, each complete in itself.
    if (Format == TVideoFormat::Mp4 && !seekable)
        av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
    const int code = avformat_write_header(Muxer, &options);
    av_dict_free(&options);
    if (code < 0)
        return Fail(code, "cannot write the video's header", error);
    HeaderWritten = true;
    return true;
}

bool TVideoWriter::TEncoder::Convert(const vcl::TBitmap& bitmap, std::string& error)
{
    // A frame the encoder still holds gets a new buffer with a copy of the old contents: the
    // planes keep the previous frame either way, which the YUV conversion builds on.
    if (const int c = av_frame_make_writable(Frame); c < 0)
        return Fail(c, "cannot allocate a frame", error);
    switch (Format) {
    case TVideoFormat::Mp4:
    case TVideoFormat::Webm:
        Yuv.Convert(bitmap,
            {Frame->data[0], Frame->data[1], Frame->data[2], Frame->linesize[0], Frame->linesize[1],
                Frame->linesize[2]});
        PadLastColumnAndRow(Frame->data[0], Frame->linesize[0], Width, Height, Frame->width, Frame->height);
        break;
    case TVideoFormat::Gif:
        Palette.Map(bitmap, Frame->data[0], Frame->linesize[0]);
        std::memcpy(Frame->data[1], Palette.Entries().data(), AVPALETTE_SIZE);
        break;
    case TVideoFormat::Mkv:
        for (std::int32_t y = 0; y < Height; ++y)
            std::memcpy(Frame->data[0] + static_cast<std::ptrdiff_t>(y) * Frame->linesize[0], bitmap.ScanLine(y),
                static_cast<std::size_t>(bitmap.Stride()));
        break;
    }
    return true;
}

bool TVideoWriter::TEncoder::Send(const AVFrame* frame, std::string& error)
{
    int code = avcodec_send_frame(Codec, frame);
    if (code < 0)
        return Fail(code, "cannot encode a frame", error);
    for (;;) {
        code = avcodec_receive_packet(Codec, Packet);
        if (code == AVERROR(EAGAIN) || code == AVERROR_EOF)
            break;
        if (code < 0)
            return Fail(code, "cannot encode a frame", error);
        av_packet_rescale_ts(Packet, Codec->time_base, Stream->time_base);
        Packet->stream_index = Stream->index;
        code = av_interleaved_write_frame(Muxer, Packet);
        if (code < 0 || Io->error < 0)
            return Fail(code < 0 ? code : Io->error, "cannot write a frame", error);
    }
    return true;
}

bool VideoFormatOf(const std::string& path, TVideoFormat& format)
{
    const std::string ext = FileExtension(path);
    for (int i = 0; i < static_cast<int>(std::size(Formats)); ++i) {
        if (ext == Formats[i].Extension) {
            format = static_cast<TVideoFormat>(i);
            return true;
        }
    }
    return false;
}

bool VideoFormatNamed(const std::string& name, TVideoFormat& format)
{
    for (int i = 0; i < static_cast<int>(std::size(Formats)); ++i) {
        if (name == Formats[i].Extension + 1) {
            format = static_cast<TVideoFormat>(i);
            return true;
        }
    }
    return false;
}

const char* VideoFormatNames()
{
    return "mp4, webm, gif or mkv";
}

bool ResolveVideoFormat(const std::string& path, const std::string& formatName, TVideoFormat& format,
    std::string& error)
{
    const std::string ext = path == StandardOutputPath ? std::string() : FileExtension(path);
    TVideoFormat named = TVideoFormat::Mp4;
    if (!formatName.empty() && !VideoFormatNamed(formatName, named)) {
        error = "unknown format '" + formatName + "' (use " + VideoFormatNames() + ")";
        return false;
    }
    if (ext.empty()) {
        if (formatName.empty()) {
            error = path == StandardOutputPath
                ? std::string("standard output needs a format (") + VideoFormatNames() + ")"
                : "no extension and no format (use " + std::string(VideoExtensions())
                    + ", or a format: " + VideoFormatNames() + ")";
            return false;
        }
        format = named;
        return true;
    }
    if (!VideoFormatOf(path, format)) {
        error = "unknown extension (use " + std::string(VideoExtensions()) + ")";
        return false;
    }
    if (!formatName.empty() && format != named) {
        error = "its extension " + ext + " is not the format " + formatName;
        return false;
    }
    return true;
}

int DefaultFpsOf(TVideoFormat format)
{
    return format == TVideoFormat::Gif ? MaxGifFps : DefaultFps;
}

const char* VideoExtensions()
{
    return ".mp4, .webm, .gif or .mkv";
}

TVideoWriter::TVideoWriter() = default;

TVideoWriter::~TVideoWriter() = default;

bool TVideoWriter::IsOpen() const
{
    return FEncoder != nullptr;
}

bool TVideoWriter::Open(const std::string& path, std::int32_t width, std::int32_t height, int fps, std::string& error)
{
    TVideoFormat format;
    if (!VideoFormatOf(path, format)) {
        Abandon();
        error = "unknown extension (use " + std::string(VideoExtensions()) + ")";
        return false;
    }
    return Open(path, format, width, height, fps, error);
}

bool TVideoWriter::Open(const std::string& path, TVideoFormat format, std::int32_t width, std::int32_t height, int fps,
    std::string& error)
{
    Abandon();
    auto encoder = std::make_unique<TEncoder>();
    encoder->Format = format;
    if (fps == 0)
        fps = DefaultFpsOf(encoder->Format);
    if (encoder->Format == TVideoFormat::Gif && fps > MaxGifFps) {
        error = "a GIF shows at most " + std::to_string(MaxGifFps) + " frames a second, not " + std::to_string(fps)
            + " (its frame delays are whole hundredths of a second)";
        return false;
    }
    if (width <= 0 || height <= 0 || fps < MinFps || fps > MaxFps) {
        error = "no frame size or frame rate to encode";
        return false;
    }
    TakeOverLibraryLog();
    encoder->Width = width;
    encoder->Height = height;
    // The encoder first: a format this FFmpeg cannot write creates no file.
    const auto openFile = [&] {
        return path == StandardOutputPath ? encoder->File.OpenStandardOutput(error) : encoder->File.Open(path, error);
    };
    if (!encoder->OpenCodec(fps, error) || !openFile() || !encoder->StartMuxer(error))
        return false;
    FEncoder = std::move(encoder);
    FPath = path;
    FFrames = 0;
    return true;
}

bool TVideoWriter::AddFrame(const vcl::TBitmap& frame, std::string& error)
{
    if (!FEncoder) {
        error = "no video is open";
        return false;
    }
    TEncoder& e = *FEncoder;
    if (frame.Width() != e.Width || frame.Height() != e.Height) {
        error = "the frame size changed";
        Abandon();
        return false;
    }
    if (!e.Convert(frame, error)) {
        Abandon();
        return false;
    }
    e.Frame->pts = e.NextPts++;
    if (!e.Send(e.Frame, error)) {
        Abandon();
        return false;
    }
    ++FFrames;
    return true;
}

bool TVideoWriter::Finish(std::string& error)
{
    if (!FEncoder) {
        error = "no video is open";
        return false;
    }
    if (FFrames == 0) {
        // A file of no frame is no video in any of the formats: MP4 without a stream, Matroska and
        // WebM with elements readers reject, a GIF the muxer refuses. Nothing is written.
        error = "no frame to write (no tick ran while it was open)";
        FEncoder.reset();
        return false;
    }
    TEncoder& e = *FEncoder;
    bool ok = e.Send(nullptr, error);
    if (ok) {
        const int code = av_write_trailer(e.Muxer);
        e.TrailerWritten = true;
        avio_flush(e.Io);
        if (code < 0 || e.Io->error < 0)
            ok = e.Fail(code < 0 ? code : e.Io->error, "cannot write the video's end", error);
    }
    ok = ok && e.File.Commit(error);
    FEncoder.reset(); // removes the temporary file when anything above failed
    return ok;
}

void TVideoWriter::Abandon()
{
    FEncoder.reset();
}

} // namespace batch
