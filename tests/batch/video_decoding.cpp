// A video file decoded back with libavformat, for the batch tool's video tests.
#include "video_decoding.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace batchtest {

namespace {

// The matrix a player takes: BT.709 when tagged so, otherwise BT.601 (swscale's default too).
int SwsColorspace(AVColorSpace space)
{
    return space == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_ITU601;
}

// A decoded frame as 8-bit RGB, turned back from YUV the way its own colour tags say.
TRgbImage ToRgb(const AVFrame* frame, SwsContext*& sws)
{
    const auto format = static_cast<AVPixelFormat>(frame->format);
    // The cached context is reused while size and format stay the same and replaced when they
    // change, so `sws` is passed by reference and the caller frees whatever it holds at the end.
    sws = sws_getCachedContext(sws, frame->width, frame->height, format, frame->width, frame->height, AV_PIX_FMT_RGB24,
        SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    if (format == AV_PIX_FMT_YUV420P) {
        const int* coefficients = sws_getCoefficients(SwsColorspace(frame->colorspace));
        // Limited-range luma is stretched to full-range RGB unless the frame is tagged as JPEG
        // range; 1 << 16 is 1.0 in 16.16 fixed point, leaving contrast and saturation alone. Other
        // pixel formats keep swscale's defaults.
        sws_setColorspaceDetails(sws, coefficients, frame->color_range == AVCOL_RANGE_JPEG, coefficients, 1, 0, 1 << 16,
            1 << 16);
    }
    TRgbImage image;
    image.Width = frame->width;
    image.Height = frame->height;
    // Rows are packed without padding, three bytes a pixel: a 5 x 3 frame takes 45 bytes with a
    // stride of 15.
    image.Rgb.resize(static_cast<std::size_t>(frame->width) * static_cast<std::size_t>(frame->height) * 3);
    std::uint8_t* planes[1] = {image.Rgb.data()};
    const int strides[1] = {frame->width * 3};
    sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
    if (format == AV_PIX_FMT_YUV420P)
        for (int y = 0; y < frame->height; ++y) {
            // linesize can exceed the width because of alignment padding, so luma is copied row by
            // row to keep Luma at exactly Width bytes a row.
            const std::uint8_t* row = frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0];
            image.Luma.insert(image.Luma.end(), row, row + frame->width);
        }
    return image;
}

} // namespace

TDecodedVideo DecodeVideo(const std::string& path)
{
    // The null callback becomes an empty std::function, which makes the other overload collect the
    // frames in Frames.
    return DecodeVideo(path, nullptr);
}

TDecodedVideo DecodeVideo(const std::string& path, const std::function<void(const TRgbImage&)>& onFrame)
{
    TDecodedVideo video;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
        ADD_FAILURE() << "cannot open " << path;
        return video;
    }
    avformat_find_stream_info(format, nullptr);
    const AVCodec* decoder = nullptr;
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (index < 0 || !decoder) {
        ADD_FAILURE() << path << " has no video stream";
        avformat_close_input(&format);
        return video;
    }
    const AVStream* stream = format->streams[index];
    AVCodecContext* codec = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(codec, stream->codecpar);
    EXPECT_EQ(avcodec_open2(codec, decoder, nullptr), 0);
    video.Codec = decoder->name;
    video.Width = stream->codecpar->width;
    video.Height = stream->codecpar->height;
    video.FrameRate = stream->avg_frame_rate;
    video.ColorSpace = stream->codecpar->color_space;
    video.ColorRange = stream->codecpar->color_range;
    // The name is null for a format libavutil does not know, and a std::string must not be
    // assigned from null.
    const char* pixelFormat = av_get_pix_fmt_name(static_cast<AVPixelFormat>(stream->codecpar->format));
    video.PixelFormat = pixelFormat ? pixelFormat : "";

    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* sws = nullptr;
    // A packet may yield no frame, one or several, so this takes frames until the decoder wants
    // more input or has ended. Emptying it after each packet also leaves it ready to accept the
    // next.
    const auto receive = [&] {
        while (avcodec_receive_frame(codec, frame) == 0) {
            if (onFrame)
                onFrame(ToRgb(frame, sws));
            else
                video.Frames.push_back(ToRgb(frame, sws));
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == index) {
            EXPECT_EQ(avcodec_send_packet(codec, packet), 0);
            receive();
        }
        // Packets of other streams are released here too, since av_read_frame hands over a new
        // reference each time.
        av_packet_unref(packet);
    }
    // A null packet switches the decoder to draining: frames it held back for reordering or delay
    // come out now, and without this the last ones would be missing from the count.
    avcodec_send_packet(codec, nullptr);
    receive();
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    return video;
}

} // namespace batchtest
