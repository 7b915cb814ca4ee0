// Encodes a bitmap as an RGB PNG and writes it to a file, for the frames a script's png command writes.
#pragma once

#include "vcl/graphics.h"

#include <string>
#include <vector>

namespace batch {

// The whole bitmap as PNG bytes, alpha dropped. Returns false with the reason in error when
// there is nothing to encode or the encoder fails.
bool EncodePng(const vcl::TBitmap& bitmap, std::vector<unsigned char>& png, std::string& error);

// Writes the bitmap as a PNG file through TSafeOutput. On failure returns false with the reason
// in error; whatever stood at path is as it was and no partly written file is left behind.
bool WritePng(const vcl::TBitmap& bitmap, const std::string& path, std::string& error);

} // namespace batch
