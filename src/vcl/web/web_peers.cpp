// HTML elements that mirror the framework's controls in the browser and report the user's input back to them.
#include "vcl/web/web_peers.h"

#include <emscripten/emscripten.h>
#include <emscripten/html5.h>
#ifdef __wasm_simd128__
#include <wasm_simd128.h>
#endif

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

// The element side, in web_library.js.
extern "C" {
void vclweb_form_create(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height,
    const char* fontName, std::int32_t fontHeight, std::uint32_t fontColour);
void vclweb_form_changed(const char* caption, std::uint32_t colour);
void vclweb_form_destroy();
void vclweb_control_create(std::int32_t id, std::int32_t kind, const char* name, std::int32_t left, std::int32_t top,
    std::int32_t width, std::int32_t height, const char* fontName, std::int32_t fontHeight, std::uint32_t fontColour,
    std::int32_t tabOrder);
void vclweb_control_changed(std::int32_t id, const char* caption, std::int32_t visible);
void vclweb_checkbox_state(std::int32_t id, std::int32_t state);
void vclweb_scrollbar_params(std::int32_t id, std::int32_t min, std::int32_t top, std::int32_t position,
    std::int32_t smallChange, std::int32_t largeChange);
void vclweb_image_invalidate(std::int32_t id);
void vclweb_image_put(std::int32_t id, const void* pixels, std::int32_t width, std::int32_t height);
void vclweb_control_destroy(std::int32_t id);
}

namespace vcl::web {

double DevicePixelRatio()
{
    const double dpr = emscripten_get_device_pixel_ratio();
    return dpr > 0 ? dpr : 1.0;
}

std::int32_t ScreenPixelsPerInch()
{
    return static_cast<std::int32_t>(std::lround(96.0 * DevicePixelRatio()));
}

namespace {

// The element kinds web_library.js knows.
enum TElementKind : std::int32_t { ekLabel = 0, ekButton = 1, ekCheckBox = 2, ekScrollBar = 3, ekImage = 4 };

// Controls by the id their element carries; input from the page finds its control here. An id is
// never reused, so a late event for a control that is gone finds nothing.
std::vector<TControl*>& Registry()
{
    static std::vector<TControl*> controls;
    return controls;
}

template <class T>
T* ControlOf(std::int32_t id)
{
    const auto& controls = Registry();
    if (id < 0 || static_cast<std::size_t>(id) >= controls.size())
        return nullptr;
    return dynamic_cast<T*>(controls[static_cast<std::size_t>(id)]);
}

// A peer with an element on the page, known by its id.
class TElementPeer : public TControlPeer {
public:
    TElementPeer(TControl& control, TElementKind kind) : FControl(control)
    {
        auto& controls = Registry();
        FId = static_cast<std::int32_t>(controls.size());
        controls.push_back(&control);
        vclweb_control_create(FId, kind, control.Name.c_str(), control.Left, control.Top, control.Width, control.Height,
            control.Font.Name.c_str(), control.Font.Height, control.Font.Color, control.TabOrder);
    }
    ~TElementPeer() override
    {
        Registry()[static_cast<std::size_t>(FId)] = nullptr;
        vclweb_control_destroy(FId);
    }
    TElementPeer(const TElementPeer&) = delete;
    TElementPeer& operator=(const TElementPeer&) = delete;

    void Changed() override { vclweb_control_changed(FId, FControl.Caption().c_str(), FControl.Visible ? 1 : 0); }
    std::int32_t Id() const { return FId; }

private:
    TControl& FControl;
    std::int32_t FId;
};

// An element peer of a control of class C, shown as an element of kind Kind.
template <class C, TElementKind Kind>
class TElementPeerOf : public TElementPeer {
public:
    using TControlKind = C;

    explicit TElementPeerOf(C& control) : TElementPeer(control, Kind), FControl(control) {}

protected:
    C& FControl;
};

using TLabelPeer = TElementPeerOf<TLabel, ekLabel>;
using TButtonPeer = TElementPeerOf<TButton, ekButton>;

class TCheckBoxPeer : public TElementPeerOf<TCheckBox, ekCheckBox> {
public:
    using TElementPeerOf::TElementPeerOf;

    void Changed() override
    {
        TElementPeer::Changed();
        vclweb_checkbox_state(Id(), static_cast<std::int32_t>(FControl.State()));
    }
};

class TScrollBarPeer : public TElementPeerOf<TScrollBar, ekScrollBar> {
public:
    using TElementPeerOf::TElementPeerOf;

    void Changed() override
    {
        TElementPeer::Changed();
        // The slider's maximum is the thumb's last position; the control's maximum is the end of the range.
        const std::int32_t top = std::max(FControl.Min(), FControl.Max() - std::max(FControl.PageSize() - 1, 0));
        vclweb_scrollbar_params(Id(), FControl.Min(), top, FControl.Position(), FControl.SmallChange,
            FControl.LargeChange);
    }
};

class TImagePeer : public TElementPeerOf<TImage, ekImage> {
public:
    explicit TImagePeer(TImage& control) : TElementPeerOf(control)
    {
        // Whatever the picture holds already shows at the first repaint.
        TImagePeer::Invalidate();
    }

    // Marks the drawing area for the next repaint, which shows the newest picture.
    void Invalidate() override { vclweb_image_invalidate(Id()); }

    void Paint()
    {
        const TBitmap* bmp = FControl.Picture();
        if (!bmp || bmp->Width() <= 0 || bmp->Height() <= 0)
            return;
        ToRgba(*bmp, FRgba);
        vclweb_image_put(Id(), FRgba.data(), bmp->Width(), bmp->Height());
    }

private:
    std::vector<std::uint32_t> FRgba;
};

// When control is a TPeer::TControlKind: gives it a new TPeer, whose element shows the control's state from the
// start, and returns true; false otherwise.
template <class TPeer>
bool Attach(TControl& control)
{
    auto* kind = dynamic_cast<typename TPeer::TControlKind*>(&control);
    if (!kind)
        return false;
    auto peer = std::make_unique<TPeer>(*kind);
    peer->Changed();
    control.AttachPeer(std::move(peer));
    return true;
}

template <class T>
T* PeerOf(std::int32_t id)
{
    TControl* c = ControlOf<TControl>(id);
    return c ? dynamic_cast<T*>(c->Peer()) : nullptr;
}

} // namespace

// The bitmap's 0xffRRGGBB pixels as the canvas takes them: bytes R, G, B, A.
void ToRgba(const TBitmap& bmp, std::vector<std::uint32_t>& out)
{
    const std::size_t n = bmp.PixelData().size();
    out.resize(n);
    const std::uint32_t* src = bmp.PixelData().data();
    std::uint32_t* dst = out.data();
    std::size_t i = 0;
#ifdef __wasm_simd128__
    for (; i + 4 <= n; i += 4) {
        const v128_t p = wasm_v128_load(src + i);
        wasm_v128_store(dst + i, wasm_i8x16_shuffle(p, p, 2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15));
    }
#endif
    for (; i < n; ++i) {
        const std::uint32_t p = src[i];
        dst[i] = (p & 0xff00ff00u) | ((p >> 16) & 0xffu) | ((p & 0xffu) << 16);
    }
}

TFormPeer::TFormPeer(TForm& form) : FForm(form)
{
    vclweb_form_create(form.Left, form.Top, form.ClientWidth, form.ClientHeight, form.Font.Name.c_str(),
        form.Font.Height, form.Font.Color);
    TFormPeer::Changed();
}

TFormPeer::~TFormPeer()
{
    vclweb_form_destroy();
}

void TFormPeer::Changed()
{
    vclweb_form_changed(FForm.Caption().c_str(), FForm.Color);
}

void AttachPeers(TForm& form)
{
    form.AttachPeer(std::make_unique<TFormPeer>(form));
    for (const auto& component : form.Components()) {
        TControl* c = dynamic_cast<TControl*>(component.get());
        if (!c)
            continue;
        for (const auto attach : {Attach<TLabelPeer>, Attach<TButtonPeer>, Attach<TCheckBoxPeer>,
                 Attach<TScrollBarPeer>, Attach<TImagePeer>}) {
            if (attach(*c))
                break;
        }
    }
}

} // namespace vcl::web

// Input from the page, by element id. Each runs like a handler of the message loop: an error ends it
// and goes to the error dialog.
extern "C" {

EMSCRIPTEN_KEEPALIVE void vclweb_click(std::int32_t id)
{
    if (auto* b = vcl::web::ControlOf<vcl::TButton>(id))
        b->Click();
}

EMSCRIPTEN_KEEPALIVE void vclweb_mouse_up(std::int32_t id, std::int32_t button, std::uint32_t shift, std::int32_t x,
    std::int32_t y)
{
    if (auto* b = vcl::web::ControlOf<vcl::TButton>(id))
        b->MouseUp(static_cast<vcl::TMouseButton>(std::clamp(button, 0, 2)), shift, x, y);
}

EMSCRIPTEN_KEEPALIVE void vclweb_mouse_move(std::int32_t id, std::uint32_t shift, std::int32_t x, std::int32_t y)
{
    if (auto* i = vcl::web::ControlOf<vcl::TImage>(id))
        i->MouseMove(shift, x, y);
}

// A user toggle goes to the control, which is the truth; greyed goes to checked, as the user
// cannot choose greyed. The element follows through the peer.
EMSCRIPTEN_KEEPALIVE void vclweb_check(std::int32_t id, std::int32_t /*checked*/)
{
    if (auto* c = vcl::web::ControlOf<vcl::TCheckBox>(id)) {
        c->SetState(c->State() == vcl::TCheckBoxState::cbChecked ? vcl::TCheckBoxState::cbUnchecked
                                                                 : vcl::TCheckBoxState::cbChecked);
        if (c->Peer())
            c->Peer()->Changed(); // the element may show what the control refused
    }
}

EMSCRIPTEN_KEEPALIVE void vclweb_scroll(std::int32_t id, double position)
{
    if (auto* s = vcl::web::ControlOf<vcl::TScrollBar>(id)) {
        s->SetPosition(static_cast<std::int64_t>(std::clamp(position, -2147483648.0, 2147483647.0)));
        if (s->Peer())
            s->Peer()->Changed(); // the slider shows the clamped position
    }
}

EMSCRIPTEN_KEEPALIVE void vclweb_paint(std::int32_t id)
{
    if (auto* p = vcl::web::PeerOf<vcl::web::TImagePeer>(id))
        p->Paint();
}
}
