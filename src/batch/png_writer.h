// Writes a bitmap as an RGB PNG file, for the batch tool's frames.
#pragma once

#include "vcl/graphics.h"

#include <string>

namespace batch {

// Writes every pixel of the bitmap, alpha dropped. On failure returns false, puts the reason in
// error and leaves no partly written file behind.
bool WritePng(const vcl::TBitmap& bitmap, const std::string& path, std::string& error);

} // namespace batch
