// PNG output through libpng's simplified writer: the pixels go out as 8-bit RGB rows.
#include "output/png_writer.h"

#include "output/safe_output.h"

#include <png.h>

#include <cstring>

namespace batch {

// Turns a bitmap into PNG bytes in memory and, through WritePng, puts them at a path. Encoding
// packs the pixels into RGB triples and has libpng run over them twice. The file is opened only
// after encoding has succeeded, so a picture that cannot be encoded never touches the path.
bool EncodePng(const vcl::TBitmap& bitmap, std::vector<unsigned char>& png, std::string& error)
{
    const std::int32_t w = bitmap.Width();
    const std::int32_t h = bitmap.Height();
    if (w <= 0 || h <= 0) {
        error = "the drawing area has no pixels";
        return false;
    }

    // Widened before multiplying: 40000 by 30000 pixels need 3,600,000,000 bytes, more than a
    // 32-bit int holds.
    std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
    unsigned char* d = rgb.data();
    // The top byte is dropped: 0x80FF4020 goes out as FF, 40, 20.
    for (const vcl::TPixel p : bitmap.PixelData()) {
        *d++ = static_cast<unsigned char>(p >> 16);
        *d++ = static_cast<unsigned char>(p >> 8);
        *d++ = static_cast<unsigned char>(p);
    }

    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(w);
    image.height = static_cast<png_uint_32>(h);
    image.format = PNG_FORMAT_RGB;
    // The first call only measures; the second fills a buffer of that size.
    png_alloc_size_t size = 0;
    // A row stride of 0 tells libpng that the rows are packed without padding, as rgb is.
    bool ok = png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr) != 0;
    if (ok) {
        png.resize(size);
        ok = png_image_write_to_memory(&image, png.data(), &size, 0, rgb.data(), 0, nullptr) != 0;
        png.resize(size);
    }
    if (!ok)
        error = image.message[0] ? image.message : "libpng could not encode the picture";
    png_image_free(&image);
    return ok;
}

bool WritePng(const vcl::TBitmap& bitmap, const std::string& path, std::string& error)
{
    std::vector<unsigned char> png;
    if (!EncodePng(bitmap, png, error))
        return false;
    TSafeOutput file;
    // The chain stops at the first failure, and the destructor of file then abandons the output.
    return file.Open(path, error) && file.Write(png.data(), png.size(), error) && file.Commit(error);
}

} // namespace batch
