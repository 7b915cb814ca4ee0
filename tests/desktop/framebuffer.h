// The virtual display's framebuffer as the desktop tests read it: Xvfb's XWD file, mapped, and copies of rectangles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace xvfb {

class TFrameBuffer {
public:
    TFrameBuffer() = default;
    TFrameBuffer(const TFrameBuffer&) = delete;
    TFrameBuffer& operator=(const TFrameBuffer&) = delete;
    ~TFrameBuffer();

    // Maps the file Xvfb keeps up to date; false unless it is a 24-bit screen in this machine's layout.
    bool Open(const std::filesystem::path& file);

    // The row of 0x..RRGGBB pixels at y.
    const std::uint32_t* Row(int y) const
    {
        return reinterpret_cast<const std::uint32_t*>(FPixels + static_cast<std::size_t>(y) * FBytesPerLine);
    }

    int Width = 0, Height = 0;

private:
    const unsigned char* FData = nullptr;
    std::size_t FSize = 0;
    const unsigned char* FPixels = nullptr;
    std::uint32_t FBytesPerLine = 0;
};

// A copy of a screen rectangle, 0xRRGGBB per pixel.
struct TShot {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    std::vector<std::uint32_t> Pixels;
    std::uint32_t At(int x, int y) const { return Pixels[static_cast<std::size_t>(y) * Width + x]; }
    bool operator==(const TShot&) const = default;
};

TShot Grab(const TFrameBuffer& fb, int left, int top, int width, int height);

} // namespace xvfb
