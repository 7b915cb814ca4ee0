// PNG output through libpng's simplified writer: the pixels go out as 8-bit RGB rows.
#include "batch/png_writer.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace batch {

// Packs the bitmap's pixels into one RGB buffer and has libpng encode it into a newly opened file.
// An empty bitmap is refused before the path is touched. If encoding, flushing or closing fails,
// the file is removed and error keeps the first reason.
bool WritePng(const vcl::TBitmap& bitmap, const std::string& path, std::string& error)
{
    const std::int32_t w = bitmap.Width();
    const std::int32_t h = bitmap.Height();
    if (w <= 0 || h <= 0) {
        error = "the drawing area has no pixels";
        return false;
    }

    // Both factors are widened before multiplying, so the product is not formed in 32 bits; 800 by
    // 600 pixels need 1,440,000 bytes.
    std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
    unsigned char* d = rgb.data();
    for (const vcl::TPixel p : bitmap.PixelData()) {
        *d++ = static_cast<unsigned char>(p >> 16);
        *d++ = static_cast<unsigned char>(p >> 8);
        *d++ = static_cast<unsigned char>(p);
    }

    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = std::strerror(errno);
        return false;
    }

    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(w);
    image.height = static_cast<png_uint_32>(h);
    image.format = PNG_FORMAT_RGB;
    // The row stride of 0 tells libpng that the rows follow each other without padding, as the
    // loop above packed them.
    bool ok = png_image_write_to_stdio(&image, f, 0, rgb.data(), 0, nullptr) != 0;
    if (!ok)
        error = image.message[0] ? image.message : "libpng could not encode the picture";
    png_image_free(&image);

    // A full disk shows only when the buffered rest reaches the file.
    if (ok && (std::fflush(f) != 0 || std::ferror(f))) {
        error = std::strerror(errno);
        ok = false;
    }
    // The file is closed even after an earlier failure, and ok is tested so that the first reason
    // is not overwritten.
    if (std::fclose(f) != 0 && ok) {
        error = std::strerror(errno);
        ok = false;
    }
    if (!ok)
        std::remove(path.c_str());
    return ok;
}

} // namespace batch
