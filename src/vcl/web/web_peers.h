// HTML elements that mirror the framework's controls in the browser and report the user's input back to them.
#pragma once

#include "vcl/forms.h"

#include <cstdint>
#include <vector>

namespace vcl::web {

// Device pixels per CSS pixel of the page.
double DevicePixelRatio();

// Pixels per inch for scaling the stored layout: 96 CSS pixels to the inch, and the simulation's
// pixels are device pixels, as on the desktop.
std::int32_t ScreenPixelsPerInch();

// The form's area on the page (its client area), with the page's title from its caption.
class TFormPeer : public TControlPeer {
public:
    explicit TFormPeer(TForm& form);
    ~TFormPeer() override;
    TFormPeer(const TFormPeer&) = delete;
    TFormPeer& operator=(const TFormPeer&) = delete;

    void Changed() override;

private:
    TForm& FForm;
};

// The bitmap's pixels as a canvas takes them: bytes R, G, B, A.
void ToRgba(const TBitmap& bmp, std::vector<std::uint32_t>& out);

// Creates the form's area and an element for every control of the form, placed from the layout
// in device pixels; tab stops follow the controls' tab order.
void AttachPeers(TForm& form);

} // namespace vcl::web
