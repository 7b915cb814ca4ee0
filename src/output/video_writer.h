// Video files of the drawing area's frames (MP4, WebM, GIF, MKV) through FFmpeg's libraries, written safely.
#pragma once

#include "vcl/graphics.h"

#include <cstdint>
#include <memory>
#include <string>

namespace batch {

// The container and codec follow the file's extension.
enum class TVideoFormat {
    Mp4, // H.264 (libx264), yuv420p: plays in browsers and common players
    Webm, // VP9 (libvpx-vp9), yuv420p
    Gif, // animated GIF, a palette of the frames' own colours: exact
    Mkv, // FFV1 in Matroska, 32-bit RGB: lossless, every frame exactly the program's pixels
};

// Frame rates the tool accepts; one frame per tick. A GIF counts its frame delays in whole
// hundredths of a second, and players show a delay under two hundredths as a tenth of a second:
// its frame rate is at most 50, which is also its default.
constexpr int DefaultFps = 60;
constexpr int MinFps = 1;
constexpr int MaxFps = 1000;
constexpr int MaxGifFps = 50;

// The frame rate a video of that format gets when none is asked for.
int DefaultFpsOf(TVideoFormat format);

// The format that path's extension asks for (any case); false when it names none.
bool VideoFormatOf(const std::string& path, TVideoFormat& format);

// The extensions, for messages: ".mp4, .webm, .gif or .mkv".
const char* VideoExtensions();

// The format a format name asks for: "mp4", "webm", "gif" or "mkv", as the extensions without
// their dot; false for any other.
bool VideoFormatNamed(const std::string& name, TVideoFormat& format);

// The names, for messages: "mp4, webm, gif or mkv".
const char* VideoFormatNames();

// The path that stands for standard output.
inline const std::string StandardOutputPath = "-";

// The format of a video at path, given a format name (empty: none given): the name's format when
// path has no extension or the one it names ("-", standard output, has none), else the extension's.
// False with the reason in error for an unknown name or extension, a name that the extension
// contradicts, or neither a name nor an extension.
bool ResolveVideoFormat(const std::string& path, const std::string& formatName, TVideoFormat& format,
    std::string& error);

// One video being written: frames of a fixed size go in one by one; Finish completes the file.
// The file goes through TSafeOutput, so whatever stood at the path stays as it was until the
// video is complete, and is never touched when writing fails.
//
// H.264 in yuv420p needs even sizes: an odd width or height is padded by one column or row that
// repeats the last one (727 x 545 is stored as 728 x 546). VP9 stores odd sizes as they are.
class TVideoWriter {
public:
    TVideoWriter();
    ~TVideoWriter();
    TVideoWriter(const TVideoWriter&) = delete;
    TVideoWriter& operator=(const TVideoWriter&) = delete;

    // Opens path for frames of width x height at fps frames a second (0: the format's default),
    // in the format its extension names. On failure returns false with the reason in error,
    // having created nothing.
    bool Open(const std::string& path, std::int32_t width, std::int32_t height, int fps, std::string& error);
    // The same in the given format, whatever path is named; "-" is standard output, written as a
    // stream (an MP4 there goes out in fragments, each complete in itself).
    bool Open(const std::string& path, TVideoFormat format, std::int32_t width, std::int32_t height, int fps,
        std::string& error);

    // Encodes one frame, which must have the size given to Open. On failure the video is
    // abandoned (see Abandon) and false returned with the reason.
    bool AddFrame(const vcl::TBitmap& frame, std::string& error);

    // Drains the encoder, writes the file's end and puts the file in place. On failure the video
    // is abandoned and false returned with the reason; a video without a single frame fails so.
    bool Finish(std::string& error);

    // Drops the video: nothing of it is left, and the target is as it was before Open.
    void Abandon();

    bool IsOpen() const;
    const std::string& Path() const { return FPath; }
    std::int64_t Frames() const { return FFrames; }

private:
    struct TEncoder;
    std::unique_ptr<TEncoder> FEncoder;
    std::string FPath;
    std::int64_t FFrames = 0;
};

} // namespace batch
