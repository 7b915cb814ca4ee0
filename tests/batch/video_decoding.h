// Shared by the batch tool's video tests: a video file decoded back with libavformat, every frame as 8-bit RGB.
#pragma once

extern "C" {
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

#include <functional>
#include <string>
#include <vector>

namespace batchtest {

struct TRgbImage {
    int Width = 0, Height = 0;
    std::vector<unsigned char> Rgb;
    std::vector<unsigned char> Luma; // Y of a YUV frame, Width bytes a row
};

struct TDecodedVideo {
    std::string Codec;
    std::string PixelFormat;
    int Width = 0, Height = 0;
    AVRational FrameRate{0, 1};
    AVColorSpace ColorSpace = AVCOL_SPC_UNSPECIFIED;
    AVColorRange ColorRange = AVCOL_RANGE_UNSPECIFIED;
    std::vector<TRgbImage> Frames;
};

// Every frame of the file's best video stream, turned back into RGB the way its colour tags say; a
// file that cannot be opened, or has no video stream, is a test failure and gives no frames.
TDecodedVideo DecodeVideo(const std::string& path);
// The same, each frame handed to onFrame as it is decoded instead of kept: for long videos.
TDecodedVideo DecodeVideo(const std::string& path, const std::function<void(const TRgbImage&)>& onFrame);

} // namespace batchtest
