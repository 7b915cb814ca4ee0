// Reads Xvfb's framebuffer file: the XWD header's fields, then the pixels as they lie.
#include "framebuffer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace xvfb {

TFrameBuffer::~TFrameBuffer()
{
    // FData is null unless Open mapped the file, so an object that never opened one unmaps
    // nothing.
    if (FData)
        munmap(const_cast<unsigned char*>(FData), FSize);
}

bool TFrameBuffer::Open(const std::filesystem::path& file)
{
    const int fd = open(file.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    struct stat st {};
    fstat(fd, &st);
    FSize = static_cast<std::size_t>(st.st_size);
    FData = static_cast<const unsigned char*>(mmap(nullptr, FSize, PROT_READ, MAP_SHARED, fd, 0));
    // The mapping outlives the descriptor, so closing it here leaves the pixels readable.
    close(fd);
    if (FData == MAP_FAILED) {
        // MAP_FAILED is not null; without this reset the destructor would try to unmap it.
        FData = nullptr;
        return false;
    }
    // Header fields are 32-bit and big-endian, put together byte by byte so that the machine's own
    // byte order does not matter.
    const auto field = [this](int i) {
        const unsigned char* p = FData + 4 * static_cast<std::size_t>(i);
        return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
    };
    const std::uint32_t headerSize = field(0);
    Width = static_cast<int>(field(4));
    Height = static_cast<int>(field(5));
    const bool lsbFirst = field(7) == 0;
    const std::uint32_t bitsPerPixel = field(11);
    FBytesPerLine = field(12);
    // The colour map lies between header and pixels, 12 bytes an entry: a header of 160 bytes and
    // 256 entries put the first pixel at 160 + 3072 = 3232.
    FPixels = FData + headerSize + static_cast<std::size_t>(field(19)) * 12;
    // The layout of a 24-bit screen on this machine; the pixels are read as they lie.
    return lsbFirst && bitsPerPixel == 32 && field(14) == 0xff0000 && field(15) == 0xff00 && field(16) == 0xff;
}

TShot Grab(const TFrameBuffer& fb, int left, int top, int width, int height)
{
    TShot s{left, top, width, height, {}};
    s.Pixels.resize(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        std::memcpy(&s.Pixels[static_cast<std::size_t>(y) * width], fb.Row(top + y) + left,
            static_cast<std::size_t>(width) * 4);
    // The unused top byte is cleared so that comparing two shots compares colours only.
    for (std::uint32_t& p : s.Pixels)
        p &= 0xffffff;
    return s;
}

} // namespace xvfb
